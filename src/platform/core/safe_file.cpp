/*
 * Reads and writes whole files with checks against links, odd file types and unsuitable content,
 * and reports each failure as a false or -1 result with a readable reason. Writing goes through a
 * temporary file beside the target, which is renamed over it once its bytes are written and it has
 * closed without error, so a failed write leaves the old file as it was. Reading opens first, then
 * checks the open file's type and size, and then scans the bytes chunk by chunk before they are
 * added to the result.
 */
#include "platform/core/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nr::safefile {

// Returns the descriptor, which the caller must close, or -1 with why filled in. O_NOFOLLOW looks
// at the last part of the path; links among the folders before it are still followed.
int openNoFollow(const std::string& path, int flags, unsigned mode, std::string& why) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    const int err = errno;
    // ELOOP is what O_NOFOLLOW gives for a link; with O_EXCL a link (even a
    // dangling one) gives EEXIST, which lstat tells apart.
    if (err == ELOOP || isSymlink(path))
        why = path + " is a symbolic link; not following it";
    else
        why = "cannot open " + path + ": " + std::strerror(err);
    // Put back because isSymlink and the string work above may have changed it.
    errno = err;
    return -1;
}

// lstat looks at the link itself where stat would look at its target. A path that cannot be
// examined counts as no link.
bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// write() may take fewer bytes than asked: if 4 of 10 go out, the next turn offers the remaining
// 6. On false, errno holds the cause and part of the bytes may already be written.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write of 0 bytes sets no error, so one is supplied; it also keeps the loop from
            // spinning for ever.
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary file sits in the target's folder because rename replaces a file in one step only
// within a single file system. The result is a new file, so the old one's permissions are not
// carried over.
bool writeWhole(const std::string& path, std::string_view bytes, std::string& why) {
    // The process id keeps two programs writing the same file apart; a stale
    // temporary file of a killed run with our id is replaced (never followed).
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    if (isSymlink(tmp) || ::access(tmp.c_str(), F_OK) == 0) ::unlink(tmp.c_str());
    const int fd = openNoFollow(tmp, O_WRONLY | O_CREAT | O_EXCL, 0644, why);
    if (fd < 0) return false;
    auto failed = [&](const char* what, int err) {
        why = std::string("cannot ") + what + " " + tmp + ": " + std::strerror(err);
        ::unlink(tmp.c_str());
        return false;
    };
    if (!writeAll(fd, bytes)) {
        // Saved before close, which can overwrite errno.
        const int err = errno;
        ::close(fd);
        return failed("write", err);
    }
    // Some file systems report a failed write only at close, so the rename must wait for this
    // result.
    if (::close(fd) != 0) return failed("close", errno);
    if (isSymlink(path)) {
        ::unlink(tmp.c_str());
        why = path + " is a symbolic link; not replacing it";
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        why = "cannot rename " + tmp + " to " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

// Empty text means that the folder is there. "a.txt" has no folder part and passes, "/a.txt"
// checks "/", and "data/run/a.txt" checks "data/run". A link to a folder counts as a folder, since
// stat follows it.
std::string missingParent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) return "the folder " + parent + " does not exist";
    if (!S_ISDIR(st.st_mode)) return parent + " is not a folder";
    return {};
}

}  // namespace nr::safefile

namespace nr::safefile {

namespace {
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Megabytes are used for exact multiples alone, so a limit is never shown rounded: 2097152 gives
// "2 MB", 1572864 gives "1572864 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}
}  // namespace

// On failure out may hold the chunks accepted so far, so use it only after true. badLine stays 0
// unless the fault lies on a particular line, counted from 1.
bool readText(const std::string& path, std::string& out, std::string& why, std::size_t* badLine,
              const TextLimits& limits) {
    out.clear();
    if (badLine) *badLine = 0;
    // Non-blocking, so a pipe with no writer is refused instead of waited on.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer concerns the very file that is
    // read below. If fstat itself fails, st is still zeroed and the text falls back to "not a
    // regular file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string("it is ") + kindOf(st.st_mode) + "; only a regular file is read";
        ::close(fd);
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > limits.maxBytes) {
        why = "it is too big (" + std::to_string(st.st_size) + " bytes; at most " +
              sizeText(limits.maxBytes) + ")";
        ::close(fd);
        return false;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    std::size_t line = 1, lineStart = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::string("cannot read it: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(buf[i]);
            // Offset in the whole file: out still holds just the earlier chunks, so byte 5 after a
            // first chunk of 65536 is at 65541.
            const std::size_t at = out.size() + static_cast<std::size_t>(i);
            if (c == '\n') {
                ++line;
                lineStart = at + 1;
                continue;
            }
            // Bytes from 0x80 up pass, so UTF-8 text is accepted, though its sequences are not
            // checked.
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x", c);
                why = std::string("binary byte ") + hex + " at byte " + std::to_string(at) +
                      "; not a text file";
                if (badLine) *badLine = line;
                ::close(fd);
                return false;
            }
            // The column counts from 0, so a limit of 10 accepts columns 0 to 9 and refuses an
            // eleventh byte. The newline is not counted, but a carriage return is.
            if (at - lineStart >= limits.maxLineBytes) {
                why = "the line is longer than " + sizeText(limits.maxLineBytes);
                if (badLine) *badLine = line;
                ::close(fd);
                return false;
            }
        }
        out.append(buf, static_cast<std::size_t>(n));
        // It may have grown since fstat.
        if (out.size() > limits.maxBytes) {
            why = "it is too big (more than " + sizeText(limits.maxBytes) + ")";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace nr::safefile
