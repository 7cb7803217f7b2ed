/*
 * Builds the manual page as one string of roff by walking the CLI11 table of commands and options.
 * manPage writes the sections in order and mixes two kinds of text: fixed passages already escaped
 * by hand, and names, types and descriptions from the table, which pass through roff or roffOption
 * first. optionEntry formats a single option and serves both the common options and those of each
 * command. Nothing is parsed here; the table is only read.
 */
#include "app/man_page.h"

#include <CLI/CLI.hpp>
#include <sstream>

namespace nitro::app {

namespace {

// Text for roff: backslashes escaped, a dash that starts a word (an option
// name) as a minus sign, a line never starting with a control character.
std::string roff(const std::string& text) {
    // prev starts as a space so that a dash opening the text counts as the start of a word.
    // "--races" becomes "\-\-races", while "single-player" keeps its plain hyphen.
    std::string out;
    char prev = ' ';
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && (prev == ' ' || prev == '-' || prev == '(' || prev == '\n'))
            out += "\\-";
        else
            out += c;
        // Holds the source character, not its escaped form, which is how the second dash of "--"
        // sees a dash before it.
        prev = c;
    }
    // A leading '.' or ' would make roff take the text for a request and drop it from the page;
    // the zero-width \& in front keeps it as text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// An option's name: every dash a minus sign, so it can be searched for and pasted.
std::string roffOption(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// Matches on --help-all alone, looking through all names of the option; plain --help gives false,
// so callers that want it left out test for it themselves.
bool isHelp(const CLI::Option* o) {
    const std::string n = o->get_name(false, true);
    return n.find("--help-all") != std::string::npos;
}

// Writes one tagged paragraph: the names in bold, the value's type in italics, then the
// description. "-v,--verbose" comes out as two bold names joined by ", ".
void optionEntry(std::ostringstream& m, const CLI::Option* o) {
    std::string names = o->get_name(false, true);  // "-v,--verbose"
    std::string line;
    std::istringstream each(names);
    for (std::string n; std::getline(each, n, ',');) {
        if (!line.empty()) line += ", ";
        line += "\\fB" + roffOption(n) + "\\fR";
    }
    // The type name without the checks CLI11 appends to it ("N:INT in [1 - 9999]").
    std::string type = o->get_type_name();
    // Without a colon, find returns npos and substr keeps the whole type; "N:INT in [1 - 9999]" is
    // cut to "N".
    type = type.substr(0, type.find(':'));
    // A flag expects no value, so its maximum is 0 and no placeholder follows its name.
    if (o->get_expected_max() != 0 && !type.empty()) line += " \\fI" + roff(type) + "\\fR";
    m << ".TP\n" << line << "\n" << roff(o->get_description()) << "\n";
}

// Positional arguments are filtered out here; they appear beside the command's name through
// positionals instead.
void options(std::ostringstream& m, const CLI::App& app) {
    for (const CLI::Option* o :
         app.get_options([](const CLI::Option* o) { return o->nonpositional(); }))
        if (!isHelp(o)) optionEntry(m, o);
}

// Each name brings its own leading space, so the result can follow a command's name directly and
// is empty when the command takes no positionals.
std::string positionals(const CLI::App& app) {
    std::string s;
    for (const CLI::Option* o :
         app.get_options([](const CLI::Option* o) { return !o->nonpositional(); }))
        s += " \\fI" + roff(o->get_name()) + "\\fR";
    return s;
}

}  // namespace

// version and date go into the header unescaped, so they must hold no roff markup or double
// quotes.
std::string manPage(const CLI::App& app, const std::string& version, const std::string& date) {
    std::ostringstream m;
    // Given a filter, CLI11 returns the subcommands defined; the call without one returns those
    // parsed from a command line, and none would be listed.
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    m << ".\\\" The manual page of nitrorun, written by the build from the program's\n"
      << ".\\\" own table of commands and options; edit those, not this.\n"
      << ".TH NITRORUN 6 \"" << date << "\" \"nitrorun " << version << "\" \"Games\"\n"
      << ".SH NAME\n"
      << "nitrorun \\- an arcade racing career against computer\\-driven opponents\n"
      << ".SH SYNOPSIS\n"
      << "\\fBnitrorun\\fR [\\fIOPTIONS\\fR]\n";
    // The .br keeps each command's synopsis on a line of its own instead of letting roff fill them
    // into one paragraph.
    for (const CLI::App* c : commands)
        m << ".br\n\\fBnitrorun\\fR \\fB" << roff(c->get_name()) << "\\fR" << positionals(*c)
          << " [\\fIOPTIONS\\fR]\n";
    m << ".SH DESCRIPTION\n"
      << "Nitro Run is a single\\-player arcade racing game: a career of numbered race levels "
         "against\n"
      << "computer\\-driven opponents, with an intro camera and countdown, a live position board, "
         "a timer,\n"
      << "a health bar, NOS bottles for boost and a minimap; between races a level select, a "
         "garage and\n"
      << "settings.\n"
      << ".PP\n"
      << "With no command the game opens in a window. With \\fB\\-\\-headless\\fR, or where there "
         "is no\n"
      << "display, it runs with no window and no audio device: an autopilot drives, and whole "
         "careers are\n"
      << "played with a fixed frame time and a seeded random source, so the same seed and inputs "
         "give the\n"
      << "same race.\n"
      << ".PP\n"
      << "The console shows progress lines, results, warnings and errors; the game's log lines go "
         "to\n"
      << ".I nitrorun.log\n"
      << "in the data folder (and to the trace), and to the console too with "
         "\\fB\\-\\-verbose\\fR.\n"
      << "On a terminal the progress of long work is one line rewritten in place.\n"
      << ".SH COMMANDS\n";
    for (const CLI::App* c : commands)
        m << ".TP\n\\fB" << roff(c->get_name()) << "\\fR" << positionals(*c) << "\n"
          << roff(c->get_description()) << "\n";
    m << ".SH OPTIONS\n"
      << "These are taken by every command, before or after its name.\n";
    options(m, app);
    for (const CLI::App* c : commands) {
        // Counts the command's options without --help-all. --help alone gives 1 and no section;
        // --help with one option of its own gives 2 and a section.
        if (c->get_options([](const CLI::Option* o) {
                 return o->nonpositional() && !isHelp(o);
             }).size() <= 1)
            continue;  // --help alone
        m << ".SS Options of " << roff(c->get_name()) << "\n";
        for (const CLI::Option* o :
             c->get_options([](const CLI::Option* o) { return o->nonpositional(); }))
            if (!isHelp(o) && o->get_name(false, true).find("--help") == std::string::npos)
                optionEntry(m, o);
    }
    // From here to the end the text is fixed, so a change to the environment variables, files or
    // exit codes has to be made here by hand.
    m << ".SH ENVIRONMENT\n"
      << ".TP\n.B NITRORUN_DATA\n"
      << "The folder of the game's data (game.json, cars.json, levels/, ghosts/). Unset, the game "
         "looks\n"
      << "for data/ beside a program in its build folder, then ../share/nitrorun from the program, "
         "then\n"
      << "nitrorun/ in each folder of \\fBXDG_DATA_DIRS\\fR; when none holds it, the message names "
         "every\n"
      << "place looked at (exit status 2).\n"
      << ".TP\n.B XDG_DATA_HOME\n"
      << "Saved progress, the log, ghosts, screenshots and kept races go to "
         "\\fB$XDG_DATA_HOME/nitrorun\\fR\n"
      << "(else \\fI~/.local/share/nitrorun\\fR) unless \\fB\\-\\-data\\-dir\\fR says otherwise.\n"
      << ".TP\n.B XDG_DATA_DIRS\n"
      << "Searched for the game's data, as above (default /usr/local/share:/usr/share).\n"
      << ".TP\n.BR SDL_VIDEODRIVER \", \" SDL_AUDIODRIVER\n"
      << "For headless runs on a machine with no display or sound: \\fBoffscreen\\fR and "
         "\\fBdummy\\fR.\n"
      << ".SH FILES\n"
      << ".TP\n.I ~/.local/share/nitrorun/\n"
      << "save.db (saved progress), nitrorun.log, ghost_NN.bin, screenshots/, replays/, videos/.\n"
      << ".TP\n.I /usr/share/nitrorun/\n"
      << "The career data of an installed game (levels/NN.json, cars.json, game.json, ghosts/).\n"
      << ".SH EXIT STATUS\n"
      << ".TP\n.B 0\nDone.\n"
      << ".TP\n.B 1\nThe game failed; the message says why.\n"
      << ".TP\n.B 2\nBad usage or bad input data; the message names the file, the place and what "
         "is wrong.\n"
      << ".SH EXAMPLES\n"
      << ".TP\n.B nitrorun\nPlays the game in a window.\n"
      << ".TP\n.B nitrorun \\-\\-headless play \\-\\-autopilot \\-\\-races 3\n"
      << "The game plays itself through the menu and three races.\n"
      << ".TP\n.B nitrorun race \\-\\-level 2 \\-\\-autopilot \\-\\-json result.json\n"
      << "Races level 2 and writes the result.\n"
      << ".TP\n.B nitrorun \\-\\-size 1920x1080 replay race.rec \\-\\-video race.mp4 \\-\\-from 10 "
         "\\-\\-to 40\n"
      << "Makes thirty seconds of a recorded race into a video.\n";
    return m.str();
}

}  // namespace nitro::app
