// Opening files for writing without following symbolic links, and writing a
// whole file under a temporary name that is renamed into place.
//
// Every file the game writes in its data folder goes through these: a planted
// symlink (save.db, nitrorun.log, a ghost's temporary file) is refused with a
// message naming the file instead of being written through.
#pragma once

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
