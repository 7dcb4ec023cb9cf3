/*
 * Sends pointer input to UI elements and checks which handlers run, in which order and with which
 * values. Most tests place elements around the screen centre (640, 360), feed positions and button
 * states through setPointer or tap, and run a frame before reading the counters that the handlers
 * fill. ui.click takes another way in: it clicks a named element directly, returns whether that
 * worked and logs a reason when refused. Several pointer states may be set before one frame and
 * are handled in the order given. The last test starts one level lower, at the input device.
 */
#include <string>
#include <vector>

#include "UiFixture.h"
#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/ui/Gui.h"

using namespace engine;
using uitest::UiFixture;

namespace {
// Records its calls so that a test can compare names and arguments. describe registers the methods
// under strings, which is how a bound call reaches them without code that knows the type.
struct Menu : Component {
    std::vector<std::string> opened;
    std::vector<int> levels;
    void OpenMenu(std::string name) { opened.push_back(name); }
    void LevelSelectionPressed(int level) { levels.push_back(level); }
    static void describe(Describe<Menu>& d) {
        d.op("OpenMenu", &Menu::OpenMenu).op("LevelSelectionPressed", &Menu::LevelSelectionPressed);
    }
};

// Writes one entry per event into a single log, so one comparison checks both the order and the
// number of events. The horizontal movement is cut to an int to keep the text exact.
struct Dragger : Component, DragHandler, PointerDownHandler {
    std::vector<std::string> log;
    void onPointerDown(PointerEvent&) override { log.push_back("down"); }
    void onBeginDrag(PointerEvent&) override { log.push_back("begin"); }
    void onDrag(PointerEvent& e) override { log.push_back("drag " + std::to_string(int(e.delta.x))); }
    void onEndDrag(PointerEvent&) override { log.push_back("end"); }
};

// Issues its label and button anew in each update, as an immediate interface needs. button()
// returns true in the frame in which the click is completed, so the counter goes up once per
// click.
struct ImmediatePanel : Component {
    int clicks = 0;
    void onUpdate() override {
        Gui& gui = world().system<UISystem>().gui();
        gui.label({10, 10, 200, 20}, "Score");
        if (gui.button({10, 40, 100, 30}, "Buy")) ++clicks;
    }
};

// Builds a call the way configured data would hold it, with component and operation given by name.
// The component name is fixed, so the target has to carry a Menu.
BoundCall bindCall(SceneObject& target, const std::string& op, OpArg arg) {
    BoundCall call;
    call.target = target;
    call.component = "Menu";
    call.op = op;
    call.arg = std::move(arg);
    return call;
}
} // namespace

FIELDOPS_COMPONENT(Menu);

TEST_F(UiFixture, ButtonClickInvokesBoundOperationsWithTheirArguments) {
    SceneObject& menuObject = world.createObject("Menu");
    Menu& menu = menuObject.addComponent<Menu>();
    SceneObject& start = element("Start", {0, 0}, {200, 80});
    Button& button = start.addComponent<Button>();
    button.onClick.bound.push_back(bindCall(menuObject, "OpenMenu", std::string("MissionSelection")));
    button.onClick.bound.push_back(bindCall(menuObject, "LevelSelectionPressed", 3));
    int codeClicks = 0;
    // Listeners added in code sit beside the bound calls on the same event, and one click runs
    // both kinds.
    button.onClick.addListener([&] { ++codeClicks; });
    // A label on the button takes the pointer but passes the click up to the button.
    SceneObject& label = element("Label", {}, {200, 80}, &start, false);
    label.addComponent<Text>().setText("START");

    tap({640, 360});
    EXPECT_EQ(menu.opened, std::vector<std::string>{"MissionSelection"});
    EXPECT_EQ(menu.levels, std::vector<int>{3});
    EXPECT_EQ(codeClicks, 1);

    // The runner's click goes through the same path.
    EXPECT_TRUE(ui.click(start));
    EXPECT_TRUE(ui.click(label)); // inside the button: the button takes it
    // One tap plus two direct clicks. The direct ones take effect inside the call, with no frame
    // in between.
    EXPECT_EQ(codeClicks, 3);

    // Released off the button, or on another button: no click. Pressed off and released on it: no
    // click either.
    SceneObject& other = element("Other", {300, 0}, {100, 80});
    int otherClicks = 0;
    other.addComponent<Button>().onClick.addListener([&] { ++otherClicks; });
    // Three gestures, queued for a single frame: button to empty space, button to the other
    // button, and empty space to button. A click needs the press and the release on the same
    // button.
    ui.setPointer(0, {640, 360}, true);
    ui.setPointer(0, {100, 100}, false);
    ui.setPointer(0, {640, 360}, true);
    ui.setPointer(0, {940, 360}, false);
    ui.setPointer(0, {100, 100}, true);
    ui.setPointer(0, {640, 360}, false);
    world.step();
    EXPECT_EQ(codeClicks, 3);
    EXPECT_EQ(otherClicks, 0);
}

TEST_F(UiFixture, PressedColourShowsWhileHeld) {
    SceneObject& b = element("B", {}, {100, 100});
    Button& button = b.addComponent<Button>();
    Image& img = *b.getComponent<Image>();
    ui.setPointer(0, {640, 360}, true);
    // The tint follows the button's state when a frame runs, so each change below is followed by a
    // step before it is read.
    world.step();
    EXPECT_TRUE(button.isPressed());
    EXPECT_EQ(img.tint(), button.pressedColor);
    EXPECT_NEAR(img.drawColor().r, button.pressedColor.r, 1e-6f);
    ui.setPointer(0, {640, 360}, false);
    world.step();
    EXPECT_EQ(img.tint(), button.normalColor);
    button.interactable = false;
    world.step();
    EXPECT_EQ(img.tint(), button.disabledColor);
}

TEST_F(UiFixture, HitTestingThroughCanvasGroupsAndInactiveParents) {
    // Three layers share the centre: a button at the back, a panel without a button, and a small
    // button inside the panel. The name that is hit tells how far the pointer got through.
    SceneObject& back = element("Back", {}, {600, 600});
    back.addComponent<Button>();
    SceneObject& panel = element("Panel", {}, {400, 400});
    auto& group = panel.addComponent<CanvasGroup>();
    SceneObject& inner = element("Inner", {}, {100, 100}, &panel);
    Button& innerButton = inner.addComponent<Button>();
    int clicks = 0;
    innerButton.onClick.addListener([&] { ++clicks; });
    const Vector2 centre{640, 360};

    struct Case {
        const char* what;
        bool panelActive, blocks, interactable;
        const char* hit; // expected element at the centre
        bool clickable;  // the runner's click on Inner succeeds
    };
    const Case cases[] = {
        {"plain", true, true, true, "Inner", true},
        {"group does not block: falls through to the back", true, false, true, "Back", false},
        {"group not interactable: hit but refused", true, true, false, "Inner", false},
        {"inactive parent", false, true, true, "Back", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row sets the three switches anew, so no case depends on the one before it.
        panel.setActive(c.panelActive);
        group.blocksRaycasts = c.blocks;
        group.interactable = c.interactable;
        ui.layout();
        SceneObject* hit = ui.raycast(centre);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->name(), c.hit);
        // Made anew for each row, so that a refusal logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        int before = clicks;
        EXPECT_EQ(ui.click(inner), c.clickable);
        // The handler has to agree with the return value: a refused click must not run it.
        EXPECT_EQ(clicks - before, c.clickable ? 1 : 0);
        EXPECT_EQ(log.contains(LogLevel::Warning, "click refused"), !c.clickable);
    }
    // A disabled image is no target; raycastTarget off neither.
    panel.setActive(true);
    group.blocksRaycasts = group.interactable = true;
    inner.getComponent<Image>()->setEnabled(false);
    ui.layout();
    // The pointer passes through the button's disabled image and lands on the panel behind it,
    // whose own image is still a target.
    EXPECT_EQ(ui.raycast(centre), &panel);
    panel.getComponent<Image>()->raycastTarget = false;
    ui.layout();
    EXPECT_EQ(ui.raycast(centre), &back);
}

TEST_F(UiFixture, RunnerClickIsRefusedWithAReason) {
    SceneObject& covered = element("Covered", {}, {100, 100});
    covered.addComponent<Button>();
    // Made after the covered button and larger than it, so it lies on top and takes the pointer at
    // the button's centre.
    SceneObject& cover = element("Cover", {}, {300, 300});
    SceneObject& plain = element("Plain", {400, 0}, {100, 100});
    SceneObject& off = element("Off", {-400, 0}, {100, 100});
    off.addComponent<Button>();
    off.setActive(false);
    // Has no canvas above it, so there is no place on the screen to click.
    SceneObject& loose = world.createObject("Loose");
    LogCapture log;
    EXPECT_FALSE(ui.click(covered));
    EXPECT_TRUE(log.contains("covered by Canvas/Cover"));
    EXPECT_FALSE(ui.click(plain));
    EXPECT_TRUE(log.contains("nothing there takes a click"));
    EXPECT_FALSE(ui.click(off));
    EXPECT_TRUE(log.contains("not active"));
    EXPECT_FALSE(ui.click(loose));
    EXPECT_TRUE(log.contains("not on an active canvas"));
    cover.setActive(false);
    // Works again as soon as the cover is inactive, without an explicit layout call in between.
    EXPECT_TRUE(ui.click(covered));
}

TEST_F(UiFixture, SliderEvents) {
    SceneObject& s = element("Volume", {}, {200, 20});
    Slider& slider = s.addComponent<Slider>();
    slider.minValue = 0;
    slider.maxValue = 10;
    SceneObject& fillArea = element("FillArea", {}, {}, &s, false);
    rectOf(fillArea).stretch();
    SceneObject& fill = element("Fill", {}, {}, &fillArea);
    rectOf(fill).sizeDelta = {0, 0};
    slider.fillRect = rectOf(fill);
    std::vector<float> seen;
    slider.onValueChanged.addListener([&](float v) { seen.push_back(v); });

    // The slider spans x 540..740: a press at 590 is a quarter.
    tap({590, 360});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0], 2.5f);
    EXPECT_NEAR(rectOf(fill).canvasRect().width, 50, 1e-3f); // fill follows after the event

    // Dragging past the end clamps; whole numbers round halves to even.
    slider.wholeNumbers = true;
    seen.clear();
    // Press, two moves and a release all go into one frame. Each position that changes the value
    // gives an event; the release adds none.
    ui.setPointer(0, {640, 360}, true); // 5
    ui.setPointer(0, {665, 360}, true); // 6.25 -> 6 (drag threshold passed)
    ui.setPointer(0, {900, 360}, true); // 10
    ui.setPointer(0, {900, 360}, false);
    world.step();
    EXPECT_EQ(seen, (std::vector<float>{5, 6, 10}));

    // Code changes notify once per change; without notify, not at all; out of range is clamped.
    seen.clear();
    // The value is already 10 after the drag, so this call notifies nobody. The next one is
    // clamped to 0 and is the single event expected.
    slider.setValue(10);
    slider.setValue(-3);
    slider.setValueWithoutNotify(7);
    EXPECT_EQ(seen, std::vector<float>{0});
    EXPECT_FLOAT_EQ(slider.value(), 7);
    slider.setValue(std::nanf(""));
    // A value that is not a number ends up as the minimum instead of being stored.
    EXPECT_FLOAT_EQ(slider.value(), 0);

    // Bound in data: the value reaches a named operation.
    SceneObject& menuObject = world.createObject("Menu");
    Menu& menu = menuObject.addComponent<Menu>();
    BoundCall call = bindCall(menuObject, "LevelSelectionPressed", {});
    // The call has no argument of its own, so the slider's value is passed on. It arrives as the
    // int 4, although the slider works in floats.
    call.passEventArgument = true;
    slider.onValueChanged.bound.push_back(call);
    slider.setValue(4);
    EXPECT_EQ(menu.levels, std::vector<int>{4});
}

TEST_F(UiFixture, ScrollbarSizeValueAndHandle) {
    SceneObject& bar = element("Health", {}, {200, 20});
    Scrollbar& sb = bar.addComponent<Scrollbar>();
    SceneObject& area = element("Area", {}, {}, &bar, false);
    rectOf(area).stretch();
    SceneObject& handle = element("Handle", {}, {}, &area);
    rectOf(handle).sizeDelta = {0, 0};
    sb.handleRect = rectOf(handle);
    sb.setSize(0.37f); // the HUD shows health as the handle size
    sb.setValue(0);
    ui.layout();
    // The handle's width is the size times the track: 0.37 * 200 = 74. At value 0 it sits at the
    // left end, x = 540.
    EXPECT_NEAR(rectOf(handle).canvasRect().width, 74, 1e-3f);
    EXPECT_NEAR(rectOf(handle).canvasRect().x, 540, 1e-3f);
    sb.setSize(2);
    EXPECT_FLOAT_EQ(sb.size(), 1);
    sb.setSize(0.5f);
    // Three steps allow the values 0, 0.5 and 1.
    sb.numberOfSteps = 3;
    std::vector<float> seen;
    sb.onValueChanged.addListener([&](float v) { seen.push_back(v); });
    tap({700, 360}); // handle centre at 0.8 of the track: (0.8 - 0.25) / 0.5 = 1.1 -> 1
    tap({630, 360}); // 0.45 -> 0.4 -> snaps to 0.5
    EXPECT_EQ(seen, (std::vector<float>{1, 0.5f}));
}

TEST_F(UiFixture, DragBeginsPastTheThresholdAndEndsOnRelease) {
    SceneObject& pad = element("Pad", {}, {400, 400});
    Dragger& d = pad.addComponent<Dragger>();
    ui.setPointer(3, {640, 360}, true);
    ui.setPointer(3, {645, 360}, true); // under the threshold
    // The movement is now 20 from the press, enough to begin the drag. The first delta is measured
    // from the last position, 645, not from the press at 640, which gives 15.
    ui.setPointer(3, {660, 360}, true);
    world.step();
    ui.setPointer(3, {700, 360}, true);
    world.step();
    // Removing a pressed pointer counts as its release, so the drag gets its end event.
    ui.removePointer(3); // a touch that ends releases where it was
    world.step();
    // The 5 pixels moved under the threshold leave no entry of their own.
    EXPECT_EQ(d.log, (std::vector<std::string>{"down", "begin", "drag 15", "drag 40", "end"}));
    EXPECT_FALSE(ui.pointerDown(3));
}

TEST_F(UiFixture, ImmediatePassRecordsCommandsAndReportsClicks) {
    SceneObject& o = world.createObject("Hud");
    ImmediatePanel& panel = o.addComponent<ImmediatePanel>();
    world.step();
    ASSERT_EQ(ui.gui().commands().size(), 2u);
    EXPECT_EQ(ui.gui().commands()[0].text, "Score");
    EXPECT_EQ(ui.gui().commands()[1].kind, Gui::Kind::Button);
    // Top-left origin: the button spans y 40..70 from the top, i.e. 650..680 from the bottom.
    tap({50, 720 - 55});
    EXPECT_EQ(panel.clicks, 1);
    tap({50, 720 - 100});
    EXPECT_EQ(panel.clicks, 1);
    // Pressed in one frame, released in the next: still a click, on the frame of the release.
    ui.setPointer(0, {50, 665}, true);
    world.step();
    EXPECT_EQ(panel.clicks, 1);
    ui.setPointer(0, {50, 665}, false);
    world.step();
    EXPECT_EQ(panel.clicks, 2);
    EXPECT_EQ(ui.gui().commands().size(), 2u); // cleared every frame
}

TEST_F(UiFixture, HandlersMayDestroyOrDeactivateWhatTheyClick) {
    SceneObject& popup = element("Popup", {}, {300, 200});
    // Reads as empty once the object is destroyed, whereas the plain reference popup must not be
    // used after that.
    Ref<SceneObject> popupRef = popup;
    SceneObject& close = element("Close", {}, {50, 50}, &popup);
    Button& b = close.addComponent<Button>();
    // Destroys the parent of the very button whose handler is running. The destruction waits until
    // the end of the frame, so the button still exists while the handler returns.
    b.onClick.addListener([&] { world.destroy(popup); });
    SceneObject& other = element("Other", {}, {50, 50});
    other.addComponent<Button>().onClick.addListener([&] { other.setActive(false); });
    tap({640, 360}); // Other is on top
    EXPECT_FALSE(other.activeSelf());
    // The element on top went inactive, so this tap reaches the close button underneath.
    tap({640, 360});
    EXPECT_FALSE(popupRef); // destroyed at the end of the frame of the click
    // The draw list the renderer reads after the frame holds only live elements.
    for (const UIDrawItem& item : ui.drawList())
        EXPECT_TRUE(item.alive());
    EXPECT_EQ(ui.raycast({640, 360}), nullptr);
    tap({640, 360}); // nothing left there
    EXPECT_EQ(ui.raycast({640, 360}), nullptr);
}

TEST_F(UiFixture, DeviceMouseAndTouchesReachTheUi) {
    SceneObject& b = element("B", {}, {100, 100});
    int clicks = 0;
    b.addComponent<Button>().onClick.addListener([&] { ++clicks; });
    InputDevice& dev = world.system<InputSystem>().device();
    // Twice the reference size, so the screen centre is now (1280, 720) and the button covers
    // 200x200 pixels around it.
    dev.setScreenSize({2560, 1440});
    dev.setMousePosition({1280, 720});
    dev.setMouseButton(0, true);
    // The UI picks up the device's screen size and mouse state when the frame runs, so press and
    // release each need a frame of their own here.
    world.step();
    EXPECT_EQ(ui.screenSize(), Vector2(2560, 1440));
    dev.setMouseButton(0, false);
    world.step();
    EXPECT_EQ(clicks, 1);
    // A touch that begins and ends on the button clicks it too.
    dev.touchDown(4, {1280, 720});
    world.step();
    dev.touchUp(4, {1280, 720});
    world.step();
    EXPECT_EQ(clicks, 2);
    // Touch ids are shifted by kTouchPointerBase to keep them apart from the mouse pointer; once
    // lifted, touch 4 is no longer down.
    EXPECT_FALSE(ui.pointerDown(UISystem::kTouchPointerBase + 4));
}
