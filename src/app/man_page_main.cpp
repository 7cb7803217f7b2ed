// Writes the manual page: nitrorun-manpage OUT DATE. Run by the build.
#include <fstream>
#include <iostream>

#include "app/command_line.h"
#include "app/man_page.h"

// Returns 2 on a wrong argument count and 1 when OUT cannot be written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: nitrorun-manpage OUT DATE\n";
        return 2;
    }
    const auto cl = nitro::app::makeCommandLine();
    std::ofstream out(argv[1], std::ios::trunc);
    out << nitro::app::manPage(cl->app, nitro::app::kVersion, argv[2]);
    // Closing flushes the buffer before the stream is tested, so a write that fails only at the
    // end is still reported.
    out.close();
    if (!out) {
        std::cerr << "nitrorun-manpage: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
