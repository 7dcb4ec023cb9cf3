/*
 * Checks that what is written to a preference store reads back with the same kind and value, in
 * memory and after the file is reopened. A shared list of edge values is written and then read
 * through all three getters, so wrong-kind reads are covered along with right ones. Further tests
 * cover kind changes, deletes and entry order, the process-wide store, and the choice of the data
 * folder. The last two change state that belongs to the whole process, and put back the store and
 * folder settings when they finish.
 */
#include "PrefsTestSupport.h"

#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace engine;
using prefs_test::ScratchDir;

namespace {

// Compares the bytes because == will not do here: a NaN is unequal to itself, and -0 equals 0
// although the sign must survive.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every value kind at its awkward edges; keys include SQL text to show that keys are bound.
struct Written {
    std::string key;
    PrefValue value;
};
// The keys must stay distinct, since the reopened store is expected to hold as many entries as
// this list. The string with a NUL inside is given its length of 3, or it would end after the
// first letter.
const std::vector<Written>& edgeValues() {
    static const std::vector<Written> values = {
        {"int.max", std::int32_t(std::numeric_limits<std::int32_t>::max())},
        {"int.min", std::int32_t(std::numeric_limits<std::int32_t>::min())},
        {"int.zero", std::int32_t(0)},
        {"float.negzero", -0.f},
        {"float.inf", std::numeric_limits<float>::infinity()},
        {"float.nan", std::numeric_limits<float>::quiet_NaN()},
        {"float.tiny", std::numeric_limits<float>::denorm_min()},
        {"float.third", 1.f / 3.f},
        {"string.empty", std::string()},
        {"string.nul", std::string("a\0b", 3)},
        {"string.utf8", std::string("caf\xc3\xa9 \xe2\x9c\x93")},
        {"", std::string("empty key")},
        {"'); DROP TABLE prefs; --", std::int32_t(7)},
        {std::string(2000, 'k'), std::string(100000, 'v')},
    };
    return values;
}

void write(PreferenceStore& s, const Written& w) {
    if (auto* i = std::get_if<std::int32_t>(&w.value))
        EXPECT_TRUE(s.setInt(w.key, *i));
    else if (auto* f = std::get_if<float>(&w.value))
        EXPECT_TRUE(s.setFloat(w.key, *f));
    else
        EXPECT_TRUE(s.setString(w.key, std::get<std::string>(w.value)));
}

// Reads the key with all three getters: its own kind gives the value, the others neutral values
// (never the caller's default, since the key exists).
void expectReads(const PreferenceStore& s, const Written& w) {
    // Cut to 30 characters because one key is 2000 long.
    SCOPED_TRACE("key " + w.key.substr(0, 30));
    EXPECT_TRUE(s.hasKey(w.key));
    // The index follows the order of types in PrefValue: 0 is the integer, 1 the float, 2 the
    // string.
    const std::size_t kind = w.value.index();
    // For int.max this gives the stored number, while the float getter gives 0 and not 9.5, and
    // the string getter gives an empty string and not "dflt".
    EXPECT_EQ(s.getInt(w.key, 99), kind == 0 ? std::get<0>(w.value) : 0);
    if (kind == 1)
        EXPECT_TRUE(sameBits(s.getFloat(w.key, 9.5f), std::get<1>(w.value)));
    else
        EXPECT_TRUE(sameBits(s.getFloat(w.key, 9.5f), 0.f));
    EXPECT_EQ(s.getString(w.key, "dflt"), kind == 2 ? std::get<2>(w.value) : std::string());
}

} // namespace

TEST(PreferenceStore, KindsNeutralValuesAndReopen) {
    ScratchDir dir;
    auto memory = PreferenceStore::inMemory();
    auto file = PreferenceStore::openFile(dir.db());
    // Both stores go through the same steps, so the in-memory one is held to the same behaviour as
    // the file.
    for (auto* s : {memory.get(), file.get()}) {
        EXPECT_FALSE(s->hasKey("absent"));
        EXPECT_EQ(s->getInt("absent"), 0);
        EXPECT_EQ(s->getFloat("absent"), 0.f);
        EXPECT_EQ(s->getString("absent"), "");
        EXPECT_EQ(s->getInt("absent", 150), 150);
        EXPECT_EQ(s->getFloat("absent", 2.5f), 2.5f);
        EXPECT_EQ(s->getString("absent", "NON"), "NON");
        for (auto& w : edgeValues())
            write(*s, w);
        // Reading starts only after all writes are done, so a write that disturbed another key's
        // value would show.
        for (auto& w : edgeValues())
            expectReads(*s, w);
    }
    file.reset();

    LogCapture log;
    auto reopened = PreferenceStore::openFile(dir.db());
    for (auto& w : edgeValues())
        expectReads(*reopened, w);
    // Equal sizes also show that asking for absent keys, with or without a default, stored
    // nothing.
    EXPECT_EQ(reopened->entries().size(), edgeValues().size());
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST(PreferenceStore, KindChangesDeletesAndEntriesSurviveReopen) {
    ScratchDir dir;
    {
        auto s = PreferenceStore::openFile(dir.db());
        EXPECT_TRUE(s->setInt("Sensitivity", 3));
        EXPECT_TRUE(s->setFloat("Sensitivity", 2.25f)); // the stored kind follows the last write
        EXPECT_TRUE(s->setString("MissionN1", "x"));
        EXPECT_TRUE(s->setInt("MissionN1", 4));
        EXPECT_TRUE(s->setInt("MissionN1", 4)); // unchanged value
        EXPECT_TRUE(s->setString("gone", "soon"));
        EXPECT_TRUE(s->deleteKey("gone"));
        // Deleting a key that does not exist counts as success.
        EXPECT_TRUE(s->deleteKey("never there"));
        EXPECT_TRUE(s->setString("_Equiped", "Assault Rifle"));
        EXPECT_EQ(s->getInt("Sensitivity"), 0);
        EXPECT_EQ(s->getFloat("Sensitivity"), 2.25f);
    }
    auto s = PreferenceStore::openFile(dir.db());
    auto entries = s->entries();
    ASSERT_EQ(entries.size(), 3u);
    // Entries come in byte order of their keys: M is 0x4D, S is 0x53 and the underscore is 0x5F,
    // so _Equiped is last.
    EXPECT_EQ(entries[0].key, "MissionN1");
    EXPECT_EQ(entries[0].value, PrefValue(std::int32_t(4)));
    EXPECT_EQ(entries[1].key, "Sensitivity");
    EXPECT_EQ(entries[1].value, PrefValue(2.25f));
    EXPECT_EQ(entries[2].key, "_Equiped");
    EXPECT_EQ(entries[2].value, PrefValue(std::string("Assault Rifle")));
    EXPECT_FALSE(s->hasKey("gone"));

    EXPECT_TRUE(s->deleteAll());
    EXPECT_TRUE(s->entries().empty());
    // The store must stay usable after being cleared, and only this later key may be there on
    // reopening.
    EXPECT_TRUE(s->setInt("after", 1));
    s.reset();
    s = PreferenceStore::openFile(dir.db());
    ASSERT_EQ(s->entries().size(), 1u);
    EXPECT_EQ(s->getInt("after"), 1);
}

TEST(PreferenceStore, ProcessWideStoreIsInMemoryUntilInstalled) {
    ScratchDir dir;
    // Passing null drops whatever store an earlier test installed, so this one starts from an
    // empty one in memory.
    setPrefs(nullptr);
    EXPECT_TRUE(prefs().file().empty());
    prefs().setInt("TotalCoins", 150);
    EXPECT_EQ(prefs().getInt("TotalCoins"), 150);

    setPrefs(PreferenceStore::openFile(dir.db()));
    EXPECT_EQ(prefs().file(), dir.db());
    // Values set before a file store is installed are not carried over into it.
    EXPECT_FALSE(prefs().hasKey("TotalCoins"));
    EXPECT_TRUE(prefs().setInt("TotalCoins", 20));

    setPrefs(nullptr);
    EXPECT_TRUE(prefs().file().empty());
    // Going back to null gives an empty store again: neither the 150 from the first one nor the 20
    // from the file shows through.
    EXPECT_FALSE(prefs().hasKey("TotalCoins"));
    EXPECT_EQ(PreferenceStore::openFile(dir.db())->getInt("TotalCoins"), 20);
}

TEST(PersistentDataFolder, GivenFolderElseUserDataFolder) {
    ScratchDir dir;
    setPersistentDataFolder(dir.path() / "saves" / "slot");
    EXPECT_EQ(persistentDataFolder(), dir.path() / "saves" / "slot");
    // Both missing levels, saves and slot, must have been created by now.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "saves" / "slot"));
    EXPECT_EQ(preferencesFile(), dir.path() / "saves" / "slot" / "prefs.db");

    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    // An empty path withdraws the given folder, so the user data folder, here redirected into the
    // scratch folder, applies.
    setPersistentDataFolder({});
    // The folder is named after the program, which names itself.
    setApplicationIdentity("an-org", "a-game");
    const auto expected = dir.path() / "xdg" / "an-org" / "a-game";
    EXPECT_EQ(persistentDataFolder(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(preferencesFile(), expected / "prefs.db");
    // A variable that was unset must be removed again, as setting it to an empty string would not
    // be the same.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    setPersistentDataFolder({});
}
