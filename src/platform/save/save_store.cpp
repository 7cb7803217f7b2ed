// SaveStore: the SQLite side (open, checks, moving a damaged file aside), the
// read mirror and the writes.
#include "platform/save/save_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/core/log.h"
#include "platform/core/safe_file.h"
#include "platform/core/trace.h"

namespace nr {

namespace {

namespace fs = std::filesystem;

using Value = std::variant<int, float, std::string>;

constexpr const char* kFileName = "save.db";
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL,\n"
    "                    type TEXT NOT NULL CHECK (type IN ('int','float','string')),\n"
    "                    value NOT NULL)";
// Long enough for the command line to wait out a write of a running game, and
// for a crowd of processes starting together to take their turns.
constexpr int kBusyTimeoutMs = 5000;
// How long a process waits for another one to finish opening (or creating)
// the file before it gives up and keeps its progress in memory.
constexpr int kLockWaitMs = 20000;

SaveType typeOf(const Value& v) {
    switch (v.index()) {
        case 0:
            return SaveType::Int;
        case 1:
            return SaveType::Float;
        default:
            return SaveType::String;
    }
}

nlohmann::json jsonOf(const Value& v) {
    switch (v.index()) {
        case 0:
            return std::get<int>(v);
        case 1:
            return static_cast<double>(std::get<float>(v));
        default:
            return std::get<std::string>(v);
    }
}

bool fileExists(const std::string& p, off_t* size = nullptr) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (size) *size = st.st_size;
    return true;
}

// Outcome of trying to open a save file.
enum class OpenResult { Ok, Damaged, Failed };

bool isDamageCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string errmsg(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// Runs a statement with no result rows.
int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Runs a statement and returns the first column of its first rows, joined by
// "; " (a few, to keep a message short).
int firstLines(sqlite3* db, const char* sql, std::string& out) {
    constexpr int kMaxLines = 3;
    out.clear();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    int lines = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (++lines > kMaxLines) {
            out += "; ...";
            break;
        }
        const auto* t = sqlite3_column_text(st, 0);
        if (lines > 1) out += "; ";
        out += t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A NULL column as text: a row the schema does not promise may hold one.
std::string columnText(sqlite3_stmt* st, int col) {
    const auto* t = sqlite3_column_text(st, col);
    if (!t) return {};
    return std::string(reinterpret_cast<const char*>(t),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
}

// The first bytes of every SQLite database file.
constexpr char kDatabaseHeader[] = "SQLite format 3";  // and its NUL: 16 bytes
constexpr off_t kSmallestDatabase = 512;               // one page of the smallest size

// Why a non-empty file cannot be a database, judged by its first bytes; empty
// when it may be one. (SQLite takes a file shorter than a page for a new,
// empty database and would quietly write over it.)
std::string notADatabase(const std::string& path, off_t size) {
    std::string why;
    std::string dummy;
    const int fd = safefile::openNoFollow(path, O_RDONLY, 0, dummy);
    if (fd < 0) return why;  // opening it later says what is wrong
    char head[sizeof kDatabaseHeader] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head, kDatabaseHeader, sizeof head) != 0)
        why =
            "it is not a database (" + std::to_string(size) + " bytes without the database header)";
    else if (size < kSmallestDatabase)
        why = "it is cut short (" + std::to_string(size) + " bytes, less than one page)";
    return why;
}

// Holds an exclusive lock on <save file>.lock while a process opens, checks,
// creates or moves aside the save file, so two processes starting together
// never judge or replace each other's half-made file. Writes afterwards are
// SQLite's own business (its locks and the busy timeout).
class FolderLock {
  public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

    bool take(const std::string& lockFile, std::string& why) {
        fd_ = safefile::openNoFollow(lockFile, O_RDWR | O_CREAT, 0644, why);
        if (fd_ < 0) return false;
        // Waiting in small steps with a bound: a process stuck while holding
        // it must not hang every later start for ever.
        for (int waited = 0;; waited += 5) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                why = "cannot lock " + lockFile + ": " + std::strerror(errno);
                return false;
            }
            if (waited >= kLockWaitMs) {
                why = "another process has held " + lockFile + " for " +
                      std::to_string(kLockWaitMs / 1000) + " s";
                return false;
            }
            ::usleep(5000);
        }
    }

  private:
    int fd_ = -1;
};

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

}  // namespace

const char* saveTypeName(SaveType type) {
    switch (type) {
        case SaveType::Int:
            return "int";
        case SaveType::Float:
            return "float";
        case SaveType::String:
            return "string";
    }
    return "?";
}

bool parseSaveType(std::string_view text, SaveType& out) {
    if (text == "int")
        out = SaveType::Int;
    else if (text == "float")
        out = SaveType::Float;
    else if (text == "string")
        out = SaveType::String;
    else
        return false;
    return true;
}

struct SaveStore::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* update = nullptr;  // value only, same type
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;
    bool persistent = false;
    std::string file;
    std::string problem;
    std::string warning;
    std::string lastError;
    Trace* trace = nullptr;
    std::map<std::string, Value, std::less<>> mirror;
    // "key=value" of every out-of-range value already warned about.
    mutable std::set<std::string, std::less<>> warnedOutOfRange;

    // Warns once that key holds shown, outside lo..hi, and says what is used instead.
    void warnOutOfRange(std::string_view key, const std::string& shown, const std::string& lo,
                        const std::string& hi, const std::string& used) const {
        std::string id = std::string(key) + "=" + shown;
        if (!warnedOutOfRange.insert(std::move(id)).second) return;
        logWarn("saved progress: \"" + std::string(key) + "\" holds " + shown + ", outside " + lo +
                ".." + hi + "; using " + used);
    }

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { close(); }

    void close() {
        for (sqlite3_stmt** s : {&upsert, &update, &remove, &removeAll}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db) sqlite3_close(db);
        db = nullptr;
        mirror.clear();
    }

    // Opens `path` (a file, or ":memory:") and readies it. On Damaged or Failed,
    // `why` says what is wrong and the handle is closed.
    OpenResult openDatabase(const std::string& path, bool inMemory, std::string& why) {
        OpenResult r = tryOpen(path, inMemory, why);
        if (r != OpenResult::Ok) close();
        return r;
    }

    OpenResult tryOpen(const std::string& path, bool inMemory, std::string& why) {
        if (!inMemory) {
            // We never leave an empty save.db behind (see createFresh), so an
            // empty one has lost whatever it held. (SQLite would take it for a
            // new database and delete a WAL beside it.)
            off_t size = 0;
            if (fileExists(path, &size) && size == 0) {
                why = "the file is empty";
                return OpenResult::Damaged;
            }
            if (size > 0) {
                why = notADatabase(path, size);
                if (!why.empty()) return OpenResult::Damaged;
            }
        }
        // Never through a link: the store's files stay in the data folder.
        int rc = sqlite3_open_v2(
            path.c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (inMemory ? 0 : SQLITE_OPEN_NOFOLLOW),
            nullptr);
        if (rc != SQLITE_OK) {
            why = errmsg(db);
            return OpenResult::Failed;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // Until the file has passed its checks, closing must not fold the WAL
        // into it or delete the WAL: a damaged file is moved aside with both.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

        auto fail = [&](int code) {
            why = errmsg(db);
            return isDamageCode(code) ? OpenResult::Damaged : OpenResult::Failed;
        };

        // Checks first, reading only: a file that is not ours must be moved
        // aside exactly as it was found.
        if (!inMemory) {
            std::string check;
            rc = firstLines(db, "PRAGMA integrity_check", check);
            if (rc != SQLITE_OK) return fail(rc);
            if (check != "ok") {
                why = "integrity check failed: " + check;
                return OpenResult::Damaged;
            }
        }
        bool needsTable = false;
        OpenResult schema = checkSchema(needsTable, why);
        if (schema != OpenResult::Ok) return schema;

        if (!inMemory) {
            std::string mode;
            rc = firstLines(db, "PRAGMA journal_mode=WAL", mode);
            if (rc != SQLITE_OK) return fail(rc);
            if (sqlite3_db_readonly(db, "main") == 1) {
                why = "the file is read-only";
                return OpenResult::Failed;
            }
            if (mode != "wal") {
                why = "cannot switch the file to WAL mode (journal mode " + mode + ")";
                return OpenResult::Failed;
            }
            rc = execute(db, "PRAGMA synchronous=NORMAL");
            if (rc != SQLITE_OK) return fail(rc);
        }
        if (needsTable) {
            rc = execute(db, kSchema);
            if (rc != SQLITE_OK) {
                why = "cannot create the table: " + errmsg(db);
                return fail(rc);
            }
        }

        const char* sqls[] = {
            ("INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3) "
             "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value"),
            // The type column is left alone, so SQLite skips the CHECK on it,
            // whose IN list costs a temporary table on every run.
            "UPDATE prefs SET value = ?3 WHERE key = ?1 AND type = ?2",
            "DELETE FROM prefs WHERE key = ?1",
            "DELETE FROM prefs RETURNING key",
        };
        sqlite3_stmt** stmts[] = {&upsert, &update, &remove, &removeAll};
        for (int i = 0; i < 4; ++i) {
            rc = sqlite3_prepare_v3(db, sqls[i], -1, SQLITE_PREPARE_PERSISTENT, stmts[i], nullptr);
            if (rc != SQLITE_OK) return fail(rc);
        }
        const OpenResult loaded = load(why);
        if (loaded == OpenResult::Ok)
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        return loaded;
    }

    // Our table, or an empty database where we create it; anything else belongs
    // to some other program.
    OpenResult checkSchema(bool& needsTable, std::string& why) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db,
                                    "SELECT name, type, tbl_name FROM sqlite_master "
                                    "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                                    -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            why = errmsg(db);
            return isDamageCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
        }
        bool hasPrefs = false;
        std::string foreign;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const std::string name = columnText(st, 0);
            const std::string type = columnText(st, 1);
            const std::string table = columnText(st, 2);
            if (name == "prefs" && type == "table")
                hasPrefs = true;
            else if (table != "prefs" && foreign.empty())
                foreign = type + " " + name;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            why = errmsg(db);
            return isDamageCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
        }

        if (!hasPrefs) {
            if (!foreign.empty()) {
                why = "it holds another program's data (" + foreign + ")";
                return OpenResult::Damaged;
            }
            needsTable = true;
            return OpenResult::Ok;
        }

        // The columns must be ours: key (the primary key), type, value.
        rc = sqlite3_prepare_v2(db, "PRAGMA table_info(prefs)", -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            why = errmsg(db);
            return OpenResult::Failed;
        }
        std::vector<std::string> columns;
        bool keyIsPrimary = false;
        while (sqlite3_step(st) == SQLITE_ROW) {
            columns.push_back(columnText(st, 1));
            if (columns.back() == "key" && sqlite3_column_int(st, 5) == 1) keyIsPrimary = true;
        }
        sqlite3_finalize(st);
        if (columns != std::vector<std::string>{"key", "type", "value"} || !keyIsPrimary) {
            std::string list;
            for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c;
            why = "its prefs table has other columns (" + list + ")";
            return OpenResult::Damaged;
        }
        return OpenResult::Ok;
    }

    OpenResult load(std::string& why) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs ORDER BY key", -1, &st,
                                    nullptr);
        if (rc != SQLITE_OK) {
            why = errmsg(db);
            return isDamageCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
        }
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // A file made by hand (or by an older table without the NOT NULL
            // and CHECK constraints) may hold rows the schema does not
            // promise: each such row is skipped with a warning naming its key
            // and left in the file, so nothing is thrown away unseen.
            if (sqlite3_column_type(st, 0) != SQLITE_TEXT) {
                logWarn("save file " + file + ": a row whose key is " +
                        (sqlite3_column_type(st, 0) == SQLITE_NULL
                             ? std::string("NULL")
                             : "not text (\"" + columnText(st, 0) + "\")") +
                        " is skipped");
                continue;
            }
            std::string key = columnText(st, 0);
            if (sqlite3_column_type(st, 1) != SQLITE_TEXT) {
                logWarn("save file " + file + ": key \"" + key +
                        "\" has no type; it reads as absent");
                continue;
            }
            const std::string type = columnText(st, 1);
            SaveType known;
            if (!parseSaveType(type, known)) {
                logWarn("save file " + file + ": key \"" + key + "\" has the unknown type \"" +
                        type + "\"; it reads as absent");
                continue;
            }
            const int vt = sqlite3_column_type(st, 2);
            std::optional<Value> value;
            if (type == "int" && vt == SQLITE_INTEGER) {
                const sqlite3_int64 i = sqlite3_column_int64(st, 2);
                if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                    value = static_cast<int>(i);
            } else if (type == "float" && (vt == SQLITE_FLOAT || vt == SQLITE_INTEGER)) {
                value = static_cast<float>(sqlite3_column_double(st, 2));
            } else if (type == "string" && (vt == SQLITE_TEXT || vt == SQLITE_BLOB)) {
                const void* p = vt == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(st, 2))
                                    : sqlite3_column_blob(st, 2);
                const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, 2));
                value = std::string(static_cast<const char*>(p), n);
            }
            if (value) {
                mirror.emplace(std::move(key), std::move(*value));
            } else {
                // Left in the file untouched; a later write of the key replaces it.
                logWarn("save file " + file + ": key \"" + key + "\" holds a value that is not a " +
                        type + "; it reads as absent");
            }
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            why = errmsg(db);
            return isDamageCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
        }
        return OpenResult::Ok;
    }

    // Creates an empty save file beside the final name and renames it into
    // place, so save.db never exists without its table (a process killed while
    // creating it leaves only the .new file, which the next start replaces).
    //
    // Called with the folder lock held, so no other process is creating one:
    // any .new file left in the folder is a killed process's and goes.
    bool createFresh(std::string& why) {
        std::error_code ec;
        const fs::path folder = fs::path(file).parent_path();
        const std::string stem = fs::path(file).filename().string() + ".new";
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind(stem, 0) == 0) ::unlink(e.path().c_str());
        const std::string tmp = file + ".new-" + std::to_string(::getpid());
        // Made here first, exclusively and never through a link; SQLite then
        // opens the empty file as a new database.
        const int fd = safefile::openNoFollow(tmp, O_RDWR | O_CREAT | O_EXCL, 0644, why);
        if (fd < 0) return false;
        ::close(fd);
        sqlite3* fresh = nullptr;
        int rc = sqlite3_open_v2(tmp.c_str(), &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
        // Made in WAL mode already (opening it then switches nothing) and
        // without a sync per step: until it is linked into place the file
        // holds nothing anyone could lose. One sync of the finished file.
        if (rc == SQLITE_OK) rc = execute(fresh, "PRAGMA synchronous=OFF");
        if (rc == SQLITE_OK) rc = execute(fresh, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK) rc = execute(fresh, kSchema);
        if (rc != SQLITE_OK) why = "cannot create " + tmp + ": " + errmsg(fresh);
        if (sqlite3_close(fresh) != SQLITE_OK && rc == SQLITE_OK) {
            rc = SQLITE_ERROR;
            why = "cannot create " + tmp + ": it did not close";
        }
        if (rc == SQLITE_OK) {
            const int done = safefile::openNoFollow(tmp, O_RDWR, 0644, why);
            if (done < 0 || ::fsync(done) != 0) {
                if (done >= 0) why = "cannot write " + tmp + ": " + std::strerror(errno);
                rc = SQLITE_IOERR;
            }
            if (done >= 0) ::close(done);
        }
        if (rc != SQLITE_OK) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                std::remove((tmp + suffix).c_str());
            return false;
        }
        // link() never replaces a file another process created meanwhile; where
        // the file system has no hard links, rename.
        if (::link(tmp.c_str(), file.c_str()) == 0 || errno == EEXIST) {
            std::remove(tmp.c_str());
            return true;
        }
        if (std::rename(tmp.c_str(), file.c_str()) != 0) {
            why = "cannot rename " + tmp + " to " + file + ": " + std::strerror(errno);
            std::remove(tmp.c_str());
            return false;
        }
        return true;
    }

    // Renames the file and its WAL to <file>.broken-<timestamp>[-wal]. `moved`
    // lists what went where.
    bool moveAside(std::string& moved, std::string& why) {
        const std::string base = file + ".broken-" + timestamp();
        std::string target = base;
        for (int n = 2; fileExists(target) || fileExists(target + "-wal"); ++n)
            target = base + "-" + std::to_string(n);
        // The WAL first: it holds the file's latest writes, and left behind it
        // would be replayed into the fresh file. An empty WAL and the shared-
        // memory index hold nothing; SQLite rebuilds them.
        const std::string wal = file + "-wal";
        off_t walSize = 0;
        if (fileExists(wal, &walSize) && walSize > 0) {
            if (std::rename(wal.c_str(), (target + "-wal").c_str()) != 0) {
                why = "cannot move " + wal + ": " + std::strerror(errno);
                return false;
            }
            moved = wal + " to " + target + "-wal";
        }
        std::remove(wal.c_str());
        std::remove((file + "-shm").c_str());
        if (fileExists(file)) {
            if (std::rename(file.c_str(), target.c_str()) != 0) {
                why = "cannot move " + file + ": " + std::strerror(errno);
                return false;
            }
            moved = file + " to " + target + (moved.empty() ? "" : " and " + moved);
        }
        return true;
    }

    bool fail(std::string message) {
        lastError = std::move(message);
        logError(lastError);
        // A failed statement may leave a transaction open on some errors.
        if (db && !sqlite3_get_autocommit(db)) execute(db, "ROLLBACK");
        return false;
    }
};

SaveStore::SaveStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SaveStore::SaveStore(SaveStore&&) noexcept = default;
SaveStore& SaveStore::operator=(SaveStore&&) noexcept = default;
SaveStore::~SaveStore() = default;

std::unique_ptr<SaveStore> SaveStore::openInMemory() {
    auto impl = std::make_unique<Impl>();
    std::string why;
    if (impl->openDatabase(":memory:", true, why) != OpenResult::Ok) {
        // Only when SQLite cannot even allocate; every write will then fail and say so.
        logError("cannot start the in-memory save store: " + why);
    }
    return std::unique_ptr<SaveStore>(new SaveStore(std::move(impl)));
}

std::unique_ptr<SaveStore> SaveStore::open(const std::string& dataDir) {
    auto fallback = [&](std::string problem) {
        auto store = openInMemory();
        logWarn(problem + "; progress is kept in memory for this run only");
        store->impl_->problem = std::move(problem);
        return store;
    };

    if (dataDir.empty())
        return fallback("no data folder: give --data-dir, or set XDG_DATA_HOME or HOME");

    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec || !fs::is_directory(dataDir, ec))
        return fallback("cannot create the data folder " + dataDir + ": " +
                        (ec ? ec.message() : "it is not a folder"));
    if (::access(dataDir.c_str(), W_OK | X_OK) != 0)
        return fallback("cannot write to the data folder " + dataDir + ": " + std::strerror(errno));

    auto impl = std::make_unique<Impl>();
    // Absolute, so SQLite can never read the name as a "file:" URI with options.
    fs::path folder = fs::absolute(dataDir, ec);
    if (ec) folder = dataDir;
    impl->file = (folder / kFileName).lexically_normal().string();
    std::string why;
    // A planted link would have SQLite write outside the data folder.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (safefile::isSymlink(impl->file + suffix))
            return fallback("the save file " + impl->file + suffix +
                            " is a symbolic link; not following it out of the data folder " +
                            dataDir);
    FolderLock lock;
    if (!lock.take(impl->file + ".lock", why))
        return fallback("cannot use the save file " + impl->file + ": " + why);
    auto openOrCreate = [&] {
        if (!fileExists(impl->file)) {
            off_t walSize = 0;
            if (fileExists(impl->file + "-wal", &walSize) && walSize > 0) {
                why = "its WAL file is there without it";
                return OpenResult::Damaged;
            }
            if (!impl->createFresh(why)) return OpenResult::Failed;
        }
        return impl->openDatabase(impl->file, false, why);
    };
    OpenResult r = openOrCreate();
    if (r == OpenResult::Damaged) {
        std::string moved, moveWhy;
        if (!impl->moveAside(moved, moveWhy))
            return fallback("the save file " + impl->file + " is damaged (" + why +
                            ") and cannot be moved aside in the data folder " + dataDir + " (" +
                            moveWhy + ")");
        impl->warning = "the save file " + impl->file + " was damaged (" + why + "); moved " +
                        moved + " and started a fresh one";
        logWarn(impl->warning);
        r = openOrCreate();
    }
    if (r != OpenResult::Ok)
        return fallback("cannot use the save file " + impl->file + " in the data folder " +
                        dataDir + ": " + why);
    impl->persistent = true;
    return std::unique_ptr<SaveStore>(new SaveStore(std::move(impl)));
}

bool SaveStore::persistent() const {
    return impl_->persistent;
}
const std::string& SaveStore::problem() const {
    return impl_->problem;
}
const std::string& SaveStore::openWarning() const {
    return impl_->warning;
}
std::string SaveStore::path() const {
    return impl_->persistent ? impl_->file : std::string();
}
const std::string& SaveStore::lastError() const {
    return impl_->lastError;
}
void SaveStore::setTrace(Trace* t) {
    impl_->trace = t;
}

int SaveStore::getInt(std::string_view key, int def) const {
    auto it = impl_->mirror.find(key);
    if (it == impl_->mirror.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float SaveStore::getFloat(std::string_view key, float def) const {
    auto it = impl_->mirror.find(key);
    if (it == impl_->mirror.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string SaveStore::getString(std::string_view key, std::string_view def) const {
    auto it = impl_->mirror.find(key);
    if (it != impl_->mirror.end())
        if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::string(def);
}

namespace {
std::string floatText(float f) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}
}  // namespace

int SaveStore::getIntIn(std::string_view key, int def, int lo, int hi,
                        std::optional<int> fallback) const {
    auto it = impl_->mirror.find(key);
    if (it == impl_->mirror.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    if (!v) return def;
    if (*v >= lo && *v <= hi) return *v;
    const int used = fallback ? *fallback : std::clamp(*v, lo, hi);
    impl_->warnOutOfRange(key, std::to_string(*v), std::to_string(lo), std::to_string(hi),
                          std::to_string(used));
    return used;
}

float SaveStore::getFloatIn(std::string_view key, float def, float lo, float hi,
                            std::optional<float> fallback) const {
    auto it = impl_->mirror.find(key);
    if (it == impl_->mirror.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    if (!v) return def;
    if (*v >= lo && *v <= hi) return *v;  // false for NaN
    const float used = fallback ? *fallback : std::isnan(*v) ? def : std::clamp(*v, lo, hi);
    impl_->warnOutOfRange(key, floatText(*v), floatText(lo), floatText(hi), floatText(used));
    return used;
}

bool SaveStore::hasKey(std::string_view key) const {
    return impl_->mirror.count(key) != 0;
}

bool SaveStore::setInt(std::string_view key, int v) {
    return write(key, v);
}
bool SaveStore::setFloat(std::string_view key, float v) {
    return write(key, v);
}
bool SaveStore::setString(std::string_view key, std::string_view v) {
    return write(key, std::string(v));
}

bool SaveStore::write(std::string_view key, Value value) {
    Impl& m = *impl_;
    const std::string shownKey(key);
    if (key.find('\0') != std::string_view::npos)
        return m.fail("cannot save a key with a NUL character in it");
    if (const float* f = std::get_if<float>(&value); f && std::isnan(*f))
        return m.fail("cannot save \"" + shownKey + "\": the value is not a number (NaN)");
    if (!m.upsert) return m.fail("cannot save \"" + shownKey + "\": the save store is not open");

    const SaveType type = typeOf(value);
    auto it = m.mirror.find(key);
    // Rewriting a key with its own type (the common case) takes the cheaper
    // statement; should it find no row after all, the full one follows.
    const bool sameType = it != m.mirror.end() && it->second.index() == value.index();
    int rc = SQLITE_DONE;
    bool written = false;
    std::string why;
    for (sqlite3_stmt* st : {sameType ? m.update : nullptr, m.upsert}) {
        if (!st) continue;
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, saveTypeName(type), -1, SQLITE_STATIC);
        switch (type) {
            case SaveType::Int:
                sqlite3_bind_int(st, 3, std::get<int>(value));
                break;
            case SaveType::Float:
                sqlite3_bind_double(st, 3, static_cast<double>(std::get<float>(value)));
                break;
            case SaveType::String: {
                const std::string& s = std::get<std::string>(value);
                sqlite3_bind_text(st, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
                break;
            }
        }
        rc = sqlite3_step(st);
        written = rc == SQLITE_DONE && sqlite3_changes(m.db) > 0;
        if (rc != SQLITE_DONE) why = errmsg(m.db);  // before the reset replaces it
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE || written) break;
    }
    if (rc != SQLITE_DONE || !written)
        return m.fail("cannot save \"" + shownKey + "\" (" + (why.empty() ? errmsg(m.db) : why) +
                      "); the earlier value is kept");

    m.lastError.clear();
    if (m.trace && m.trace->active())
        m.trace->event("save",
                       {{"key", shownKey}, {"type", saveTypeName(type)}, {"value", jsonOf(value)}});
    if (it != m.mirror.end())
        it->second = std::move(value);
    else
        m.mirror.emplace(shownKey, std::move(value));
    return true;
}

bool SaveStore::deleteKey(std::string_view key) {
    Impl& m = *impl_;
    const std::string shownKey(key);
    if (!m.remove) return m.fail("cannot delete \"" + shownKey + "\": the save store is not open");
    sqlite3_bind_text(m.remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m.remove);
    const bool removed = rc == SQLITE_DONE && sqlite3_changes(m.db) > 0;
    sqlite3_reset(m.remove);
    sqlite3_clear_bindings(m.remove);
    if (rc != SQLITE_DONE)
        return m.fail("cannot delete \"" + shownKey + "\" (" + errmsg(m.db) +
                      "); the value is kept");

    m.lastError.clear();
    auto it = m.mirror.find(key);
    if (it != m.mirror.end()) m.mirror.erase(it);
    if (removed && m.trace && m.trace->active()) m.trace->event("delete", {{"key", shownKey}});
    return true;
}

bool SaveStore::deleteAll() {
    Impl& m = *impl_;
    if (!m.removeAll) return m.fail("cannot erase saved progress: the save store is not open");
    // One statement, so one transaction: either every key goes or none does.
    std::vector<std::string> keys;
    int rc;
    while ((rc = sqlite3_step(m.removeAll)) == SQLITE_ROW)
        if (sqlite3_column_type(m.removeAll, 0) == SQLITE_TEXT)
            keys.push_back(columnText(m.removeAll, 0));
    sqlite3_reset(m.removeAll);
    if (rc != SQLITE_DONE)
        return m.fail("cannot erase saved progress (" + errmsg(m.db) + "); every value is kept");

    m.lastError.clear();
    m.mirror.clear();
    std::sort(keys.begin(), keys.end());
    if (m.trace && m.trace->active())
        for (const auto& k : keys) m.trace->event("delete", {{"key", k}});
    return true;
}

std::vector<SaveEntry> SaveStore::dump() const {
    std::vector<SaveEntry> out;
    out.reserve(impl_->mirror.size());
    for (const auto& [key, value] : impl_->mirror) out.push_back({key, typeOf(value), value});
    return out;
}

std::string resolveDataDir(const std::string& cliValue) {
    if (!cliValue.empty()) return cliValue;
    // Relative values are to be ignored, as the base-directory convention says.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return (fs::path(xdg) / "nitrorun").string();
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] != '\0') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return (fs::path(home) / ".local" / "share" / "nitrorun").string();
}

}  // namespace nr
