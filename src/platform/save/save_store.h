// The saved-progress store: named int, float and string values kept in one
// SQLite file, save.db, in the data folder.
//
// The file holds one table:
//   CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL,
//                       type TEXT NOT NULL CHECK (type IN ('int','float','string')),
//                       value NOT NULL);
// It runs in WAL mode with synchronous=NORMAL, and every write is its own
// committed transaction, so a killed process never loses a write that returned.
//
// Reads are served from a mirror loaded at open; a write goes to SQLite first
// and the mirror changes only once the write has committed. Keys are
// case-sensitive byte strings. Reading a key stored with another type yields
// the reader's default.
//
// Opening, checking, creating and moving aside happen under an exclusive lock
// on save.db.lock, so processes starting together on one folder take turns: the
// first creates the file (under a name of its own, linked into place), the
// others open it. None of the store's files is ever opened through a symbolic
// link: a link in their place leaves the store in memory, with the warning.
//
// Faults: a file that is not a database (a 1-byte file included), is damaged
// or holds some other schema is moved aside as save.db.broken-<timestamp>
// (with its -wal/-shm files) and a fresh store starts; a row the schema does
// not promise (NULL key or type, an unknown type, a value of another type) is
// skipped with a warning naming its key and left in the file; a data folder that cannot be created
// or written gives an in-memory store whose problem() names the folder; a write that fails (disk
// full) is logged, returns false and leaves every earlier value intact.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/engine.h"

namespace nr {

class Trace;

enum class SaveType { Int, Float, String };

// "int", "float", "string": the spelling of the type column and the trace.
const char* saveTypeName(SaveType type);
// Parses "int" / "float" / "string"; false for anything else.
bool parseSaveType(std::string_view text, SaveType& out);

struct SaveEntry {
    std::string key;
    SaveType type;
    std::variant<int, float, std::string> value;
};

class SaveStore : public System {
  public:
    // Opens <dir>/save.db, creating the folder if needed. On failure to create or
    // write the folder returns an in-memory store with persistent() == false and
    // problem() set to a message naming the folder. A damaged file is moved aside
    // and a fresh store starts (openWarning() says so).
    static std::unique_ptr<SaveStore> open(const std::string& dataDir);
    // A store that lives only as long as the process (tests, tools).
    static std::unique_ptr<SaveStore> openInMemory();

    // Movable so it can be handed to an owner that builds its own copy; a
    // moved-from store may only be destroyed or assigned to.
    SaveStore(SaveStore&&) noexcept;
    SaveStore& operator=(SaveStore&&) noexcept;
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;
    ~SaveStore() override;

    // True when values reach a file on disk.
    bool persistent() const;
    // Why the store is not persistent although a folder was asked for, naming the
    // folder (for the screen and the command line); empty when fine.
    const std::string& problem() const;
    // The warning given at open when a damaged file was moved aside; empty otherwise.
    const std::string& openWarning() const;
    // The database file; empty for an in-memory store.
    std::string path() const;
    // The reason of the last failed write or deletion; empty after a success.
    const std::string& lastError() const;

    // Every committed write goes to the trace as "save", every deletion of a key
    // that existed as "delete". May be null.
    void setTrace(Trace* t);

    int getInt(std::string_view key, int def = 0) const;
    float getFloat(std::string_view key, float def = 0.f) const;
    std::string getString(std::string_view key, std::string_view def = "") const;

    // Reads of values that must lie in lo..hi (a hand-edited or damaged save
    // can hold anything). An absent key reads as def; a stored value outside
    // the range (or a NaN or infinity) reads as fallback, or clamped into the
    // range when no fallback is given, with a warning naming the key and the
    // value (once per key and value, so a reader called every frame logs once).
    int getIntIn(std::string_view key, int def, int lo, int hi,
                 std::optional<int> fallback = std::nullopt) const;
    float getFloatIn(std::string_view key, float def, float lo, float hi,
                     std::optional<float> fallback = std::nullopt) const;

    // False when the write failed (logged); the earlier value stays.
    bool setInt(std::string_view key, int v);
    bool setFloat(std::string_view key, float v);  // NaN is refused
    bool setString(std::string_view key, std::string_view v);

    // True when nothing failed, also when the key was absent.
    bool deleteKey(std::string_view key);
    bool deleteAll();
    bool hasKey(std::string_view key) const;

    // Every value, ordered by key (byte order).
    std::vector<SaveEntry> dump() const;

  private:
    struct Impl;
    explicit SaveStore(std::unique_ptr<Impl> impl);
    bool write(std::string_view key, std::variant<int, float, std::string> value);

    std::unique_ptr<Impl> impl_;
};

// Resolves the data folder: the --data-dir value if non-empty, else
// $XDG_DATA_HOME/nitrorun (when absolute), else ~/.local/share/nitrorun.
// Empty when none can be found (no HOME either).
std::string resolveDataDir(const std::string& cliValue);

}  // namespace nr
