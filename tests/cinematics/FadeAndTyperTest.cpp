// Screen fades frame by frame at 60 fps, and the objective typer's timing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/cinematics/FadeInOutUI.h"
#include "game/cinematics/ObjectiveTextTyper.h"

using namespace engine;
using namespace game;

namespace {

struct Fades : ::testing::Test {
    TestWorld world; // 60 fps
    Image* panel = nullptr;
    FadeInOutUI* fader = nullptr;

    void SetUp() override {
        world.makeCurrent();
        SceneObject& p = world.createObject("FadePanel");
        panel = &p.addComponent<Image>();
        panel->color = Color{0.2f, 0.1f, 0.05f, 0.5f};
        SceneObject& o = world.createObject("Fader");
        o.setActive(false);
        fader = &o.addComponent<FadeInOutUI>();
        fader->fadePanel = panel;
        o.setActive(true);
        world.step(); // a frame of 1/60 s behind us, as in play
    }
    float alpha() const { return panel->color.a; }
};

} // namespace

TEST_F(Fades, CreationHidesThePanelAndTheFaderIsTheInstance) {
    EXPECT_FALSE(panel->object().activeSelf());
    EXPECT_EQ(FadeInOutUI::Instance(), fader);
    world.destroy(fader->object());
    world.step();
    EXPECT_EQ(FadeInOutUI::Instance(), nullptr);
}

TEST_F(Fades, FadeInRisesOneFrameTimeAtATimeAndJumpsToOneAboveNineTenths) {
    fader->FadeInImage(1);
    EXPECT_TRUE(panel->object().activeSelf());
    EXPECT_NEAR(alpha(), 1.0f / 60, 1e-6);
    int frames = 0;
    float last = alpha();
    while (alpha() < 1 && frames < 100) {
        world.step();
        ++frames;
        if (alpha() < 1) {
            EXPECT_NEAR(alpha() - last, 1.0f / 60, 1e-4);
        }
        last = alpha();
    }
    // The 55th increment passes 0.9 (about 0.9 s): the panel is covered then, not at 1 s.
    EXPECT_EQ(frames + 1, 55);
    EXPECT_GT(54.0f / 60, 0.9f - 1e-4f);
    world.step(30);
    EXPECT_EQ(alpha(), 1.0f);
    // Only the alpha is driven.
    EXPECT_FLOAT_EQ(panel->color.r, 0.2f);
    EXPECT_FLOAT_EQ(panel->color.g, 0.1f);
    EXPECT_FLOAT_EQ(panel->color.b, 0.05f);
}

TEST_F(Fades, TheNewestRequestWinsAndAFadeOutStartsFromCovered) {
    fader->FadeInImage(1);
    world.step(20);
    ASSERT_LT(alpha(), 0.5f);
    fader->FadeOutImage(1);
    EXPECT_NEAR(alpha(), 1 - 1.0f / 60, 1e-5); // from 1, not from the partial alpha
    world.step();
    EXPECT_NEAR(alpha(), 1 - 2.0f / 60, 1e-5); // the fade in no longer pushes it up
    world.step(70);
    EXPECT_LE(alpha(), 0.05f);
    EXPECT_TRUE(panel->object().activeSelf()); // uncovered, not hidden
}

TEST_F(Fades, FadesShorterThanAFrameJumpAndZeroLengthsAreInstant) {
    for (float length : {0.001f, 0.0f, -1.0f}) {
        SCOPED_TRACE(length);
        fader->FadeInImage(length);
        EXPECT_EQ(alpha(), 1.0f);
        fader->FadeOutImage(length);
        EXPECT_EQ(alpha(), 0.0f);
    }
    world.time().setTimeScale(0); // a frame time of 0 with a length of 0 is no NaN either
    world.step();
    fader->FadeInImage(0);
    EXPECT_EQ(alpha(), 1.0f);
}

TEST_F(Fades, FadeInOutCoversThenUncoversAndHoldsWhilePaused) {
    fader->CallFadeInOut();
    world.runFor(0.95f);
    EXPECT_EQ(alpha(), 1.0f); // covered before the fade out starts at 1 s
    world.runFor(0.3f);
    EXPECT_LT(alpha(), 1.0f);
    EXPECT_GT(alpha(), 0.5f);
    world.time().setTimeScale(0);
    float held = alpha();
    world.step(60);
    EXPECT_EQ(alpha(), held);
    world.time().setTimeScale(1);
    world.runFor(1.0f);
    EXPECT_LE(alpha(), 0.05f);
}

TEST_F(Fades, AFaderWithoutAPanelWarnsAndSkips) {
    fader->fadePanel = nullptr;
    LogCapture log;
    fader->FadeInImage(1);
    fader->CallFadeInOut();
    fader->DisplayPanel(true);
    world.step(5);
    EXPECT_EQ(log.count(LogLevel::Warning), 2);
    EXPECT_FALSE(panel->object().activeSelf());
}

// ------------------------------------------------------------------ objective typer

namespace {

struct Typer : ::testing::Test {
    TestWorld world;
    SceneObject* ok = nullptr;
    void SetUp() override {
        world.makeCurrent();
        ok = &world.createObject("OkButton");
    }
    ObjectiveTextTyper& typer(const std::string& text, float letterSpeed = 0.05f) {
        SceneObject& o = world.createObject("Objective");
        o.setActive(false);
        o.addComponent<Text>().text = text;
        auto& t = o.addComponent<ObjectiveTextTyper>();
        t.okBtn = ok;
        t.letterSpeed = letterSpeed;
        o.setActive(true);
        return t;
    }
    static std::string label(const ObjectiveTextTyper& t) { return t.object().getComponent<Text>()->text; }
};

} // namespace

TEST_F(Typer, FortyCharactersTakeTwoSecondsAndTheOkButtonFollowsTheLast) {
    const std::string text = "SECURE THE FUEL DEPOT BEFORE THE CONVOY."; // 40 characters
    ASSERT_EQ(text.size(), 40u);
    ObjectiveTextTyper& t = typer(text);
    world.step(); // first run: the OK button hides, typing begins
    EXPECT_FALSE(ok->activeSelf());
    EXPECT_EQ(label(t), "S");
    EXPECT_EQ(ObjectiveTextTyper::instance(), &t);
    world.runFor(1.0f);
    EXPECT_NEAR(double(label(t).size()), 21.0, 1.0);
    EXPECT_FALSE(ok->activeSelf());
    while (label(t) != text)
        world.step();
    EXPECT_FALSE(ok->activeSelf()); // shown once the wait after the last letter is over
    world.runFor(0.06f);
    EXPECT_TRUE(ok->activeSelf());
    EXPECT_NEAR(world.time().time(), 2.0 + 1.0 / 60, 0.05);
}

TEST_F(Typer, AnEmptyLabelShowsTheOkButtonAtOnce) {
    typer("");
    world.step();
    EXPECT_TRUE(ok->activeSelf());
}

TEST_F(Typer, APausedGamePausesTheTyping) {
    ObjectiveTextTyper& t = typer("ABCDEFGH");
    world.step(4);
    std::string before = label(t);
    world.time().setTimeScale(0);
    world.step(120);
    EXPECT_EQ(label(t), before);
    world.time().setTimeScale(1);
    world.runFor(1.0f);
    EXPECT_EQ(label(t), "ABCDEFGH");
}

TEST_F(Typer, ANewRequestRestartsCleanlyAndLettersAreNeverSplit) {
    ObjectiveTextTyper& t = typer("FIRST OBJECTIVE TEXT");
    world.step(6);
    SceneObject& other = world.createObject("Other");
    Text& second = other.addComponent<Text>();
    second.text = "ÉTÉ À L'EST";
    t.TextTyper(&second);
    EXPECT_EQ(second.text, "É"); // a two-byte letter arrives whole
    std::string firstLeft = label(t);
    world.runFor(1.0f);
    EXPECT_EQ(second.text, "ÉTÉ À L'EST"); // not interleaved with the first text
    EXPECT_EQ(label(t), firstLeft);        // the first typing stopped where it was
    EXPECT_TRUE(ok->activeSelf());
}
