#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/TouchControlsView.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {
struct TouchView : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("fieldops-touch-" + std::to_string(::getpid()));
    fs::path previous = dataDirectory();
    TestWorld world;
    void SetUp() override {
        fs::create_directories(dir / "input");
        std::ofstream(dir / "input/touch.json") << R"({"panels": [
          {"name": "Move", "sticks": [{"name": "Stick", "area": [0, 0, 0.5, 1], "keyUp": "W"}]},
          {"name": "Actions", "buttons": [{"name": "Fire", "area": [0.5, 0, 0.5, 1], "key": "Mouse0"}]}]})";
        std::ofstream(dir / "input/broken.json") << R"({"panels": [{"name": "X", "bogus": 1}]})";
        setDataDirectory(dir);
        world.system<InputSystem>().device().setScreenSize({1000, 500});
    }
    void TearDown() override {
        setDataDirectory(previous);
        fs::remove_all(dir);
    }
    TouchControlsView& make(const std::string& layout) {
        SceneObject& o = world.createObject("Touch");
        o.setActive(false);
        auto& view = o.addComponent<TouchControlsView>();
        view.layout = layout;
        o.setActive(true);
        return view;
    }
};
} // namespace

TEST_F(TouchView, DrawsEachControlAndShowsItHeld) {
    auto& view = make("input/touch.json");
    ASSERT_TRUE(view.loaded());
    SceneObject* fire = world.findByPath("Touch/TouchControls/Actions/Fire");
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(world.findByPath("Touch/TouchControls/Move/Stick/Knob"), nullptr);
    Image* image = fire->getComponent<Image>();
    world.step();
    EXPECT_EQ(image->color, view.idleColor);

    InputDevice& device = world.system<InputSystem>().device();
    device.setMousePosition({750, 250}); // over Fire
    device.setMouseButton(0, true);
    world.step();
    EXPECT_EQ(image->color, view.heldColor);
    device.setMouseButton(0, false);
    world.step();
    EXPECT_EQ(image->color, view.idleColor);

    invokeOp(view, "HidePanel", OpArg(std::string("Actions")));
    world.step();
    EXPECT_FALSE(fire->activeInHierarchy());
    invokeOp(view, "ShowPanel", OpArg(std::string("Actions")));
    world.step();
    EXPECT_TRUE(fire->activeInHierarchy());
}

TEST_F(TouchView, ABadLayoutOrPathIsReportedAndLeavesNoControls) {
    for (const char* layout : {"input/broken.json", "input/missing.json", "../outside.json"}) {
        LogCapture capture;
        TestWorld w;
        w.system<InputSystem>();
        SceneObject& o = w.createObject("Touch");
        o.setActive(false);
        auto& view = o.addComponent<TouchControlsView>();
        view.layout = layout;
        o.setActive(true);
        EXPECT_FALSE(view.loaded()) << layout;
        EXPECT_EQ(capture.count(LogLevel::Error), 1) << layout;
        EXPECT_TRUE(w.system<InputSystem>().device().touchControls().panels().empty()) << layout;
    }
}
