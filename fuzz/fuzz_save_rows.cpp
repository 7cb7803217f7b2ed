// The save store opened on a file it did not write: a prefs table of our
// columns without the constraints, holding arbitrary rows (any key, type and
// value, NULLs included), or arbitrary bytes as the whole file. Opening must
// never abort; the store must be usable afterwards (reads, a write, erasing
// everything), and a row it loaded must read back as what it held.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/log.h"
#include "platform/save/save_store.h"

namespace {

// Reads the fuzz bytes as a stream of small fields.
struct Bytes {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t byte() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    std::string text() {
        const std::size_t n = byte() % 24;
        std::string s;
        for (std::size_t i = 0; i < n && left; ++i) s.push_back(char(byte()));
        return s;
    }
    std::int64_t integer() {
        std::int64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }
};

// Binds a value of the kind the next byte picks: NULL, integer, real, text or blob.
void bindAny(sqlite3_stmt* st, int col, Bytes& in) {
    switch (in.byte() % 6) {
        case 0:
            sqlite3_bind_null(st, col);
            break;
        case 1:
            sqlite3_bind_int64(st, col, in.integer());
            break;
        case 2: {
            const std::int64_t bits = in.integer();
            double d;
            static_assert(sizeof d == sizeof bits);
            std::memcpy(&d, &bits, sizeof d);
            sqlite3_bind_double(st, col, d);
            break;
        }
        case 3: {
            const std::string s = in.text();
            sqlite3_bind_text(st, col, s.data(), int(s.size()), SQLITE_TRANSIENT);
            break;
        }
        case 4: {
            const std::string s = in.text();
            sqlite3_bind_blob(st, col, s.data(), int(s.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            static const char* types[] = {"int", "float", "string"};
            sqlite3_bind_text(st, col, types[in.byte() % 3], -1, SQLITE_STATIC);
            break;
        }
    }
}

const std::string& folder() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "nr-fuzz-save-XXXXXX").string();
        return std::string(::mkdtemp(t.data()));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nr::logging::setConsoleQuiet(true);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec))
        std::filesystem::remove_all(e.path(), ec);
    const std::string file = folder() + "/save.db";
    Bytes in{data, size};
    if (in.byte() % 8 == 0) {
        // The whole file is the rest of the bytes.
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(in.p, 1, in.left, f);
            std::fclose(f);
        }
    } else {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE prefs (key TEXT PRIMARY KEY, type TEXT, value)", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs VALUES (?1, ?2, ?3)", -1, &st,
                           nullptr);
        for (int row = 0; row < 32 && in.left; ++row) {
            for (int col = 1; col <= 3; ++col) bindAny(st, col, in);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    auto store = nr::SaveStore::open(folder());
    for (const nr::SaveEntry& e : store->dump()) {
        // What was loaded reads back as itself.
        switch (e.type) {
            case nr::SaveType::Int:
                if (store->getInt(e.key, ~std::get<int>(e.value)) != std::get<int>(e.value))
                    std::abort();
                break;
            case nr::SaveType::Float: {
                const float v = std::get<float>(e.value);
                const float got = store->getFloat(e.key, 1.f);
                if (!(got == v || (std::isnan(got) && std::isnan(v)))) std::abort();
                (void)store->getFloatIn(e.key, 0.f, 0.f, 1.f);
                break;
            }
            case nr::SaveType::String:
                if (store->getString(e.key, "\x01") != std::get<std::string>(e.value)) std::abort();
                break;
        }
    }
    if (!store->setInt("GameScore", 5) || store->getInt("GameScore") != 5) std::abort();
    if (!store->deleteAll() || !store->dump().empty()) std::abort();
    return 0;
}
