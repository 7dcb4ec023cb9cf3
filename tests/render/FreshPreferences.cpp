// Every test of this program starts from a fresh preference store. The store is process-wide and
// a world reads the saved picture quality when it is made, so a test that chose a quality (or any
// setting) would otherwise hand it to every later test in the same process: a shadow test then ran
// at the low level, without shadows, only when the whole program ran at once.
#include <gtest/gtest.h>

#include "engine/prefs/PreferenceStore.h"

namespace {

struct FreshPreferences : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { engine::setPrefs(nullptr); }
    void OnTestEnd(const ::testing::TestInfo&) override { engine::setPrefs(nullptr); }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPreferences);
    return true;
}();

} // namespace
