/*
 * Checks a web or mail address and hands it to a launcher, by default one that starts xdg-open as
 * a separate process. open() passes its gates in a fixed order: the address check, a stored reason
 * to open nothing, the presence of a launcher, then the launch. The first gate that fails ends the
 * call with false, a log line and a reason for the caller.
 */
#include "platform/services/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/core/log.h"

extern char** environ;

namespace nr {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// For log lines: the address with anything unprintable shown as '?'.
std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size() < 200 ? s.size() : 200);
    for (char c : s.substr(0, 200)) {
        // Compared as unsigned, because where char is signed the bytes of UTF-8 text are negative
        // and would count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7f ? '?' : c);
    }
    if (s.size() > 200) out += "...";
    return out;
}

}  // namespace

UrlOpener::UrlOpener() : launcher_(&UrlOpener::spawnDetached) {}

UrlOpener::UrlOpener(Launcher launcher) : launcher_(std::move(launcher)) {}

// The launcher stays empty, so the stored reason is what open() reports. With an empty reason
// open() falls through to "no launcher" and still opens nothing.
UrlOpener UrlOpener::loggingOnly(std::string reason) {
    UrlOpener o(Launcher{});
    o.notOpening_ = std::move(reason);
    return o;
}

bool UrlOpener::allowed(std::string_view url, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (url.empty()) return refuse("the address is empty");
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return refuse("the address holds control characters");
    }
    std::size_t rest;
    if (startsWithNoCase(url, "https://"))
        rest = 8;
    else if (startsWithNoCase(url, "http://"))
        rest = 7;
    else if (startsWithNoCase(url, "mailto:"))
        rest = 7;
    else
        return refuse("only http, https and mailto addresses are opened");
    if (url.size() <= rest) return refuse("the address names no host or recipient");
    return true;
}

bool UrlOpener::open(const std::string& url, std::string* whyNot) const {
    std::string why;
    auto notOpened = [&](std::string reason) {
        if (whyNot) *whyNot = std::move(reason);
        return false;
    };
    // Comes before the notOpening_ test, so a bad address is reported as refused even when nothing
    // would be opened.
    if (!allowed(url, &why)) {
        logWarn("refused to open \"" + printable(url) + "\": " + why);
        return notOpened("refused: " + why);
    }
    if (!notOpening_.empty()) {
        logInfo("not opening " + printable(url) + ": " + notOpening_);
        return notOpened(notOpening_);
    }
    // Calling an empty std::function would throw std::bad_function_call.
    if (!launcher_) {
        logWarn("cannot open \"" + printable(url) + "\": no launcher");
        return notOpened("no launcher");
    }
    logInfo("opening " + printable(url));
    if (!launcher_({"xdg-open", url})) {
        logWarn("could not start xdg-open for \"" + printable(url) + "\"");
        return notOpened("could not start xdg-open");
    }
    return true;
}

bool UrlOpener::spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // These pointers borrow the strings in argv, which outlive the spawn call. The array must end
    // in a null pointer, hence the one extra place.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The opener and the browser it starts must not write into our console
    // (the race board is printed there) or read our input.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself rather than setting errno, so strerror takes
    // rc.
    if (rc != 0) {
        logWarn(std::string("could not start ") + argv[0] + ": " + std::strerror(rc));
        return false;
    }
    // Reap it off the main thread so it leaves no zombie and the game never waits.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait before the child ends, so EINTR tries again; any other
        // error ends the loop. The exit status is dropped, so a later failure of the program goes
        // unreported.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace nr
