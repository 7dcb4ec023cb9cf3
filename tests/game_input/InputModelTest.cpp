/*
 * Tests the input model on its own, with the fixture's device and clock in place of a world.
 * Configurations are put into the model's public list, and Awake() or Reinitialize() turns that
 * list into lookup tables and player slots; the create and delete calls keep both in step without
 * such a rebuild. Failures show up as a null, false or zero answer, usually paired with a log
 * message, and changes to slots are also watched through events. The last test takes the event
 * type alone and alters its subscribers while it is being raised.
 */
#include "tests/game_input/InputFixture.h"

using namespace game;
using engine::KeyCode;
using engine::LogLevel;
using inputtest::ModelFixture;

namespace {

// Builds a configuration with one Space-bound axis per name, without adding it to a model.
// Repeated names are kept as separate axes, which the duplicate test relies on.
std::shared_ptr<InputConfiguration> config(const char* name, std::initializer_list<const char*> buttons) {
    auto c = std::make_shared<InputConfiguration>(name);
    for (const char* b : buttons) {
        auto a = std::make_shared<AxisConfiguration>(b);
        a->positive = KeyCode::Space;
        c->axes.push_back(a);
    }
    return c;
}

} // namespace

// Player one falls back to the first configuration in the list when its default names none of
// them, but player two is left empty. With "Missing" for both, player one gets A and player two
// gets nothing.
TEST_F(ModelFixture, InitialiseSlotDefaultsAndFallback) {
    struct Case {
        const char* one;
        const char* two;
        const char* expectOne;
        const char* expectTwo; // "" for none
    } cases[] = {
        {"B", "A", "B", "A"}, {"Missing", "Missing", "A", ""}, {"", "", "A", ""}, {"C", "", "C", ""}};
    for (const Case& c : cases) {
        model._inputConfigurations = {config("A", {"Fire"}), config("B", {}), config("C", {})};
        model._playerOneDefault = c.one;
        model._playerTwoDefault = c.two;
        model.Awake();
        // Fatal on failure, because the next line dereferences the slot.
        ASSERT_TRUE(model.PlayerOneConfiguration());
        EXPECT_EQ(model.PlayerOneConfiguration()->name, c.expectOne);
        EXPECT_EQ(model.PlayerTwoConfiguration() ? model.PlayerTwoConfiguration()->name : "", c.expectTwo);
        EXPECT_FALSE(model.PlayerThreeConfiguration());
    }
    EXPECT_EQ(model._keys.size(), engine::allKeyCodes().size());
    // The table is flat, 11 joysticks × 28 axes = 308 names, indexed by joystick * 28 + axis.
    // Joystick 1, axis 5 is therefore entry 33. The size check is fatal because that entry is read
    // next.
    ASSERT_EQ(model._rawJoystickAxes.size(), 308u);
    EXPECT_EQ(model._rawJoystickAxes[1 * 28 + 5], "joy_1_axis_5");
    EXPECT_EQ(model._rawMouseAxes[2], "mouse_axis_2");
}

// Covers both levels of naming: two configurations called A, and two axes called Fire inside the
// first of them.
TEST_F(ModelFixture, DuplicatesAreWarnedAndOnlyTheFirstIsReachable) {
    auto first = config("A", {"Fire", "Fire"});
    auto second = config("A", {"Jump"});
    model._inputConfigurations = {first, second};
    model.Awake();
    EXPECT_TRUE(log.contains(LogLevel::Warning,
                             "An input configuration named 'A' already exists in the lookup table"));
    EXPECT_TRUE(
        log.contains(LogLevel::Warning, "Input configuration 'A' already contains an axis named 'Fire'"));
    EXPECT_EQ(model.GetInputConfiguration("A"), first);
    EXPECT_EQ(model.GetAxisConfiguration("A", "Fire"), first->axes[0]);
    // Jump exists only in the second A. Lookup by name stops at the first, so the axes of the two
    // are not merged.
    EXPECT_FALSE(model.GetAxisConfiguration("A", "Jump"));
}

TEST_F(ModelFixture, EmptyListClearsTheLookupTables) {
    single("Old");
    model.CreateButton("Old", "Fire", KeyCode::Space);
    model._inputConfigurations.clear();
    // The list was emptied directly, so the tables and slots built from it have to be dropped by
    // this rebuild.
    model.Reinitialize();
    EXPECT_FALSE(model.GetInputConfiguration("Old"));
    EXPECT_FALSE(model.GetAxisConfiguration("Old", "Fire"));
    EXPECT_FALSE(model.PlayerOneConfiguration());
    // An empty slot gives the same answer and message as an unknown name in a filled one.
    EXPECT_FALSE(model.GetButton("Fire", PlayerID::One));
    EXPECT_TRUE(log.contains(
        LogLevel::Error,
        "An button named 'Fire' does not exist in the active input configuration for player One"));
}

TEST_F(ModelFixture, QueriesAreCaseSensitiveAndLogEveryTime) {
    single();
    model.CreateButton("Keys", "Fire", KeyCode::Mouse0);
    device.setKey(KeyCode::Mouse0, true);
    frame();
    EXPECT_TRUE(model.GetButton("Fire", PlayerID::One));
    log.clear();
    EXPECT_FALSE(model.GetButton("fire", PlayerID::One));
    EXPECT_FALSE(model.GetButtonDown("fire", PlayerID::One));
    EXPECT_EQ(model.GetAxis("fire", PlayerID::One), 0.0f);
    // The name is valid for player one, but slot three has no configuration, so this lookup fails
    // too.
    EXPECT_EQ(model.GetAxisRaw("Fire", PlayerID::Three), 0.0f);
    // Four failed lookups give four errors: repeating a bad name does not silence it.
    EXPECT_EQ(log.count(LogLevel::Error), 4);
    EXPECT_TRUE(log.contains(
        "An button named 'fire' does not exist in the active input configuration for player One"));
    EXPECT_TRUE(
        log.contains("An axis named 'fire' does not exist in the active input configuration for player One"));
    EXPECT_TRUE(log.contains(
        "An axis named 'Fire' does not exist in the active input configuration for player Three"));
    // A button asked as an axis is not an error.
    log.clear();
    EXPECT_EQ(model.GetAxis("Fire", PlayerID::One), 0.0f);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(ModelFixture, SetInputConfiguration) {
    model._inputConfigurations = {config("A", {"Fire"}), config("B", {"Fire"})};
    model.Awake();
    std::vector<PlayerID> changed;
    model.ConfigurationChanged.subscribe([&](PlayerID id) { changed.push_back(id); });
    auto fireA = model.GetAxisConfiguration("A", "Fire");
    fireA->type = InputType::RemoteButton;
    // A remote button keeps its state in the axis itself, so Pressed serves as a marker that would
    // reveal a reset by the redundant assignment below.
    fireA->_remoteButtonState = ButtonState::Pressed;

    model.SetInputConfiguration("A", PlayerID::One); // already this slot's: nothing changes
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(fireA->_remoteButtonState, ButtonState::Pressed);

    // A configuration can serve one slot at a time; the request is refused and slot two stays
    // empty.
    model.SetInputConfiguration("A", PlayerID::Two);
    EXPECT_TRUE(log.contains(LogLevel::Error,
                             "The input configuration named 'A' is already being used by player One"));
    EXPECT_FALSE(model.PlayerTwoConfiguration());

    model.SetInputConfiguration("Nope", PlayerID::Two);
    EXPECT_TRUE(log.contains(LogLevel::Error, "An input configuration named 'Nope' does not exist"));

    model.SetInputConfiguration("B", PlayerID::Two);
    // The redundant, refused and unknown requests above raised nothing, so this is the first
    // event.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], PlayerID::Two);
    model.SetInputConfiguration("B"); // player one takes B? B is player two's
    EXPECT_EQ(model.PlayerOneConfiguration()->name, "A");
    model.DeleteInputConfiguration("B");
    model.SetInputConfiguration("A", PlayerID::One);
    // Still one event: neither the refused move of B, nor its deletion, nor assigning A to its own
    // slot again raises another.
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(ModelFixture, CreateAndDeleteWithTheirErrors) {
    single("Keys");
    EXPECT_FALSE(model.CreateInputConfiguration("Keys"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "An input configuration named 'Keys' already exists"));
    auto pad = model.CreateInputConfiguration("Pad");
    ASSERT_TRUE(pad);
    // New configurations go to the end of the list, so the first entry, player one's fallback,
    // stays the same.
    EXPECT_EQ(model._inputConfigurations.back(), pad);

    struct Case {
        std::function<InputModel::AxisPtr()> create;
        // The cases share Pad and must run in this order, since the duplicate Fire needs the one
        // created before it. The limits are tried at their edges: mouse axis 3, joystick axis 28
        // and joystick 11 are refused, while joystick 10 with axis 27 is accepted. With joystick
        // -1 and axis 30 both wrong, the axis error is the one expected.
        const char* error; // nullptr: created
    } cases[] = {
        {[&] { return model.CreateButton("Nope", "X", KeyCode::A); },
         "An input configuration named 'Nope' does not exist"},
        {[&] { return model.CreateButton("Pad", "Fire", KeyCode::A); }, nullptr},
        {[&] { return model.CreateEmptyAxis("Pad", "Fire"); },
         "The input configuration named Pad already contains an axis configuration named Fire"},
        {[&] { return model.CreateMouseAxis("Pad", "M", 3, 1); },
         "Mouse axis is out of range. Cannot create new mouse axis."},
        {[&] { return model.CreateAnalogAxis("Pad", "S", 0, 28, 1, 0); },
         "Joystick axis is out of range. Cannot create new analog axis."},
        {[&] { return model.CreateAnalogAxis("Pad", "S", 11, 0, 1, 0); },
         "Joystick is out of range. Cannot create new analog axis."},
        {[&] { return model.CreateAnalogButton("Pad", "T", -1, 30); },
         "Joystick axis is out of range. Cannot create new analog button."},
        {[&] { return model.CreateAnalogButton("Pad", "T", -1, 3); },
         "Joystick is out of range. Cannot create new analog button."},
        {[&] { return model.CreateAnalogButton("Pad", "T", 10, 27); }, nullptr},
        {[&] {
             return model.CreateDigitalAxis("Pad", "D", KeyCode::W, KeyCode::S, KeyCode::UpArrow,
                                            KeyCode::DownArrow, 2, 3);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that an earlier case's message cannot satisfy this one.
        log.clear();
        auto a = c.create();
        if (c.error) {
            EXPECT_FALSE(a) << c.error;
            EXPECT_TRUE(log.contains(LogLevel::Error, c.error)) << c.error;
        } else {
            ASSERT_TRUE(a);
            EXPECT_EQ(pad->axes.back(), a);
        }
    }
    auto d = model.GetAxisConfiguration("Pad", "D");
    EXPECT_EQ(d->altNegative, KeyCode::DownArrow);
    EXPECT_EQ(d->gravity, 2);
    EXPECT_EQ(d->sensitivity, 3);
    // Fire, T and D; the refused calls left nothing behind.
    EXPECT_EQ(pad->axes.size(), 3u);

    EXPECT_TRUE(model.DeleteAxisConfiguration("Pad", "Fire"));
    EXPECT_FALSE(model.DeleteAxisConfiguration("Pad", "Fire"));
    EXPECT_FALSE(model.DeleteAxisConfiguration("Nope", "D"));
    EXPECT_EQ(pad->axes.size(), 2u);

    model.SetInputConfiguration("Pad", PlayerID::Four);
    EXPECT_TRUE(model.DeleteInputConfiguration("Pad"));
    // Deleting a configuration also empties the slot that was using it.
    EXPECT_FALSE(model.PlayerFourConfiguration());
    EXPECT_FALSE(model.GetInputConfiguration("Pad"));
    EXPECT_FALSE(model.DeleteInputConfiguration("Pad"));
    EXPECT_EQ(model._inputConfigurations.size(), 1u);
    std::vector<std::string> dirty;
    model.ConfigurationDirty.subscribe([&](const std::string& n) { dirty.push_back(n); });
    model.SetConfigurationDirty("Keys");
    EXPECT_EQ(dirty, std::vector<std::string>{"Keys"});
}

TEST_F(ModelFixture, SlotsUpdateInOrderAndOnlyWhenActive) {
    model._inputConfigurations = {config("A", {}), config("B", {}), config("C", {})};
    model._playerThreeDefault = "C";
    model.Awake();
    std::vector<PlayerID> order;
    model.RemoteUpdate.subscribe([&](PlayerID id) { order.push_back(id); });
    frame();
    // Player one gets A by fallback and player three gets C by name. B is in the list but no slot
    // uses it, so it takes no part in the update.
    EXPECT_EQ(order, (std::vector<PlayerID>{PlayerID::One, PlayerID::Three}));
}

TEST_F(ModelFixture, WithoutDeviceOrClockAnswersNeutral) {
    // Never attached, so both Update() and the queries have to cope without a device or a clock.
    InputModel bare;
    bare._inputConfigurations = {config("A", {"Fire"})};
    bare.Awake();
    bare.Update();
    EXPECT_FALSE(bare.GetButton("Fire", PlayerID::One));
    EXPECT_FALSE(bare.anyKey());
    EXPECT_EQ(bare.touchCount(), 0);
}

TEST(InputEventTest, SubscribersAddedOrRemovedDuringARaise) {
    InputEvent<int> e;
    std::vector<std::string> calls;
    int second = 0;
    // The lambda refers to first and second by reference, so it sees the ids assigned after it was
    // created. It runs only when the event is raised.
    int first = e.subscribe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        // The handler removes itself and then goes on using its captures, so the event must keep
        // the running callable alive until it returns.
        e.unsubscribe(first);
        e.unsubscribe(second);
        // Adds enough handlers that their storage would probably have to grow in the middle of the
        // raise.
        for (int i = 0; i < 40; ++i)
            e.subscribe([&](int) { calls.push_back("late"); });
    });
    second = e.subscribe([&](int) { calls.push_back("second"); });
    e.raise(1);
    // The removed second handler is skipped and the new ones wait for the next raise, although
    // both changes happened during this one.
    EXPECT_EQ(calls, std::vector<std::string>{"first 1"});
    calls.clear();
    e.raise(2);
    EXPECT_EQ(calls.size(), 40u);
    EXPECT_EQ(e.size(), 40u);
}
