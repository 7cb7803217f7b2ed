// Opening files for writing without following symbolic links, and writing a
// whole file under a temporary name that is renamed into place.
//
// Every file the game writes in its data folder goes through these: a planted
// symlink (save.db, nitrorun.log, a ghost's temporary file) is refused with a
// message naming the file instead of being written through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nr::safefile {

// open(2) with O_NOFOLLOW | O_CLOEXEC added; -1 with `why` naming the file
// ("... is a symbolic link; not following it" for a link) on failure.
int openNoFollow(const std::string& path, int flags, unsigned mode, std::string& why);

// True when path exists and is a symbolic link (dangling or not).
bool isSymlink(const std::string& path);

// Writes all of bytes to fd, retrying short writes; false with errno kept.
bool writeAll(int fd, std::string_view bytes);

// Writes bytes to path: a fresh temporary file beside it (O_EXCL, never through
// a link), every write and the close checked, then renamed over path. On any
// failure the temporary file is removed, path is left as it was, and `why`
// says what failed, naming the file.
bool writeWhole(const std::string& path, std::string_view bytes, std::string& why);

// Empty when the folder that would hold path exists (a bare name lives in the
// working folder); else a message naming the missing folder. Nothing is created.
std::string missingParent(const std::string& path);

}  // namespace nr::safefile

namespace nr::safefile {

// Bounds on a text file read from outside (input scripts, recordings).
struct TextLimits {
    std::size_t maxBytes = 64u << 20;  // 64 MB
    std::size_t maxLineBytes = 1u << 20;
};

// Reads a whole text file given by the user: only a regular file (a FIFO, a
// device or a folder is refused without blocking), no bigger than
// limits.maxBytes, no line longer than limits.maxLineBytes, and no binary byte
// (a control character other than tab, CR and LF); reading stops at the first
// fault. False with `why` saying what is wrong; *line (when given) is the
// 1-based line of the fault, 0 for a fault of the whole file.
bool readText(const std::string& path, std::string& out, std::string& why,
              std::size_t* line = nullptr, const TextLimits& limits = {});

}  // namespace nr::safefile
