// A healthy store that cannot be opened or written is never moved or changed: its values are read
// when they can be, the failure is reported, and saving is retried until it works.
#include "PrefsTestSupport.h"

#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace engine;
using namespace prefs_test;

namespace {

// The store is closed on return, so the bytes that tests read afterwards are those of a finished
// file.
void makeStore(const fs::path& db) {
    auto s = PreferenceStore::openFile(db);
    s->setInt("TotalCoins", 900);
    s->setString("_Equiped", "Shotgun");
}

// Any name containing the marker counts, so a journal moved on its own would be noticed too.
bool movedAside(const fs::path& dir) {
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".damaged-") != std::string::npos) return true;
    return false;
}

} // namespace

TEST(UnwritablePreferences, AFolderInTheJournalsPlaceIsReadAndRetried) {
    ScratchDir dir;
    makeStore(dir.db());
    const std::string before = readFile(dir.db());
    const fs::path wal = dir.db().string() + "-wal";
    // SQLite keeps its write-ahead log under this name, and a folder there cannot be opened as a
    // file. Unlike permissions, this also stops the superuser.
    fs::create_directory(wal);
    {
        LogCapture log;
        auto store = PreferenceStore::openFile(dir.db());
        EXPECT_EQ(store->access(), PrefsAccess::ReadOnly);
        EXPECT_EQ(store->getInt("TotalCoins"), 900); // the progress is there, not a first launch
        EXPECT_TRUE(log.contains(LogLevel::Error, "can be read but not saved"));
        EXPECT_FALSE(store->setInt("TotalXP", 40));
        EXPECT_FALSE(store->deleteKey("_Equiped"));
        // The refused write and delete live in memory only, so the file must still match byte for
        // byte.
        EXPECT_EQ(readFile(dir.db()), before);
        EXPECT_FALSE(movedAside(dir.path()));
        // Once the folder is gone the next write saves everything kept meanwhile.
        fs::remove(wal);
        // One successful call also saves what was held back: after reopening, TotalXP is 40 and
        // _Equiped is gone.
        EXPECT_TRUE(store->setInt("TotalCoins", 901));
        EXPECT_EQ(store->access(), PrefsAccess::ReadWrite);
        EXPECT_TRUE(log.contains(LogLevel::Info, "saved again"));
    }
    auto store = PreferenceStore::openFile(dir.db());
    EXPECT_EQ(store->getInt("TotalCoins"), 901);
    EXPECT_EQ(store->getInt("TotalXP"), 40);
    EXPECT_FALSE(store->hasKey("_Equiped"));
}

TEST(UnwritablePreferences, SomethingElseInTheFilesPlaceIsLeftAlone) {
    ScratchDir dir;
    // The database path itself becomes a folder, so there is nothing to read and access is None,
    // not ReadOnly.
    fs::create_directories(dir.db());
    writeFile(dir.db() / "inside", "kept");
    LogCapture log;
    auto store = PreferenceStore::openFile(dir.db());
    EXPECT_EQ(store->access(), PrefsAccess::None);
    EXPECT_TRUE(log.contains(LogLevel::Error, "can be neither read nor saved"));
    // Although the store has no file to use, a refused write still sets the value for later reads.
    EXPECT_FALSE(store->setInt("TotalCoins", 150));
    EXPECT_EQ(store->getInt("TotalCoins"), 150); // kept for the run
    EXPECT_EQ(readFile(dir.db() / "inside"), "kept");
    EXPECT_FALSE(movedAside(dir.path()));
}

// A read-only folder and file. Permissions do not bind the superuser, so then the check runs in a
// child that has given up its rights (the scratch folder is not its own, so it may only read).
TEST(UnwritablePreferences, AReadOnlyFolderIsReadAndNeverChanged) {
    ScratchDir dir;
    makeStore(dir.db());
    const std::string before = readFile(dir.db());
    const bool root = ::geteuid() == 0;
    // An ordinary user takes away its own write permission. The superuser instead opens the folder
    // and file for reading by others, since the child will run as another user.
    if (!root) {
        fs::permissions(dir.db(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // The folder loses its write permission too, so no journal can be created beside the
        // database.
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    } else {
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(dir.db().c_str(), 0644);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root) {
            // The group must be changed first, because after setuid the process no longer has the
            // right to change it. Exit status 100 marks a failed switch and cannot be mistaken for
            // a count of the six checks below.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(100);
        }
        int failures = 0;
        auto check = [&](bool ok) { failures += !ok; };
        {
            LogCapture log;
            auto store = PreferenceStore::openFile(dir.db());
            check(store->access() == PrefsAccess::ReadOnly);
            check(store->getInt("TotalCoins") == 900);
            check(store->getString("_Equiped") == "Shotgun");
            check(!store->setInt("TotalCoins", 1000));
            // The refused value is still what the running game reads, although the file keeps 900.
            check(store->getInt("TotalCoins") == 1000);
            check(log.contains(LogLevel::Error, "can be read but not saved"));
        }
        // Skips destructors, so the child leaves the parent's scratch folder alone. The store was
        // already closed by the block above.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Write permission comes back before the remaining checks, so that the folder can be removed
    // even if one of them ends the test.
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(dir.db(), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "no unprivileged user to run as";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the child";
    EXPECT_EQ(readFile(dir.db()), before);
    EXPECT_FALSE(movedAside(dir.path()));
    // Merely reading the store must not leave journal files beside it.
    for (const char* sibling : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(dir.db().string() + sibling)) << sibling;
}

TEST(PreferenceTransactions, WritesInOneAreSavedTogether) {
    ScratchDir dir;
    auto store = PreferenceStore::openFile(dir.db());
    // Counted from here, so commits made while opening the store do not matter.
    const auto before = store->commits();
    {
        PrefsTransaction outer(*store);
        for (int i = 0; i < 20; ++i)
            store->setInt("item" + std::to_string(i), i);
        {
            // Ending this inner transaction must not commit by itself; its two changes wait for
            // the outer one.
            PrefsTransaction inner(*store);
            store->setString("_Equiped", "SMG");
            store->deleteKey("item3");
        }
        EXPECT_EQ(store->commits(), before); // nothing on disk until the outermost ends
        EXPECT_EQ(store->getString("_Equiped"), "SMG");
    }
    // Twenty integers, one string and one delete make 22 changes, all saved by a single commit.
    EXPECT_EQ(store->commits(), before + 1);
    store.reset();
    store = PreferenceStore::openFile(dir.db());
    EXPECT_EQ(store->getInt("item19"), 19);
    EXPECT_FALSE(store->hasKey("item3"));
    EXPECT_EQ(store->getString("_Equiped"), "SMG");
}

TEST(SaveFolders, ASecondHolderIsRefusedUntilTheFirstLets) {
    ScratchDir dir;
    std::string error;
    // The lock lasts as long as the returned object, so it must stay alive while the child tries.
    auto first = SaveFolderLock::acquire(dir.path(), error);
    ASSERT_TRUE(first) << error;
    // Another process: its own open file description, so the lock is not shared with this one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string why;
        auto second = SaveFolderLock::acquire(dir.path(), why);
        // The child must be refused with a message that names its parent, the process holding the
        // lock.
        bool refused = !second && why.find("in use by another process (process " +
                                           std::to_string(::getppid())) != std::string::npos;
        // Leaving through _exit keeps the child from destroying its inherited copies of the first
        // lock and the scratch folder.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Destroying the holder frees the folder, so the same process can take it again at once.
    first.reset();
    EXPECT_TRUE(SaveFolderLock::acquire(dir.path(), error));
}
