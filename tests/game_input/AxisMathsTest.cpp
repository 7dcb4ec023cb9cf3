/*
 * Checks how an input model turns key, stick, mouse and remote readings into axis values and
 * button phases. A test creates entries in the configuration named Keys, puts readings on the
 * fixture's device and calls frame(), which lets the model take them in. It then asks the model by
 * entry name, or looks at the entry itself. Readings and axis values carry over from frame to
 * frame, so the rows of a step table depend on their order.
 */
#include <cmath>

#include "tests/game_input/InputFixture.h"

using namespace game;
using engine::KeyCode;
using inputtest::ModelFixture;

namespace {
// Starts every test from the configuration that single() sets up. The tests address it as Keys and
// read it as player one.
struct Axes : ModelFixture {
    std::shared_ptr<InputConfiguration> cfg;
    void SetUp() override { cfg = single(); }
};
} // namespace

TEST_F(Axes, DigitalAxisSensitivityGravityAndBothKeys) {
    auto a = model.CreateDigitalAxis("Keys", "H", KeyCode::D, KeyCode::A, 3, 3);
    ASSERT_TRUE(a);
    // Each row continues from the value the row before it left, so rows cannot be reordered or
    // dropped without working out the later ones again.
    struct Step {
        bool right, left;
        float expected;
    } steps[] = {
        {true, false, 0.3f},  {true, false, 0.6f},  // 0.2 s at 3 per second
        {true, true, 0.6f},                         // both held: frozen
        {false, false, 0.3f}, {false, false, 0.0f}, // back to rest in 0.2 s
        {false, false, 0.0f}, {false, true, -0.3f}, {false, true, -0.6f},
        {false, true, -0.9f}, {false, true, -1.0f}, // clamped
    };
    for (const Step& s : steps) {
        device.setKey(KeyCode::D, s.right);
        device.setKey(KeyCode::A, s.left);
        // A frame of 0.1 s at 3 per second moves the value by 0.3. The last row would take -0.9 to
        // -1.2, which is held at -1.
        frame(0.1f);
        EXPECT_NEAR(model.GetAxis("H", PlayerID::One), s.expected, 1e-5f);
    }
    EXPECT_EQ(model.GetAxisRaw("H", PlayerID::One), -1.0f);
}

// The last two arguments are gravity 1 and sensitivity 4, so one 0.1 s frame towards the left key
// moves the value by 0.4. Without snap, 0.8 becomes 0.4. With snap it drops to 0 first and ends at
// -0.4.
TEST_F(Axes, SnapJumpsToZeroBeforeMovingTheOtherWay) {
    for (bool snap : {false, true}) {
        // A name for each pass keeps the second axis apart from the first, which stays in the
        // configuration.
        auto a = model.CreateDigitalAxis("Keys", snap ? "S" : "N", KeyCode::D, KeyCode::A, 1, 4);
        a->snap = snap;
        a->_value = 0.8f;
        device.setKey(KeyCode::A, true);
        frame(0.1f);
        device.setKey(KeyCode::A, false);
        // A frame of no length lets the release be seen while gravity takes nothing off, so the
        // value checked is still the one the held frame left.
        frame(0);
        EXPECT_NEAR(a->_value, snap ? -0.4f : 0.4f, 1e-5f) << snap;
    }
}

TEST_F(Axes, AnalogAxisDeadZoneSensitivityAndClamp) {
    auto a = model.CreateAnalogAxis("Keys", "A", 1, 2, 2.0f, 0.2f);
    ASSERT_TRUE(a);
    // The name is made from joystick 1 and axis 2, and it is the key under which the device must
    // be fed below.
    EXPECT_EQ(a->_rawAxisName, "joy_1_axis_2");
    // Readings inside the dead zone of 0.2 give 0, and one exactly on its edge passes. What passes
    // is multiplied whole, without taking the dead zone off: 0.3 gives 0.6. A reading of 0.8 would
    // give 1.6 and is held at 1.
    struct Case {
        float reading, expected;
    } cases[] = {{0.15f, 0.0f}, {-0.15f, 0.0f}, {0.3f, 0.6f}, {0.8f, 1.0f}, {-0.8f, -1.0f}, {0.2f, 0.4f}};
    for (const Case& c : cases) {
        device.setAxis("joy_1_axis_2", c.reading);
        frame();
        EXPECT_NEAR(model.GetAxis("A", PlayerID::One), c.expected, 1e-5f) << c.reading;
        // The raw value skips dead zone, sensitivity and clamp, so 0.15 is still reported here.
        EXPECT_FLOAT_EQ(model.GetAxisRaw("A", PlayerID::One), c.reading);
    }
    a->invert = true;
    // No frame runs after the switch: inversion is applied when the value is asked for, to the 0.2
    // left by the last case.
    EXPECT_NEAR(model.GetAxis("A", PlayerID::One), -0.4f, 1e-5f);
}

TEST_F(Axes, MouseAxisAndOutOfRangeAxisClampedWithWarning) {
    auto m = model.CreateMouseAxis("Keys", "MX", 0, 2.0f);
    device.addMouseMovement({10, 0});
    frame();
    // Ten units of movement make a raw value of 1, and sensitivity 2 doubles it. Unlike the stick
    // above, a mouse axis is not held to 1.
    EXPECT_FLOAT_EQ(model.GetAxis("MX", PlayerID::One), 2.0f);
    EXPECT_FLOAT_EQ(model.GetAxisRaw("MX", PlayerID::One), 1.0f);
    log.clear();
    m->axis = 5;
    // Writing the field has no effect by itself; the model notices the change during the frame and
    // rebuilds the raw name then.
    frame();
    EXPECT_EQ(m->_rawAxisName, "mouse_axis_2");
    EXPECT_TRUE(log.contains(engine::LogLevel::Warning,
                             "Desired mouse axis is out of range. Mouse axis will be clamped to 2."));
    EXPECT_EQ(m->axis, 5); // the field is left as it is
    // The clamped axis is really the one in use: a wheel step of 1 comes through at sensitivity 2.
    device.addMouseWheel(1);
    frame();
    EXPECT_FLOAT_EQ(model.GetAxis("MX", PlayerID::One), 2.0f);

    auto j = model.CreateAnalogAxis("Keys", "J", 0, 0, 1, 0);
    log.clear();
    j->joystick = 14;
    j->axis = 40;
    // Both fields change before the one frame, and each gets its own warning. The name is built
    // from the clamped numbers.
    frame();
    EXPECT_EQ(j->_rawAxisName, "joy_10_axis_27");
    EXPECT_TRUE(log.contains("Desired joystick is out of range. Joystick has been clamped to 10."));
    EXPECT_TRUE(log.contains("Desired joystick axis is out of range. Joystick axis will be clamped to 27."));
    // Changing the type rebuilds the name and resets a digital value.
    j->type = InputType::Button;
    frame();
    EXPECT_EQ(j->_rawAxisName, "");
}

TEST_F(Axes, ButtonPhasesAndInversion) {
    auto b = model.CreateButton("Keys", "Fire", KeyCode::Mouse0, KeyCode::JoystickButton0);
    b->invert = true;
    // Down and up are reported if either key changes, held if either is down. In the fourth row
    // the mouse button is let go while the pad still holds, so the button is both held and up.
    struct Step {
        bool mouse, pad;
        bool held, down, up;
    } steps[] = {{true, false, true, true, false},   {true, false, true, false, false},
                 {true, true, true, true, false}, // the other key went down
                 {false, true, true, false, true},   {false, false, false, false, true},
                 {false, false, false, false, false}};
    for (const Step& s : steps) {
        device.setKey(KeyCode::Mouse0, s.mouse);
        // JoystickButton0 belongs to no particular controller, so button 0 of controller 2 is
        // enough to press it.
        device.setControllerButton(2, 0, s.pad);
        frame();
        EXPECT_EQ(model.GetButton("Fire", PlayerID::One), s.held);
        EXPECT_EQ(model.GetButtonDown("Fire", PlayerID::One), s.down);
        EXPECT_EQ(model.GetButtonUp("Fire", PlayerID::One), s.up);
    }
    float v = model.GetAxis("Fire", PlayerID::One);
    // Negative zero compares equal to 0, so this passes for either sign and the sign bit has to be
    // checked separately.
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(std::signbit(v)); // -0: inversion applies to the axis value, not to the buttons
}

TEST_F(Axes, AnalogButtonNeedsAFullReadingAfterInversion) {
    auto b = model.CreateAnalogButton("Keys", "Trigger", 0, 5);
    // The two Just states last one frame each, then settle if the reading stays. A press needs the
    // full 1, so 0.99 leaves the button released.
    struct Step {
        float reading;
        ButtonState state;
    } steps[] = {{0.99f, ButtonState::Released},   {1.0f, ButtonState::JustPressed},
                 {1.0f, ButtonState::Pressed},     {0.5f, ButtonState::JustReleased},
                 {0.5f, ButtonState::Released},    {1.0f, ButtonState::JustPressed},
                 {0.0f, ButtonState::JustReleased}};
    for (const Step& s : steps) {
        device.setAxis("joy_0_axis_5", s.reading);
        frame();
        EXPECT_EQ(b->_analogButtonState, s.state) << s.reading;
    }
    b->invert = true;
    // Inverted, -1 counts as 1 and presses the button straight from the JustReleased state of the
    // last row.
    device.setAxis("joy_0_axis_5", -1.0f);
    frame();
    EXPECT_TRUE(model.GetButtonDown("Trigger", PlayerID::One));
    EXPECT_EQ(model.GetAxis("Trigger", PlayerID::One), 0.0f);
}

TEST_F(Axes, RemoteEntriesAndWrongTypeWarnings) {
    auto ra = model.CreateRemoteAxis("Keys", "R");
    auto rb = model.CreateRemoteButton("Keys", "RB");
    model.SetRemoteAxisValue("R", 0.25f);
    // The first flag says whether the button is held, the second whether that has just changed:
    // true, true is down, false, true is up, and true, false is held with no new press.
    model.SetRemoteButtonValue("RB", true, true);
    frame();
    frame(); // remote phases do not advance on their own
    EXPECT_FLOAT_EQ(model.GetAxis("R", PlayerID::One), 0.25f);
    EXPECT_EQ(model.GetAxisRaw("R", PlayerID::One), 0.0f);
    EXPECT_TRUE(model.GetButtonDown("RB", PlayerID::One));
    model.SetRemoteButtonValue("RB", false, true);
    // Remote values count from the moment they are set; no frame is needed in between.
    EXPECT_TRUE(model.GetButtonUp("RB", PlayerID::One));
    ra->type = InputType::Button;
    model.SetRemoteAxisValue("R", 1);
    EXPECT_TRUE(log.contains(engine::LogLevel::Warning,
                             "You are trying to manually change the value of axis 'R' "
                             "which is not of type 'RemoteAxis'"));
    // The form with a configuration name makes the same type check. An entry of the wrong type
    // gives a warning, while one that is not found gives an error.
    model.SetRemoteButtonValue("Keys", "R", true, true);
    EXPECT_TRUE(log.contains("You are trying to manually change the value of button 'R' which is not of type "
                             "'RemoteButton'"));
    model.SetRemoteAxisValue("Keys", "Nope", 1);
    EXPECT_TRUE(log.contains(engine::LogLevel::Error,
                             "An axis named 'Nope' does not exist in the input configuration named 'Keys'"));
    model.SetRemoteButtonValue("Other", "RB", true, false);
    EXPECT_TRUE(
        log.contains("A remote button named 'RB' does not exist in the input configuration named 'Other'"));
    // The feeding code sets remote values from the update event.
    int calls = 0;
    model.RemoteUpdate.subscribe([&](PlayerID id) {
        EXPECT_EQ(id, PlayerID::One);
        ++calls;
        model.SetRemoteButtonValue("RB", true, false);
    });
    // The event is raised within the frame, so what the handler sets can be read right after it.
    frame();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(model.GetButton("RB", PlayerID::One));
    (void)rb;
}

TEST_F(Axes, AnyInputPerType) {
    auto b = model.CreateButton("Keys", "B", KeyCode::B);
    // At sensitivity 100 a frame of 0.01 s is enough to take the value from 0 to 1.
    auto d = model.CreateDigitalAxis("Keys", "D", KeyCode::UpArrow, KeyCode::DownArrow, 1, 100);
    frame();
    EXPECT_FALSE(model.AnyInput());
    device.setAxis("joy_0_axis_0", 0.9f);
    model.CreateAnalogAxis("Keys", "Stick", 0, 0, 1, 0);
    frame();
    EXPECT_FALSE(model.AnyInput(PlayerID::One)); // below 1
    // Full deflection counts on the negative side too, since the size of the reading decides and
    // not its sign.
    device.setAxis("joy_0_axis_0", -1.0f);
    frame();
    EXPECT_TRUE(model.AnyInput("Keys"));
    // The stick goes back to rest so that only the arrow key can account for the next result.
    device.setAxis("joy_0_axis_0", 0);
    device.setKey(KeyCode::UpArrow, true);
    frame();
    EXPECT_TRUE(model.AnyInput()); // the digital value reached 1 in one frame
    // An unknown configuration name simply has no input.
    EXPECT_FALSE(model.AnyInput("Missing"));
    EXPECT_TRUE(d->AnyKey(device));
    EXPECT_FALSE(b->AnyKeyDown(device));
}

// Text that names no key becomes None and text that names no type becomes Button, so a conversion
// always has a result. Type names are matched without regard to case.
TEST(AxisConfigurationStatic, StringConversionsCopyAndDuplicate) {
    EXPECT_EQ(AxisConfiguration::StringToKey("space"), KeyCode::Space);
    EXPECT_EQ(AxisConfiguration::StringToKey(""), KeyCode::None);
    EXPECT_EQ(AxisConfiguration::StringToKey("NotAKey"), KeyCode::None);
    EXPECT_EQ(AxisConfiguration::StringToInputType("analogaxis"), InputType::AnalogAxis);
    EXPECT_EQ(AxisConfiguration::StringToInputType("x"), InputType::Button);
    AxisConfiguration a("Jump");
    a.positive = KeyCode::Space;
    a.sensitivity = 4;
    a.type = InputType::DigitalAxis;
    a._value = 0.5f;
    auto d = AxisConfiguration::Duplicate(a);
    EXPECT_EQ(d->name, "Jump");
    EXPECT_EQ(d->positive, KeyCode::Space);
    EXPECT_EQ(d->sensitivity, 4);
    EXPECT_EQ(d->_value, 0.0f); // runtime state is not copied
    InputConfiguration c("C");
    c.axes.push_back(std::make_shared<AxisConfiguration>(a));
    auto dc = InputConfiguration::Duplicate(c);
    ASSERT_EQ(dc->axes.size(), 1u);
    // The copy is deep: it holds entries of its own, so changing one configuration leaves the
    // other alone.
    EXPECT_NE(dc->axes[0], c.axes[0]);
    EXPECT_EQ(dc->axes[0]->type, InputType::DigitalAxis);
}
