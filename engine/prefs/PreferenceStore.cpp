/*
 * Keeps typed key/value preferences in memory and makes an SQLite file follow them. Reads are
 * answered from the in-memory map alone; a change goes into that map first, is then noted as
 * pending, and is written in one SQLite transaction, at once or when the outermost batch ends. A
 * failed save keeps its pending changes for a later try. Opening sorts failures into damage, where
 * the file is moved aside and a new one started, and unavailability, where the file stays put and
 * is read if possible. The process-wide store is an in-memory one until another is set.
 */
#include "engine/prefs/PreferenceStore.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;
// These numbers are stored in the kind column and must equal the positions of the alternatives in
// PrefValue, because saving writes the variant's index while loading compares against these names.
// Reordering either side alone would make saved rows fail the type check on loading.
enum Kind : int { KindInt = 0, KindFloat = 1, KindString = 2 };
// Failure kinds of our own, next to SQLite's primary result codes.
constexpr int kNotOpen = -1;

// How long a write waits for another process that holds the file before it counts as failed.
constexpr int kBusyTimeoutMs = 250;

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using ValueMap = std::unordered_map<std::string, PrefValue, KeyHash, std::equal_to<>>;

// Finalizes its statement on scope exit, so the early returns during loading leave none open.
// Copying is barred because two owners would finalize the same handle twice.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Result of looking at a database file during open.
enum class Verdict { Ok, Damaged, Unavailable };
struct OpenResult {
    Verdict verdict = Verdict::Ok;
    std::string reason;
};

OpenResult fromSqlite(sqlite3* db, int rc, std::string_view doing) {
    std::string reason = std::string(doing) + ": " + sqlite3_errstr(rc);
    if (db) {
        const char* msg = sqlite3_errmsg(db);
        if (msg && reason.find(msg) == std::string::npos) reason += std::string(" (") + msg + ")";
    }
    // With extended codes the low byte is the primary code: 266 (SQLITE_IOERR_READ) & 0xff gives
    // 10 (SQLITE_IOERR), which counts as unavailable and not as damage. The verdict decides
    // whether openFile may move the file.
    switch (rc & 0xff) {
    // What the file holds is not a sound database: that is damage.
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {Verdict::Damaged, reason};
    // Anything else (busy, locked, read-only, full, cannot open a journal, input/output, memory)
    // says nothing about the file: it must not be moved.
    default:
        return {Verdict::Unavailable, reason};
    }
}

// A file name as an SQLite URI, for the read-only ways of opening.
std::string fileUri(const fs::path& p, std::string_view query) {
    std::string out = "file:";
    for (unsigned char c : p.string()) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "?" + std::string(query);
}

std::string stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

// Looks at the link itself and not at its target, so a dangling symbolic link still counts as
// taking up the name. A path whose status cannot be read counts as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

const char* const kSiblings[] = {"-wal", "-shm", "-journal"};

fs::path withSuffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Moves the file and its journal siblings to "<name>.damaged-<date>-<time>[-n]", keeping the
// siblings' suffixes so that the moved copy still opens as it was.
std::optional<fs::path> moveAside(const fs::path& file, std::string& error) {
    const std::string base = file.filename().string() + ".damaged-" + stamp();
    fs::path target;
    // A name is used only if neither it nor its journal names are taken, so an earlier moved copy
    // is not overwritten. Copies made within the same second get -1, -2 and so on; after -999 the
    // search gives up.
    for (int n = 0;; ++n) {
        if (n == 1000) {
            error = "no free name for the moved copy";
            return std::nullopt;
        }
        target = file.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
        bool taken = present(target);
        for (auto* s : kSiblings)
            taken = taken || present(withSuffix(target, s));
        if (!taken) break;
    }
    std::error_code ec;
    if (present(file)) {
        fs::rename(file, target, ec);
        if (ec) {
            error = "cannot move " + file.string() + ": " + ec.message();
            return std::nullopt;
        }
    }
    for (auto* s : kSiblings) {
        fs::path sibling = withSuffix(file, s);
        if (!present(sibling)) continue;
        // A journal left next to a fresh database would be replayed into it.
        fs::rename(sibling, withSuffix(target, s), ec);
        if (ec) {
            error = "cannot move " + sibling.string() + ": " + ec.message();
            return std::nullopt;
        }
    }
    return target;
}

std::string shownKey(std::string_view key) {
    std::string out = "'";
    for (char c : key.substr(0, 64))
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (key.size() > 64) out += "...";
    return out + "'";
}

} // namespace

// Holds the store's state. values is what the getters see; pendingClear followed by pending is
// what the file still has to catch up on. Between calls, db is non-null only when the layout was
// checked and the three statements are prepared, which flush relies on.
struct PreferenceStore::Impl {
    fs::path file;
    bool fileBacked = false;
    sqlite3* db = nullptr; // open for writing, or null
    Statement upsert, erase, eraseAll;
    ValueMap values;
    // Changes memory has that the file lacks (none: deleted), and whether every key goes first.
    std::map<std::string, std::optional<PrefValue>, std::less<>> pending;
    bool pendingClear = false;
    bool readable = true; // the file's values are in memory (or there were none)
    int batchDepth = 0;
    // Counts committed SQLite transactions, the one creating the table included: a new file
    // followed by one setInt outside a batch gives 2.
    std::uint64_t commits = 0;
    std::string problem;
    // Failure kinds already logged since saving last worked; a kind is logged again only after a
    // successful save has emptied the set.
    std::set<int> reported;

    ~Impl() { closeDb(); }

    // Statements go before the connection, since sqlite3_close fails while one is still open.
    // Setting the handles to null makes the later Statement destructors do nothing and lets this
    // be called repeatedly. Pending changes are not written here.
    void closeDb() {
        sqlite3_finalize(upsert.stmt);
        sqlite3_finalize(erase.stmt);
        sqlite3_finalize(eraseAll.stmt);
        upsert.stmt = erase.stmt = eraseAll.stmt = nullptr;
        sqlite3_close(db);
        db = nullptr;
    }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    OpenResult examine(bool& existed);
    OpenResult openWritable(ValueMap& loaded);
    OpenResult openReadOnly(ValueMap& loaded);
    OpenResult createSchema();
    bool reopen();

    bool change(std::string_view key, std::optional<PrefValue> value);
    bool flush();
    int bindAndStep(sqlite3_stmt* stmt, std::string_view key, const PrefValue* value);
    void report(int kind, const std::string& text);
};

namespace {

// Checks a database that opened and reads its values into `out`; `fresh` for one with no layout yet.
OpenResult checkAndLoad(sqlite3* db, ValueMap& out, bool& fresh) {
    Statement check;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check.stmt, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(db, rc, "cannot read");
    std::string problem;
    // A sound database yields the single row "ok"; otherwise the rows describe faults, and the
    // first is kept for the message. Stepping goes on to the end so that a read error midway is
    // told apart from a finished check.
    while ((rc = sqlite3_step(check.stmt)) == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
        std::string line = text ? text : "";
        if (line != "ok" && problem.empty()) problem = line;
    }
    if (rc != SQLITE_DONE) return fromSqlite(db, rc, "cannot read");
    if (!problem.empty()) return {Verdict::Damaged, "integrity check failed: " + problem};

    Statement objects;
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &objects.stmt, nullptr);
    if (rc != SQLITE_OK || (rc = sqlite3_step(objects.stmt)) != SQLITE_ROW)
        return fromSqlite(db, rc, "cannot read");
    // A zero-length or newly created file has no objects; it is reported as fresh so that
    // openWritable creates the table, and the layout and version checks are skipped.
    if (sqlite3_column_int64(objects.stmt, 0) == 0) {
        fresh = true;
        return {};
    }

    Statement columns;
    rc = sqlite3_prepare_v2(db, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid", -1,
                            &columns.stmt, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(db, rc, "cannot read");
    // Column names are joined in table order, with * after a primary key column, so the expected
    // table gives "key* kind value " including the final space. A missing table yields no rows and
    // thus an empty string.
    std::string layout;
    while ((rc = sqlite3_step(columns.stmt)) == SQLITE_ROW) {
        auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.stmt, 0));
        layout += std::string(name ? name : "") + (sqlite3_column_int(columns.stmt, 1) ? "*" : "") + " ";
    }
    if (rc != SQLITE_DONE) return fromSqlite(db, rc, "cannot read");
    if (layout != "key* kind value ")
        return {Verdict::Damaged, layout.empty() ? "no preferences table" : "unexpected table layout"};

    Statement version;
    rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version.stmt, nullptr);
    if (rc != SQLITE_OK || (rc = sqlite3_step(version.stmt)) != SQLITE_ROW)
        return fromSqlite(db, rc, "cannot read");
    if (sqlite3_column_int64(version.stmt, 0) != kSchemaVersion)
        return {Verdict::Damaged,
                "unexpected layout version " + std::to_string(sqlite3_column_int64(version.stmt, 0))};

    Statement rows;
    rc = sqlite3_prepare_v2(db, "SELECT key, kind, value FROM prefs", -1, &rows.stmt, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(db, rc, "cannot read");
    while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
        sqlite3_stmt* s = rows.stmt;
        if (sqlite3_column_type(s, 0) != SQLITE_TEXT) return {Verdict::Damaged, "a key that is not text"};
        auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        std::string key(keyText ? keyText : "", std::size_t(sqlite3_column_bytes(s, 0)));
        const int valueType = sqlite3_column_type(s, 2);
        const sqlite3_int64 kind =
            sqlite3_column_type(s, 1) == SQLITE_INTEGER ? sqlite3_column_int64(s, 1) : -1;
        PrefValue value;
        bool good = false;
        if (kind == KindInt && valueType == SQLITE_INTEGER) {
            sqlite3_int64 v = sqlite3_column_int64(s, 2);
            // SQLite integers are 64 bits wide, so 3000000000 in the file is rejected here and its
            // narrowed value is not used.
            good = v >= std::numeric_limits<std::int32_t>::min() &&
                   v <= std::numeric_limits<std::int32_t>::max();
            value = std::int32_t(v);
        } else if (kind == KindFloat && valueType == SQLITE_FLOAT) {
            value = float(sqlite3_column_double(s, 2));
            good = true;
        } else if (kind == KindFloat && valueType == SQLITE_NULL) {
            // SQLite stores a NaN as NULL.
            value = std::numeric_limits<float>::quiet_NaN();
            good = true;
        } else if (kind == KindString && valueType == SQLITE_TEXT) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            value = std::string(text ? text : "", std::size_t(sqlite3_column_bytes(s, 2)));
            good = true;
        }
        if (!good) return {Verdict::Damaged, "bad kind or value for key " + shownKey(key)};
        out.insert_or_assign(std::move(key), std::move(value));
    }
    if (rc != SQLITE_DONE) return fromSqlite(db, rc, "cannot read");
    return {};
}

} // namespace

// What is at the file's place, before SQLite sees it: it would otherwise clear journals that it
// finds next to something that is not a database, and those belong to what gets moved aside.
OpenResult PreferenceStore::Impl::examine(bool& existed) {
    std::error_code ec;
    auto status = fs::status(file, ec);
    existed = !ec && fs::exists(status);
    if (existed && !fs::is_regular_file(status)) return {Verdict::Unavailable, "not a regular file"};
    if (!existed) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {Verdict::Unavailable, std::string("cannot read the file: ") + std::strerror(errno)};
    char header[16] = {};
    in.read(header, sizeof header);
    const auto got = in.gcount();
    if (!in && !in.eof()) return {Verdict::Unavailable, "cannot read the file"};
    // An empty file passes, as SQLite treats it as an empty database. From 1 to 15 bytes is
    // damage, and at 16 the comparison covers the 15 characters of the text plus its terminating
    // zero, which the format also has.
    if (got != 0 &&
        (got < std::streamsize(sizeof header) || std::memcmp(header, "SQLite format 3", sizeof header) != 0))
        return {Verdict::Damaged, "not a database"};
    return {};
}

OpenResult PreferenceStore::Impl::openWritable(ValueMap& loaded) {
    closeDb();
    bool existed = false;
    OpenResult r = examine(existed);
    if (r.verdict != Verdict::Ok) return r;

    int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        r = fromSqlite(db, rc, "cannot open");
        r.verdict = Verdict::Unavailable; // a database that did not open shows no damage
        return r;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    bool fresh = false;
    loaded.clear();
    r = checkAndLoad(db, loaded, fresh);
    if (r.verdict != Verdict::Ok) return r;
    // SQLite may open a file it cannot write as read-only and still report success, so this has to
    // be asked separately.
    if (sqlite3_db_readonly(db, "main") == 1) return {Verdict::Unavailable, "the file is read-only"};

    // Only now that the file is known to be ours may it be written. Write-ahead logging makes a
    // commit one append; FULL syncs it, so a commit also survives a power cut.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    if (fresh) {
        r = createSchema();
        if (r.verdict != Verdict::Ok) return r;
    }

    const char* upsertSql = "INSERT INTO prefs(key, kind, value) VALUES(?1, ?2, ?3) "
                            "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value";
    if ((rc = sqlite3_prepare_v2(db, upsertSql, -1, &upsert.stmt, nullptr)) != SQLITE_OK ||
        (rc = sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &erase.stmt, nullptr)) !=
            SQLITE_OK ||
        (rc = sqlite3_prepare_v2(db, "DELETE FROM prefs", -1, &eraseAll.stmt, nullptr)) != SQLITE_OK) {
        r = fromSqlite(db, rc, "cannot prepare statements");
        r.verdict = Verdict::Unavailable;
        return r;
    }
    return {};
}

// For a file that cannot be written: its values, read without changing anything. Read-only
// first (which sees the write-ahead log); then as an unchanging file, which needs no journal or
// lock at all (a read-only folder, something else in the log's place).
OpenResult PreferenceStore::Impl::openReadOnly(ValueMap& loaded) {
    bool existed = false;
    OpenResult r = examine(existed);
    if (r.verdict != Verdict::Ok) return r;
    if (!existed) return {Verdict::Unavailable, "there is no file to read"};
    for (const char* query : {"mode=ro", "mode=ro&immutable=1"}) {
        sqlite3* ro = nullptr;
        int rc = sqlite3_open_v2(fileUri(file, query).c_str(), &ro, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                 nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(ro, kBusyTimeoutMs);
            bool fresh = false;
            loaded.clear();
            r = checkAndLoad(ro, loaded, fresh);
        } else {
            r = fromSqlite(ro, rc, "cannot open for reading");
        }
        sqlite3_close(ro);
        if (r.verdict != Verdict::Unavailable) return r;
    }
    return r;
}

// The version in the SQL text must change together with kSchemaVersion, or a newly created file
// would be rejected as damaged on its next opening. The value column has no declared type, so
// SQLite keeps integers, floats and text as bound, which the type checks in checkAndLoad rely on.
OpenResult PreferenceStore::Impl::createSchema() {
    // One transaction, so a crash leaves either an empty file or a complete layout.
    const char* sql = "BEGIN IMMEDIATE;"
                      "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
                      "WITHOUT ROWID;"
                      "PRAGMA user_version = 1;"
                      "COMMIT;";
    int rc = exec(sql);
    if (rc != SQLITE_OK) {
        OpenResult r = fromSqlite(db, rc, "cannot create the preferences table");
        // An error partway stops sqlite3_exec with the transaction still open, but some errors
        // make SQLite roll back by itself; the autocommit flag tells the two apart.
        if (!sqlite3_get_autocommit(db)) exec("ROLLBACK");
        r.verdict = Verdict::Unavailable;
        return r;
    }
    ++commits;
    return {};
}

// Tries the file again for writing. Its values go under this run's changes, so what this run
// could not read at the start is kept.
bool PreferenceStore::Impl::reopen() {
    ValueMap disk;
    OpenResult r = openWritable(disk);
    if (r.verdict != Verdict::Ok) {
        closeDb();
        problem = r.reason;
        return false;
    }
    // With a pending clear the file's rows are dropped. Otherwise, a file with a=1 and b=2 and
    // pending a=5 and b deleted merges to a=5 alone. Nothing is written to the rows yet; flush
    // does that next, from the unchanged pending list.
    ValueMap merged = pendingClear ? ValueMap() : std::move(disk);
    for (auto& [key, value] : pending) {
        if (value)
            merged.insert_or_assign(key, *value);
        else if (auto it = merged.find(key); it != merged.end())
            merged.erase(it);
    }
    values = std::move(merged);
    readable = true;
    problem.clear();
    return true;
}

// A null value means a statement whose only parameter is the key, that is the delete. The key
// needs a non-null data pointer even when empty, because SQLite binds a null pointer as NULL;
// flush passes std::string keys, which meet this.
int PreferenceStore::Impl::bindAndStep(sqlite3_stmt* stmt, std::string_view key, const PrefValue* value) {
    int rc = sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc == SQLITE_OK && value) {
        rc = sqlite3_bind_int(stmt, 2, int(value->index()));
        if (rc == SQLITE_OK) {
            if (auto* i = std::get_if<std::int32_t>(value))
                rc = sqlite3_bind_int(stmt, 3, *i);
            else if (auto* f = std::get_if<float>(value))
                rc = sqlite3_bind_double(stmt, 3, double(*f));
            else {
                auto& s = std::get<std::string>(*value);
                rc = sqlite3_bind_text64(stmt, 3, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        }
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc;
}

void PreferenceStore::Impl::report(int kind, const std::string& text) {
    if (reported.insert(kind).second) Log::error(text, file.string());
}

// The change is already in memory; this makes the file follow it.
bool PreferenceStore::Impl::change(std::string_view key, std::optional<PrefValue> value) {
    if (!fileBacked) return true;
    // A later change to the same key replaces the earlier one. Inside a batch the result below
    // only says whether a connection is open; whether the change reaches the file is settled when
    // the batch ends.
    pending.insert_or_assign(std::string(key), std::move(value));
    if (batchDepth > 0) return db != nullptr; // saved when the transaction ends
    return flush();
}

// Writes what is pending in one transaction and empties the list only after COMMIT succeeded, so
// after a failure the next call writes the same changes again.
bool PreferenceStore::Impl::flush() {
    if (!fileBacked || (pending.empty() && !pendingClear)) return true;
    if (!db && !reopen()) {
        report(kNotOpen, "preferences are not being saved (" + problem +
                             "); changes are kept for this run and saving is retried");
        return false;
    }
    // Taking the write lock at the start puts the wait for another process, up to 250 ms, before
    // the first row is changed.
    int rc = exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK && pendingClear) {
        // The clear runs first: deleteAll drops older pending entries, so those left were made
        // after it.
        rc = sqlite3_step(eraseAll.stmt);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_reset(eraseAll.stmt);
    }
    for (auto it = pending.begin(); rc == SQLITE_OK && it != pending.end(); ++it)
        rc = it->second ? bindAndStep(upsert.stmt, it->first, &*it->second)
                        : bindAndStep(erase.stmt, it->first, nullptr);
    if (rc == SQLITE_OK) rc = exec("COMMIT");
    if (rc != SQLITE_OK) {
        if (!sqlite3_get_autocommit(db)) exec("ROLLBACK");
        // The text comes from rc, since the ROLLBACK before it may have replaced the connection's
        // last error.
        problem = sqlite3_errstr(rc);
        // A connection that found the file read-only stays so: the next try opens it afresh.
        const int primary = rc & 0xff;
        if (primary == SQLITE_READONLY) closeDb();
        report(primary, std::string("preferences could not be saved: ") + sqlite3_errstr(rc) +
                            "; changes are kept for this run and saving is retried");
        return false;
    }
    ++commits;
    pending.clear();
    pendingClear = false;
    problem.clear();
    if (!reported.empty()) {
        reported.clear();
        Log::info("preferences are being saved again", file.string());
    }
    return true;
}

PreferenceStore::PreferenceStore(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PreferenceStore::~PreferenceStore() = default;

std::unique_ptr<PreferenceStore> PreferenceStore::inMemory() {
    return std::unique_ptr<PreferenceStore>(new PreferenceStore(std::make_unique<Impl>()));
}

// A file that cannot be opened still yields a store, one that works from memory, so the result is
// not null; access() and problem() tell its state.
std::unique_ptr<PreferenceStore> PreferenceStore::openFile(const fs::path& dbFile) {
    auto impl = std::make_unique<Impl>();
    impl->file = dbFile;
    impl->fileBacked = true;
    const std::string where = dbFile.string();

    ValueMap loaded;
    OpenResult r = impl->openWritable(loaded);
    if (r.verdict == Verdict::Damaged) {
        impl->closeDb();
        std::string moveError;
        if (auto moved = moveAside(dbFile, moveError)) {
            Log::error("preferences file is damaged (" + r.reason + "); moved it to " + moved->string() +
                           " and started with fresh preferences",
                       where);
            // The path is free now, so this second attempt normally creates an empty database; if
            // it fails too, the code below handles it like a file that cannot be written.
            r = impl->openWritable(loaded);
        } else {
            Log::error("preferences file is damaged (" + r.reason + ") and could not be moved aside (" +
                           moveError + "); it is left untouched and preferences are not saved in this run",
                       where);
            impl->reported.insert(kNotOpen);
            impl->problem = "the file is damaged";
            impl->readable = false;
            return std::unique_ptr<PreferenceStore>(new PreferenceStore(std::move(impl)));
        }
    }
    if (r.verdict == Verdict::Ok) {
        impl->values = std::move(loaded);
        return std::unique_ptr<PreferenceStore>(new PreferenceStore(std::move(impl)));
    }

    // Not writable: the file stays as it is, and its values are read if they can be.
    impl->closeDb();
    impl->problem = r.reason;
    // The failure is logged right here, so marking it as reported keeps the first failed flush
    // from logging it again.
    impl->reported.insert(kNotOpen);
    OpenResult read = impl->openReadOnly(loaded);
    if (read.verdict == Verdict::Ok) {
        impl->values = std::move(loaded);
        Log::error("preferences can be read but not saved (" + r.reason +
                       "); changes are kept for this run and saving is retried",
                   where);
    } else {
        impl->readable = false;
        Log::error("preferences can be neither read nor saved (" + r.reason +
                       (read.reason != r.reason ? "; reading: " + read.reason : std::string()) +
                       "); the file is left untouched, changes are kept for this run and saving is retried",
                   where);
    }
    return std::unique_ptr<PreferenceStore>(new PreferenceStore(std::move(impl)));
}

// def is returned only for a missing key. A key that holds another type gives zero: after
// setString("a", "5"), getInt("a", 7) returns 0. getFloat and getString follow the same rule with
// 0 and the empty string.
std::int32_t PreferenceStore::getInt(std::string_view key, std::int32_t def) const {
    auto it = m_impl->values.find(key);
    if (it == m_impl->values.end()) return def;
    auto* v = std::get_if<std::int32_t>(&it->second);
    return v ? *v : 0;
}

float PreferenceStore::getFloat(std::string_view key, float def) const {
    auto it = m_impl->values.find(key);
    if (it == m_impl->values.end()) return def;
    auto* v = std::get_if<float>(&it->second);
    return v ? *v : 0.f;
}

std::string PreferenceStore::getString(std::string_view key, std::string_view def) const {
    auto it = m_impl->values.find(key);
    if (it == m_impl->values.end()) return std::string(def);
    auto* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string();
}

bool PreferenceStore::hasKey(std::string_view key) const {
    return m_impl->values.find(key) != m_impl->values.end();
}

namespace {
// With == a NaN differs from itself, so setting the same NaN again would cost a commit each time.
bool sameValue(const PrefValue& a, const PrefValue& b) {
    if (a.index() != b.index()) return false;
    // Bitwise for floats, so that -0 and NaN payloads are saved as given.
    if (auto* fa = std::get_if<float>(&a)) {
        float fb = std::get<float>(b);
        return std::memcmp(fa, &fb, sizeof fb) == 0;
    }
    return a == b;
}
} // namespace

bool PreferenceStore::setInt(std::string_view key, std::int32_t value) {
    return setValue(key, PrefValue(std::in_place_index<0>, value));
}
bool PreferenceStore::setFloat(std::string_view key, float value) {
    return setValue(key, PrefValue(std::in_place_index<1>, value));
}
bool PreferenceStore::setString(std::string_view key, std::string_view value) {
    return setValue(key, PrefValue(std::in_place_index<2>, value));
}

bool PreferenceStore::setValue(std::string_view key, PrefValue value) {
    Impl& d = *m_impl;
    auto it = d.values.find(key);
    // An unchanged value is skipped only when nothing waits and the connection is open. Otherwise
    // the call goes on to change, so setting the same value again also serves as a retry of failed
    // saves.
    if (it != d.values.end() && d.pending.empty() && !d.pendingClear && d.db && sameValue(it->second, value))
        return true;
    if (it == d.values.end())
        it = d.values.emplace(std::string(key), value).first;
    else
        it->second = value;
    return d.change(key, std::move(value));
}

bool PreferenceStore::deleteKey(std::string_view key) {
    Impl& d = *m_impl;
    auto it = d.values.find(key);
    // With nothing pending, deleting an absent key writes nothing, and the result tells whether
    // the store is in memory or has an open connection.
    if (it == d.values.end() && d.pending.empty() && !d.pendingClear) return !d.fileBacked || d.db;
    if (it != d.values.end()) d.values.erase(it);
    return d.change(key, std::nullopt);
}

bool PreferenceStore::deleteAll() {
    Impl& d = *m_impl;
    d.values.clear();
    if (!d.fileBacked) return true;
    // Earlier changes are overtaken by the clear; those made from now on are applied after it.
    d.pending.clear();
    d.pendingClear = true;
    return d.batchDepth > 0 ? d.db != nullptr : d.flush();
}

std::vector<PrefEntry> PreferenceStore::entries() const {
    std::vector<PrefEntry> out;
    out.reserve(m_impl->values.size());
    for (auto& [key, value] : m_impl->values)
        out.push_back({key, value});
    std::sort(out.begin(), out.end(), [](const PrefEntry& a, const PrefEntry& b) { return a.key < b.key; });
    return out;
}

const fs::path& PreferenceStore::file() const {
    return m_impl->file;
}

PrefsAccess PreferenceStore::access() const {
    const Impl& d = *m_impl;
    if (!d.fileBacked) return PrefsAccess::ReadWrite;
    if (!d.readable) return PrefsAccess::None;
    // A failed save sets problem even when the connection stays open, so the answer drops to
    // ReadOnly until a later save succeeds. None lasts until reopen has read the file.
    return d.db && d.problem.empty() ? PrefsAccess::ReadWrite : PrefsAccess::ReadOnly;
}

const std::string& PreferenceStore::problem() const {
    return m_impl->problem;
}

std::uint64_t PreferenceStore::commits() const {
    return m_impl->commits;
}

// Batches nest by counting: leaving an inner one takes the depth from 2 to 1 and writes nothing,
// and the outermost takes it to 0 and flushes. Changes are visible to the getters at once and are
// not undone. The store must outlive this object, which keeps a reference to it.
PrefsTransaction::PrefsTransaction(PreferenceStore& store) : m_store(store) {
    ++m_store.m_impl->batchDepth;
}

PrefsTransaction::~PrefsTransaction() {
    if (--m_store.m_impl->batchDepth == 0) m_store.m_impl->flush();
}

// Process-wide store.
namespace {
// Built on first use, so prefs() works before setPrefs has been called.
std::unique_ptr<PreferenceStore>& currentStore() {
    static std::unique_ptr<PreferenceStore> store = PreferenceStore::inMemory();
    return store;
}
} // namespace

PreferenceStore& prefs() {
    return *currentStore();
}

// Replacing the store destroys the former one, so references from earlier prefs() calls become
// invalid and no transaction on it may still be open. Null brings back an empty in-memory store.
void setPrefs(std::unique_ptr<PreferenceStore> store) {
    currentStore() = store ? std::move(store) : PreferenceStore::inMemory();
}

} // namespace engine
