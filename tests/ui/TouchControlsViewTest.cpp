/*
 * Turns small JSON layouts of touch controls into UI objects and checks that what is drawn agrees
 * with what the input device reports. The fixture writes the layouts to a temporary data
 * directory. Tests activate a view on one of them, feed touches or mouse input to the device, step
 * the world and then read back rects, colours and keys. Input and screen changes reach the drawn
 * objects during world.step(), so checks on them come after one. Positions are in pixels from the
 * bottom left, with y running up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/ModalPanel.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/TouchControlsView.h"
#include "engine/ui/TouchPanelToggle.h"
#include "engine/ui/UISystem.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {
// The process id in the directory name keeps test processes running side by side out of each
// other's files. `previous` is read while the fixture is constructed, before SetUp redirects the
// data directory, so TearDown has the old value to restore.
struct TouchView : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("fieldops-touch-" + std::to_string(::getpid()));
    fs::path previous = dataDirectory();
    TestWorld world;
    void SetUp() override {
        // Creates the parent as well as "input". An ofstream does not create directories, so
        // without this the writes below would fail without a message.
        fs::create_directories(dir / "input");
        // An area is x, y, width, height as fractions of the screen: Fire's [0.5, 0, 0.25, 0.5]
        // covers x 500 to 750 and y 0 to 250 at 1000 x 500. The stream is a temporary, so the file
        // is flushed and closed by the end of the statement, before a view reads it.
        std::ofstream(dir / "input/touch.json") << R"({"panels": [
          {"name": "Move",
           "sticks": [{"name": "Stick", "area": [0, 0, 0.5, 1], "radius": 0.2, "keyUp": "W", "color": "#00FF00"}],
           "lookAreas": [{"name": "Look", "area": [0.5, 0.5, 0.5, 0.5]},
                         {"name": "Hinted", "area": [0, 0.5, 0.5, 0.5], "label": "DRAG"}]},
          {"name": "Actions", "buttons": [
            {"name": "Fire", "area": [0.5, 0, 0.25, 0.5], "key": "Mouse0", "icon": "sprites/fire.png",
             "color": [1, 0, 0, 1]},
            {"name": "Reload", "area": [0.75, 0, 0.25, 0.5], "key": "R", "label": "RELOAD", "shape": "rounded"}]}]})";
        std::ofstream(dir / "input/broken.json") << R"({"panels": [{"name": "X", "bogus": 1}]})";
        setDataDirectory(dir);
        // The UI and the input device each keep a screen size. Tests aim touches at the device by
        // where the UI draws things, so the two must be changed together.
        world.system<UISystem>().setScreenSize({1000, 500});
        device().setScreenSize({1000, 500});
    }
    void TearDown() override {
        // The data directory is set outside `world` and would outlast this test, so it is put back
        // before the folder it names is deleted.
        setDataDirectory(previous);
        fs::remove_all(dir);
    }
    InputDevice& device() { return world.system<InputSystem>().device(); }
    // The layout is read when the object becomes active, so the component is added to an inactive
    // object and given its path first. After this returns, loaded() already holds the result, but
    // rects still need a step.
    TouchControlsView& make(const std::string& layout) {
        SceneObject& o = world.createObject("Touch");
        o.setActive(false);
        auto& view = o.addComponent<TouchControlsView>();
        view.layout = layout;
        o.setActive(true);
        return view;
    }
    // Throws on a wrong path, so the test fails with the path in its message instead of
    // dereferencing null. Hidden objects are looked up this way too, for example a button whose
    // panel has just been hidden.
    SceneObject& at(const std::string& path) {
        SceneObject* o = world.findByPath("Touch/TouchControls/" + path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    Rect rectAt(const std::string& path) { return at(path).getComponent<RectTransform>()->canvasRect(); }
    Color colourAt(const std::string& path) { return at(path).getComponent<Image>()->color; }
};

// Searches depth first and stops at the first Image or Text, on the object itself or below it. An
// object that has only a transform counts as drawing nothing.
bool graphicsUnder(SceneObject& o) {
    if (o.getComponent<Image>() || o.getComponent<Text>()) return true;
    for (Transform* c : o.transform().children())
        if (graphicsUnder(c->object())) return true;
    return false;
}
} // namespace

TEST_F(TouchView, AButtonIsARoundFaceInItsAreaThatBrightensAndShrinksWhileHeld) {
    auto& view = make("input/touch.json");
    ASSERT_TRUE(view.loaded());
    world.step();
    // The face is the square inscribed in the area, centred: 250 x 250 px -> 250 px on a 1000 x 500 screen.
    Rect face = rectAt("Actions/Fire/Face");
    EXPECT_NEAR(face.width, 250, 0.5f);
    EXPECT_NEAR(face.height, 250, 0.5f);
    EXPECT_NEAR(face.center().x, 625, 0.5f);
    EXPECT_NEAR(face.center().y, 125, 0.5f);
    EXPECT_EQ(at("Actions/Fire/Face/Fill").getComponent<Image>()->sprite.path, "sprites/touch/disc.png");
    EXPECT_EQ(at("Actions/Reload/Face/Fill").getComponent<Image>()->sprite.path, "sprites/touch/rounded.png");
    EXPECT_EQ(at("Actions/Fire/Face/Icon").getComponent<Image>()->sprite.path, "sprites/fire.png");
    EXPECT_EQ(at("Actions/Reload/Face/Label").getComponent<Text>()->text, "RELOAD");
    // Both rects are axis-aligned, so testing two opposite corners is enough to show that the
    // whole icon lies inside the face.
    Rect icon = rectAt("Actions/Fire/Face/Icon");
    EXPECT_TRUE(face.contains(icon.min()) && face.contains(icon.max()));
    // Idle: the view's colour times the control's own.
    EXPECT_EQ(colourAt("Actions/Fire/Face/Fill"), view.idleColor * Color::red());
    // Reload has no "color" in the layout, so its own colour acts as white and leaves the idle
    // colour unchanged.
    EXPECT_EQ(colourAt("Actions/Reload/Face/Fill"), view.idleColor);
    EXPECT_EQ(colourAt("Actions/Fire/Face/Icon"), view.iconColor);

    device().setMousePosition({620, 120}); // over Fire
    device().setMouseButton(0, true);
    world.step();
    EXPECT_EQ(colourAt("Actions/Fire/Face/Fill"), view.heldColor * Color::red());
    EXPECT_EQ(colourAt("Actions/Fire/Face/Icon").a, 1.0f);
    EXPECT_EQ(colourAt("Actions/Reload/Face/Fill"), view.idleColor); // only the one held
    // canvasRect() includes the press scale, so the shrinking shows in the measured width while
    // the centre stays at x = 625.
    EXPECT_NEAR(rectAt("Actions/Fire/Face").width, 250 * view.pressedScale, 0.5f);
    EXPECT_NEAR(rectAt("Actions/Fire/Face").center().x, 625, 0.5f); // shrinks about its centre
    device().setMouseButton(0, false);
    world.step();
    EXPECT_EQ(colourAt("Actions/Fire/Face/Fill"), view.idleColor * Color::red());
    EXPECT_NEAR(rectAt("Actions/Fire/Face").width, 250, 0.5f);

    // The panel is hidden through the operation's name. The check looks at activeInHierarchy() on
    // the button, which turns false when a parent is switched off, so the button need not be
    // switched off itself.
    invokeOp(view, "HidePanel", OpArg(std::string("Actions")));
    world.step();
    EXPECT_FALSE(at("Actions/Fire").activeInHierarchy());
    invokeOp(view, "ShowPanel", OpArg(std::string("Actions")));
    world.step();
    EXPECT_TRUE(at("Actions/Fire").activeInHierarchy());
}

TEST_F(TouchView, TheStickWaitsFadedInItsAreaAndFollowsTheThumb) {
    auto& view = make("input/touch.json");
    world.step();
    // At rest: centred in its area, 2 x travel across (0.2 of the 500 px side), faded.
    Rect base = rectAt("Move/Stick/Base");
    EXPECT_NEAR(base.center().x, 250, 0.5f);
    EXPECT_NEAR(base.center().y, 250, 0.5f);
    EXPECT_NEAR(base.width, 200, 0.5f);
    Color idle = colourAt("Move/Stick/Base");
    EXPECT_NEAR(idle.a, view.iconColor.a * view.idleStickAlpha, 1e-5f);
    EXPECT_EQ(idle.r, 0.0f); // the stick's own colour, green
    EXPECT_NEAR(rectAt("Move/Stick/Base/Knob").center().x, 250, 0.5f);

    // A thumb lands at (100, 120): the base comes to it; pushing 60 px up moves the knob 60 px.
    device().touchDown(0, {100, 120});
    world.step();
    base = rectAt("Move/Stick/Base");
    EXPECT_NEAR(base.center().x, 100, 0.5f);
    EXPECT_NEAR(base.center().y, 120, 0.5f);
    // While a thumb is down the idleStickAlpha factor no longer applies, leaving the plain icon
    // alpha.
    EXPECT_NEAR(colourAt("Move/Stick/Base").a, view.iconColor.a, 1e-5f);
    device().touchMove(0, {100, 180});
    world.step();
    Rect knob = rectAt("Move/Stick/Base/Knob");
    EXPECT_NEAR(knob.center().x, 100, 0.5f);
    EXPECT_NEAR(knob.center().y, 180, 0.5f);
    // 60 px of the 100 px travel is a push of 0.6, enough to press the key bound to "keyUp".
    EXPECT_TRUE(device().getKey(KeyCode::W));
    // Past full travel the knob stays on the rim.
    device().touchMove(0, {100, 400});
    world.step();
    EXPECT_NEAR(rectAt("Move/Stick/Base/Knob").center().y, 220, 0.5f);
    device().touchUp(0, {100, 400});
    world.step();
    EXPECT_NEAR(rectAt("Move/Stick/Base").center().x, 250, 0.5f);
    EXPECT_NEAR(rectAt("Move/Stick/Base/Knob").center().y, 250, 0.5f);
}

TEST_F(TouchView, ALookAreaDrawsNothingButItsHint) {
    auto& view = make("input/touch.json");
    world.step();
    // The object itself must exist, since at() throws otherwise; it just has nothing to draw.
    EXPECT_FALSE(graphicsUnder(at("Move/Look")));
    Text* hint = at("Move/Hinted/Hint/Label").getComponent<Text>();
    ASSERT_NE(hint, nullptr);
    EXPECT_NEAR(hint->color.a, view.iconColor.a * view.hintAlpha, 1e-5f);
    device().touchDown(0, {800, 400}); // dragging over the look area changes nothing drawn
    world.step();
    EXPECT_FALSE(graphicsUnder(at("Move/Look")));
}

TEST_F(TouchView, SizesFollowTheScreenAndLabelsFitTheirButtons) {
    make("input/touch.json");
    world.step();
    Text& label = *at("Actions/Reload/Face/Label").getComponent<Text>();
    int wideFont = label.fontSize;
    // The three sizes let a different side limit the button: 0.25 x 1280 = 320 is below 360, 0.5 x
    // 1080 = 540 is below 600, and the portrait screen gives 150 against 400. `label` was taken
    // before the resizes, so the view has to keep the same Text object through them.
    for (Vector2 screen : {Vector2(1280, 720), Vector2(2400, 1080), Vector2(600, 800)}) {
        world.system<UISystem>().setScreenSize(screen);
        device().setScreenSize(screen);
        world.step();
        Rect face = rectAt("Actions/Reload/Face");
        float side = std::min(0.25f * screen.x, 0.5f * screen.y);
        EXPECT_NEAR(face.width, side, 0.5f) << screen.x;
        EXPECT_NEAR(face.height, side, 0.5f) << screen.x;
        // The factor 0.4 is twice the stick's radius of 0.2, measured on the shorter side: 288,
        // 432 and 240 px.
        EXPECT_NEAR(rectAt("Move/Stick/Base").width, 0.4f * std::min(screen.x, screen.y), 0.5f) << screen.x;
        // The label stays inside the face, whatever its size.
        float scale = at("Actions/Reload/Face/Label").getComponent<RectTransform>()->canvas()->scale();
        // The preferred width is in canvas units while the face is in pixels, so it is multiplied
        // by the canvas scale before the two are compared.
        EXPECT_LE(label.preferredWidth() * scale, face.width) << screen.x;
        EXPECT_GT(label.fontSize, 0);
    }
    EXPECT_NE(label.fontSize, wideFont); // a portrait screen narrows the button, and the label with it
}

TEST_F(TouchView, AModalPanelHidesTheControlsAndTakesTheTapsOverThem) {
    make("input/touch.json");
    // A full-screen panel with a button, on a canvas below the controls' own.
    SceneObject& canvas = world.createObject("Canvas");
    canvas.addComponent<RectTransform>();
    canvas.addComponent<Canvas>();
    SceneObject& panel = world.createObject("Panel", &canvas.transform());
    // Kept inactive while it is assembled, so the modal panel takes effect only when the test
    // switches it on with a finger already down.
    panel.setActive(false);
    panel.addComponent<RectTransform>().setAnchors({0, 0}, {1, 1});
    panel.addComponent<Image>();
    panel.addComponent<ModalPanel>();
    int clicks = 0;
    panel.addComponent<Button>().onClick.addListener([&] { ++clicks; });
    const TouchControls& controls = device().touchControls();

    device().touchDown(0, {880, 120}); // holding Reload when the panel comes up
    world.step();
    ASSERT_TRUE(controls.button("Reload")->held());
    panel.setActive(true);
    world.step();
    // The finger has not lifted, so the panel's arrival itself must release the button and its
    // key. Otherwise R would stay pressed behind the panel.
    EXPECT_FALSE(controls.button("Reload")->held());
    EXPECT_FALSE(device().getKey(KeyCode::R));
    EXPECT_FALSE(world.findByPath("Touch/TouchControls")->activeSelf());
    device().touchUp(0, {880, 120});
    world.step();

    // A tap over Fire reaches the panel's button and fires nothing.
    clicks = 0;
    device().touchDown(1, {620, 120});
    world.step();
    EXPECT_FALSE(controls.button("Fire")->held());
    EXPECT_FALSE(device().getKey(KeyCode::Mouse0));
    device().touchUp(1, {620, 120});
    world.step();
    EXPECT_EQ(clicks, 1);

    // Gone, the controls are back.
    panel.setActive(false);
    world.step();
    EXPECT_TRUE(world.findByPath("Touch/TouchControls")->activeSelf());
    device().touchDown(2, {620, 120});
    world.step();
    EXPECT_TRUE(controls.button("Fire")->held());
    EXPECT_TRUE(device().getKey(KeyCode::Mouse0));
    device().touchUp(2, {620, 120});
    world.step();
}

TEST_F(TouchView, APanelToggleShowsItsPanelWhileItsObjectIsActive) {
    LogCapture capture;
    make("input/touch.json");
    // Starts with the panel hidden, so its later appearance can come only from the toggle.
    ASSERT_TRUE(device().touchControls().setPanelVisible("Actions", false));
    SceneObject& prompt = world.createObject("Prompt");
    prompt.setActive(false);
    prompt.addComponent<TouchPanelToggle>().panel = "Actions";
    world.step();
    EXPECT_FALSE(at("Actions").activeSelf());
    prompt.setActive(true);
    world.step();
    EXPECT_TRUE(at("Actions").activeSelf());
    prompt.setActive(false);
    world.step();
    EXPECT_FALSE(at("Actions").activeSelf());

    SceneObject& stray = world.createObject("Stray");
    stray.setActive(false);
    stray.addComponent<TouchPanelToggle>().panel = "Nowhere";
    stray.setActive(true);
    // The warning is logged during activation, so no step is needed before looking for it.
    EXPECT_TRUE(capture.contains(LogLevel::Warning, "no panel \"Nowhere\""));
}

TEST_F(TouchView, ABadLayoutOrPathIsReportedAndLeavesNoControls) {
    // Three ways to fail: a panel with an unknown key, a file that does not exist, and a path that
    // climbs out of the data directory.
    for (const char* layout : {"input/broken.json", "input/missing.json", "../outside.json"}) {
        LogCapture capture;
        // A fresh world and log capture for each layout, so that controls or errors from one case
        // cannot be counted in the next.
        TestWorld w;
        w.system<InputSystem>();
        SceneObject& o = w.createObject("Touch");
        o.setActive(false);
        auto& view = o.addComponent<TouchControlsView>();
        view.layout = layout;
        o.setActive(true);
        EXPECT_FALSE(view.loaded()) << layout;
        // Exactly one error: a bad layout must be reported, but not a second time by a later stage
        // of loading.
        EXPECT_EQ(capture.count(LogLevel::Error), 1) << layout;
        EXPECT_TRUE(w.system<InputSystem>().device().touchControls().panels().empty()) << layout;
    }
}

TEST_F(TouchView, AnIconThatIsNotThereIsNamedInAWarning) {
    // The capture has to exist before make(), because the warning is logged while the view loads.
    // The fixture never writes the sprite file, and the index in the message is the button's
    // position in its panel's list.
    LogCapture capture;
    make("input/touch.json");
    EXPECT_TRUE(capture.contains(LogLevel::Warning, "buttons[0].icon: no sprite 'sprites/fire.png'"));
}
