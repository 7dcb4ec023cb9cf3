/*
 * Opens the preference store on files in a bad state, or under conditions that make saving fail,
 * and checks what is kept, moved and logged. The damage cases run through one table-driven test:
 * each builds a bad file, and opening it must rename it with its journals and start an empty
 * store. The write-failure tests instead block a healthy location and expect values to stay
 * readable in memory, with one error logged. Where the obstacle is then lifted, the next
 * successful write must also save what was held back, which a reopened store confirms.
 */
#include "PrefsTestSupport.h"

#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace engine;
using namespace prefs_test;

namespace {

// A real store file with enough keys to span several pages.
void makeRealStore(const fs::path& file, int keys = 300) {
    // The store is closed when this function returns, so callers may cut, overwrite or query the
    // file straight away.
    auto s = PreferenceStore::openFile(file);
    // Values are 40 to 69 bytes long. The default 300 keys give about 16 KB of values alone, so
    // cutting the file to 8192 bytes really loses data.
    for (int i = 0; i < keys; ++i)
        s->setString("key" + std::to_string(i), std::string(40 + i % 30, 'v'));
    // This is the row that the SQL damage cases alter, so it exists whatever the number of keys.
    s->setInt("TotalCoins", 150);
}

// Finds the renamed databases. The pattern must match the whole name, so a journal moved along
// with its database, which ends in a suffix such as -wal, is not counted as another copy.
std::vector<fs::path> movedAside(const fs::path& dir) {
    static const std::regex name(R"(prefs\.db\.damaged-\d{8}-\d{6}(-\d+)?)");
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (std::regex_match(e.path().filename().string(), name)) out.push_back(e.path());
    // Directory iteration has no defined order.
    std::sort(out.begin(), out.end());
    return out;
}

struct DamageCase {
    const char* name;
    std::function<void(const fs::path& db)> make;
    std::vector<std::string> siblings = {}; // suffixes of journal files made next to the database
};

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string garbage(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top 8 bits, because the low bits of such a generator repeat after short
        // periods.
        c = char(x >> 24);
    }
    return bytes;
}

// The cases go from files that are no database, through cut or overwritten ones, to valid SQLite
// files with the wrong tables, layout version or values.
const std::vector<DamageCase>& damageCases() {
    static const std::vector<DamageCase> cases = {
        {"garbage bytes", [](const fs::path& db) { writeFile(db, garbage(8192)); }},
        {"short text", [](const fs::path& db) { writeFile(db, "this is not a database\n"); }},
        {"garbage with journals",
         [](const fs::path& db) { writeFile(db, garbage(5000)); },
         {"-wal", "-shm", "-journal"}},
        {"truncated mid-page",
         [](const fs::path& db) {
             makeRealStore(db);
             // With 4096-byte pages, half the file is a multiple of 2048, so the cut falls 1000 or
             // 3048 bytes into a page and never on a boundary.
             fs::resize_file(db, fs::file_size(db) / 2 + 1000);
         }},
        {"truncated at a page",
         [](const fs::path& db) {
             makeRealStore(db);
             // Leaves exactly two 4096-byte pages, so the header is whole and only the later pages
             // are gone.
             fs::resize_file(db, 4096 * 2);
         }},
        {"truncated header",
         [](const fs::path& db) {
             makeRealStore(db);
             // An SQLite header takes 100 bytes, so this cut falls inside it.
             fs::resize_file(db, 60);
         }},
        {"overwritten page",
         [](const fs::path& db) {
             makeRealStore(db);
             std::string bytes = readFile(db);
             // Spoils the first 64 bytes after offset 4096 and leaves everything before them,
             // header included, as it was.
             for (std::size_t i = 4096; i < 4096 + 64 && i < bytes.size(); ++i)
                 bytes[i] = char(0xA5);
             writeFile(db, bytes);
         }},
        {"wrong table",
         [](const fs::path& db) {
             rawSql(db, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('a', 3);");
         }},
        {"wrong columns",
         [](const fs::path& db) {
             // The table has the expected name but not the key, value and kind columns that the
             // cases below rely on.
             rawSql(db, "CREATE TABLE prefs(k TEXT PRIMARY KEY, v); PRAGMA user_version = 1;"
                        "INSERT INTO prefs VALUES('TotalCoins', 9);");
         }},
        {"other layout version",
         [](const fs::path& db) {
             makeRealStore(db, 3);
             rawSql(db, "PRAGMA user_version = 7;");
         }},
        {"bad kind",
         [](const fs::path& db) {
             makeRealStore(db, 3);
             rawSql(db, "UPDATE prefs SET kind = 5 WHERE key = 'TotalCoins';");
         }},
        {"value of another kind",
         [](const fs::path& db) {
             makeRealStore(db, 3);
             // Only the value changes: the row's kind still says integer while the value is now
             // text.
             rawSql(db, "UPDATE prefs SET value = 'lots' WHERE key = 'TotalCoins';");
         }},
        {"int out of range",
         [](const fs::path& db) {
             makeRealStore(db, 3);
             // The number is 2 to the 40th, which fits SQLite's 64-bit integers but not the
             // store's 32-bit ones.
             rawSql(db, "UPDATE prefs SET value = 1099511627776 WHERE key = 'TotalCoins';");
         }},
        {"key not text",
         [](const fs::path& db) {
             makeRealStore(db, 3);
             // X'00FF' is a blob literal, so this key is stored as a blob and not as text.
             rawSql(db, "INSERT INTO prefs VALUES(X'00FF', 0, 1);");
         }},
    };
    return cases;
}

std::string snapshot(const fs::path& p) {
    return fs::is_directory(p) ? "dir:" + readFile(p / "inside") : readFile(p);
}

} // namespace

TEST(DamagedPreferences, MovedAsideReportedAndFreshStoreWorks) {
    for (auto& c : damageCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.make(dir.db());
        for (auto& s : c.siblings)
            writeFile(fs::path(dir.db().string() + s), "journal " + s);
        // Taken before the store is opened, since opening renames the file.
        const std::string before = snapshot(dir.db());

        LogCapture log;
        auto store = PreferenceStore::openFile(dir.db());
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->entries().empty());

        auto moved = movedAside(dir.path());
        // Must be fatal, because moved[0] is read below.
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(snapshot(moved[0]), before);
        for (auto& s : c.siblings) {
            // The fresh store may have journals of its own, but never the old ones.
            EXPECT_NE(readFile(dir.db().string() + s), "journal " + s);
            // Journals keep their suffix after the database's new name, so the copy and its
            // journals still belong together.
            EXPECT_EQ(readFile(moved[0].string() + s), "journal " + s);
        }
        ASSERT_EQ(log.count(LogLevel::Error), 1);
        EXPECT_TRUE(log.contains(LogLevel::Error, "damaged"));
        EXPECT_TRUE(log.contains(LogLevel::Error, moved[0].string()));

        EXPECT_TRUE(store->setInt("TotalCoins", 150));
        // Closing first makes the next read come from the file. The log is cleared so that the
        // error from the first opening is not counted again.
        store.reset();
        log.clear();
        store = PreferenceStore::openFile(dir.db());
        EXPECT_EQ(store->getInt("TotalCoins"), 150);
        EXPECT_EQ(log.count(LogLevel::Error), 0);
        EXPECT_EQ(movedAside(dir.path()).size(), 1u);
    }
}

TEST(DamagedPreferences, RepeatedDamageKeepsEveryCopy) {
    ScratchDir dir;
    for (int i = 0; i < 3; ++i) {
        writeFile(dir.db(), "broken " + std::to_string(i));
        // The returned store is destroyed at once, so the file is closed before the next round
        // writes to the same path.
        PreferenceStore::openFile(dir.db());
    }
    auto moved = movedAside(dir.path());
    ASSERT_EQ(moved.size(), 3u);
    std::set<std::string> contents;
    for (auto& m : moved)
        contents.insert(readFile(m));
    // Three rounds can pass within one second, so each copy needs a name of its own. Comparing
    // contents would reveal a copy that had replaced another.
    EXPECT_EQ(contents, (std::set<std::string>{"broken 0", "broken 1", "broken 2"}));
}

// SQLite takes a file of zero bytes for an empty database, so nothing is moved and nothing is
// logged.
TEST(DamagedPreferences, EmptyFileIsAFreshStore) {
    ScratchDir dir;
    writeFile(dir.db(), "");
    LogCapture log;
    auto store = PreferenceStore::openFile(dir.db());
    EXPECT_TRUE(store->setInt("a", 1));
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    EXPECT_TRUE(movedAside(dir.path()).empty());
}

// A healthy file that another process holds is not damage: it stays where it is.
TEST(DamagedPreferences, FileHeldByAnotherProcessIsLeftAlone) {
    ScratchDir dir;
    makeRealStore(dir.db(), 3);
    // The other holder is played by a second connection, which keeps its exclusive lock until it
    // is closed below.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.db().string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM prefs;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        LogCapture log;
        auto store = PreferenceStore::openFile(dir.db());
        EXPECT_EQ(log.count(LogLevel::Error), 1);
        EXPECT_TRUE(log.contains(LogLevel::Error, "can be read but not saved"));
        EXPECT_EQ(store->getInt("TotalCoins"), 150); // read without its lock
        EXPECT_EQ(store->access(), PrefsAccess::ReadOnly);
        EXPECT_FALSE(store->setInt("TotalCoins", 1));
    }
    // The store is already destroyed here, so its refused value of 1 cannot be saved once the lock
    // goes, and 150 must still be in the file.
    sqlite3_close(other);
    EXPECT_TRUE(movedAside(dir.path()).empty());
    EXPECT_EQ(PreferenceStore::openFile(dir.db())->getInt("TotalCoins"), 150);
}

// Writes that fail at run time keep the value in memory, say so once per kind of failure and
// are saved with the next write that succeeds.
TEST(PreferenceWriteFailures, LockedFileKeepsValuesAndCatchesUp) {
    ScratchDir dir;
    auto store = PreferenceStore::openFile(dir.db());
    ASSERT_TRUE(store->setInt("TotalCoins", 150));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.db().string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    LogCapture log;
    EXPECT_FALSE(store->setInt("TotalCoins", 40));
    EXPECT_FALSE(store->setString("_Equiped", "Sniper Rifle"));
    // A failed delete still takes effect in memory: the call returns false, yet the key is gone
    // for later reads.
    EXPECT_FALSE(store->deleteKey("TotalCoins"));
    EXPECT_FALSE(store->hasKey("TotalCoins"));
    EXPECT_EQ(store->getString("_Equiped"), "Sniper Rifle");
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains(LogLevel::Error, "could not be saved"));

    // The transaction changed nothing, so committing it only releases the lock.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // This write brings the earlier ones with it: the deletion of TotalCoins and the new _Equiped
    // are checked after reopening.
    EXPECT_TRUE(store->setInt("TotalXP", 5));
    EXPECT_TRUE(log.contains(LogLevel::Info, "saved again"));
    store.reset();

    store = PreferenceStore::openFile(dir.db());
    EXPECT_FALSE(store->hasKey("TotalCoins"));
    EXPECT_EQ(store->getString("_Equiped"), "Sniper Rifle");
    EXPECT_EQ(store->getInt("TotalXP"), 5);
}

// A full disk, made with a file-size limit in a child process so the limit touches nothing else.
TEST(PreferenceWriteFailures, FullDiskKeepsValuesAndCatchesUp) {
    ScratchDir dir;
    // The store is closed again before the fork, since an SQLite connection must not be carried
    // into a child process.
    makeRealStore(dir.db(), 5);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process. When it is ignored, a write beyond the limit
        // fails with an error that the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        int failures = 0;
        // Failed expectations in the child would not reach the parent, so failures are counted and
        // handed over as the exit status.
        auto check = [&](bool ok) { failures += !ok; };
        {
            LogCapture log;
            auto store = PreferenceStore::openFile(dir.db());
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            rlimit tight = limit;
            // Only the soft limit is lowered, because an ordinary process may raise that again up
            // to the hard limit, as is done below.
            tight.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &tight);
            check(!store->setInt("TotalCoins", 400));
            check(!store->setString("big", std::string(20000, 'x')));
            check(store->getInt("TotalCoins") == 400);
            check(log.count(LogLevel::Error) == 1);
            setrlimit(RLIMIT_FSIZE, &limit);
            check(store->setInt("TotalXP", 9));
            check(log.contains(LogLevel::Info, "saved again"));
        }
        // Leaves without running destructors, so the child does not delete the scratch folder that
        // the parent still needs. The block above has already closed the store.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the child";

    auto store = PreferenceStore::openFile(dir.db());
    EXPECT_EQ(store->getInt("TotalCoins"), 400);
    EXPECT_EQ(store->getString("big").size(), 20000u);
    EXPECT_EQ(store->getInt("TotalXP"), 9);
}

TEST(PreferenceWriteFailures, UnopenableLocationKeepsValuesInMemory) {
    ScratchDir dir;
    writeFile(dir.path() / "file", "not a folder");
    LogCapture log;
    // The parent of this path is a regular file, so no database can be created there whatever the
    // permissions are.
    auto store = PreferenceStore::openFile(dir.path() / "file" / "prefs.db");
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_FALSE(store->setInt("TotalCoins", 150));
    EXPECT_FALSE(store->setInt("TotalXP", 1));
    EXPECT_EQ(store->getInt("TotalCoins"), 150);
    // The failed opening has already been reported, so the two failed writes add no error of their
    // own.
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_EQ(readFile(dir.path() / "file"), "not a folder");
}
