#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Bot.h"
#include "engine/input/InputSystem.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"

using namespace engine;

namespace {

// The level's briefing panel and its start button, and what the device and the button saw each
// frame while the bot played.
struct Briefing : ::testing::Test {
    TestWorld world{1.0f / 30};
    InputDevice& device = world.system<InputSystem>().device();
    UISystem& ui = world.system<UISystem>();
    SceneObject& canvas = world.createObject("InGameUI");
    SceneObject& panel = element("ObjectivePanel", canvas, {}, {1280, 720}, false);
    SceneObject& start = element("StartButton", panel, {200, -100}, {160, 60}, true);
    Button& button = start.addComponent<Button>();
    const Vector2 centre{640 + 200, 360 - 100}; // screen pixels, bottom-left origin
    int clicks = 0;

    struct Frame {
        std::vector<Touch> touches;
        int clicks = 0;
    };

    Briefing() {
        canvas.addComponent<Canvas>();
        // As the game's panel does: pressed, it goes and the level begins.
        button.onClick.addListener([this] {
            ++clicks;
            panel.setActive(false);
        });
    }
    SceneObject& element(const std::string& name, SceneObject& parent, Vector2 position, Vector2 size,
                         bool image) {
        SceneObject& o = world.createObject(name, &parent.transform());
        auto& rt = o.addComponent<RectTransform>();
        rt.anchoredPosition = position;
        rt.sizeDelta = size;
        if (image) o.addComponent<Image>();
        return o;
    }
    // The bot thinks before each frame, as the runner has it; `between` runs after the first frame.
    std::vector<Frame> play(int frames, const std::function<void()>& between = {}) {
        app::Bot bot(1);
        std::vector<Frame> out;
        for (int f = 0; f < frames; ++f) {
            bot.think(world, world.frameTime());
            world.step();
            out.push_back({device.touches(), clicks});
            if (f == 0 && between) between();
        }
        return out;
    }
};

TEST_F(Briefing, TheBotPressesStartByAFingerOnTheDeviceDownOneFrameAndUpTheNext) {
    world.step(); // laid out once, as a shown panel is
    std::vector<Frame> frames = play(5);
    ASSERT_EQ(frames[0].touches.size(), 1u);
    EXPECT_EQ(frames[0].touches[0].phase, TouchPhase::Began);
    EXPECT_EQ(frames[0].touches[0].position, centre);
    EXPECT_EQ(frames[0].clicks, 0) << "a finger still down has not pressed";
    ASSERT_EQ(frames[1].touches.size(), 1u);
    EXPECT_EQ(frames[1].touches[0].phase, TouchPhase::Ended);
    EXPECT_EQ(frames[1].touches[0].position, centre);
    EXPECT_EQ(frames[1].clicks, 1);
    for (size_t f = 2; f < frames.size(); ++f)
        EXPECT_TRUE(frames[f].touches.empty()) << "frame " << f << ": the panel is gone, nothing to tap";
    EXPECT_FALSE(panel.activeInHierarchy());
}

// The bot taps only what a player could press there, and the press is the UI's answer to the
// device's touch: one that comes up on something else presses nothing.
TEST_F(Briefing, AButtonThePlayerCannotPressThereIsNotPressed) {
    SceneObject& cover = element("Cover", canvas, {200, -100}, {40, 40}, true);
    cover.setActive(false);
    struct Case {
        const char* what;
        bool covered, greyed, coverAfterDown;
        size_t touchFrames; // frames whose touches show the bot's finger
    } cases[] = {
        {"covered where it would tap", true, false, false, 0},
        {"not interactable", false, true, false, 0},
        {"covered while the finger is down", false, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = 0;
        panel.setActive(true);
        cover.setActive(c.covered);
        button.interactable = !c.greyed;
        world.step();
        std::vector<Frame> frames = play(4, [&] {
            if (c.coverAfterDown) cover.setActive(true);
        });
        size_t touched = 0;
        for (const Frame& f : frames)
            touched += !f.touches.empty();
        EXPECT_EQ(touched, c.touchFrames);
        EXPECT_EQ(clicks, 0);
        EXPECT_TRUE(panel.activeInHierarchy());
    }
}

} // namespace
