/*
 * Checks that a quality level chosen through RenderSettings is written to the preferences as a
 * name under "renderQuality", and that a world created afterwards starts from that saved name.
 */
#include <gtest/gtest.h>

#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Light.h"
#include "engine/view/RenderRegistry.h"

using namespace engine;

TEST(RenderQuality, TheChosenLevelIsSavedAndTheNextWorldStartsWithIt) {
    setPrefs(nullptr);
    {
        TestWorld first;
        EXPECT_EQ(renderRegistry(first).quality(), QualityLevel::High); // nothing saved yet
        RenderSettings& s = first.createObject("settings").addComponent<RenderSettings>();
        s.SetQualityLevel(0);
        EXPECT_EQ(s.GetQualityLevel(), 0);
        EXPECT_EQ(prefs().getString("renderQuality"), "Low");
        s.SetQualityLevel(7); // held to the range
        EXPECT_EQ(prefs().getString("renderQuality"), "High");
        s.SetQualityLevel(1);
    }
    TestWorld second;
    EXPECT_EQ(renderRegistry(second).quality(), QualityLevel::Medium);
    // A saved name that matches no level gives High, the same level a world starts with when
    // nothing is saved.
    prefs().setString("renderQuality", "Ultra");
    TestWorld third;
    EXPECT_EQ(renderRegistry(third).quality(), QualityLevel::High);
    setPrefs(nullptr);
}
