/*
 * Tests scans, which wait for a key, joystick button or axis and offer what they find to a
 * handler. A test starts a scan, changes the device and runs a frame, in which the model offers
 * candidates one after another: true from the handler accepts one and ends the scan, false lets
 * the search go on. A scan that times out, is cancelled or is replaced reports an empty result
 * instead. The later tests have handlers start or cancel scans from inside their own call, where
 * the newer state must win over the handler's answer.
 */
#include "tests/game_input/InputFixture.h"

using namespace game;
using engine::KeyCode;
using engine::LogLevel;
using inputtest::ModelFixture;

namespace {
struct Scans : ModelFixture {
    std::vector<ScanResult> offered;
    // Also called in the middle of a test to rebuild the configuration. The Cancel button must
    // exist for player one, since a scan looks it up by name in each frame and logs an error if it
    // is missing.
    void SetUp() override {
        single("Keys");
        model.CreateButton("Keys", "Cancel", KeyCode::Escape);
    }
    // Records the result before asking accept, so refused candidates and empty results appear in
    // offered too.
    ScanHandler recordAndAccept(std::function<bool(const ScanResult&)> accept) {
        return [this, accept](const ScanResult& r) {
            offered.push_back(r);
            return accept(r);
        };
    }
    // The default time-out of 10 seconds is a hundred frames of 0.1, well beyond what these tests
    // run, so a scan ends early only for the reason under test.
    ScanSettings settings(ScanFlags flags, std::optional<int> joystick = std::nullopt, float timeout = 10) {
        ScanSettings s;
        s.scanFlags = flags;
        s.joystick = joystick;
        s.timeout = timeout;
        s.cancelScanButton = "Cancel";
        s.userData = std::string("slot 3");
        return s;
    }
};
} // namespace

TEST_F(Scans, KeysAreOfferedInAscendingOrderUntilOneIsAccepted) {
    model.StartScan(settings(ScanFlags::Key),
                    recordAndAccept([](const ScanResult& r) { return r.key == KeyCode::W; }));
    EXPECT_TRUE(model.IsScanning());
    // Pressed in descending code order, so the ascending offers below cannot be an echo of the
    // order of pressing.
    device.setKey(KeyCode::W, true);
    device.setKey(KeyCode::A, true);
    device.setKey(KeyCode::Space, true);
    frame();
    // A refusal moves on to the next key within the same frame.
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].key, KeyCode::Space); // 32
    EXPECT_EQ(offered[1].key, KeyCode::A);     // 97, refused
    EXPECT_EQ(offered[2].key, KeyCode::W);     // 119, accepted
    EXPECT_EQ(offered[2].scanFlags, ScanFlags::Key);
    // Fields that do not belong to the reported source hold -1.
    EXPECT_EQ(offered[2].joystick, -1);
    EXPECT_EQ(offered[2].mouseAxis, -1);
    EXPECT_EQ(std::any_cast<std::string>(offered[2].userData), "slot 3");
    EXPECT_FALSE(model.IsScanning());
}

// Without a limit, a button is reported by the code shared between controllers: button 3 gives 330
// + 3 = 333 and button 19 gives 349. With the scan limited to controller 1, the same button gives
// that controller's own code, 370 + 3 = 373. The joystick field names the controller in both
// forms.
TEST_F(Scans, SourceOrderAndControllerLimits) {
    struct Case {
        ScanFlags flags;
        std::optional<int> limit;
        int pressedController, pressedButton;
        KeyCode expectKey;
        int expectJoystick;
    } cases[] = {
        {ScanFlags::JoystickButton, std::nullopt, 1, 3, KeyCode(333), 1},
        {ScanFlags::JoystickButton, 1, 1, 3, KeyCode(373), 1},
        {ScanFlags::JoystickButton, 0, 1, 3, KeyCode::None, 0}, // other controller: nothing
        {ScanFlags::JoystickButton, 9, 9, 3, KeyCode::None, 0}, // no button codes for controller 9
        {ScanFlags::Key, std::nullopt, 1, 3, KeyCode::None, 0}, // keys only
        {ScanFlags::Key | ScanFlags::JoystickButton, std::nullopt, 7, 19, KeyCode(349), 7},
    };
    for (const Case& c : cases) {
        offered.clear();
        model.StartScan(settings(c.flags, c.limit), recordAndAccept([](const ScanResult&) { return true; }));
        device.setControllerButton(c.pressedController, c.pressedButton, true);
        frame();
        // Released and given a frame of its own, so the next case starts with a new press.
        device.setControllerButton(c.pressedController, c.pressedButton, false);
        frame();
        if (c.expectKey == KeyCode::None) {
            EXPECT_TRUE(offered.empty()) << int(c.flags);
            // Input from a source outside the scan neither reaches the handler nor ends the scan.
            EXPECT_TRUE(model.IsScanning());
            // Cancelling adds an empty result to offered, which is cleared at the top of the next
            // case.
            model.CancelScan();
            continue;
        }
        ASSERT_EQ(offered.size(), 1u) << int(c.flags);
        EXPECT_EQ(offered[0].scanFlags, ScanFlags::JoystickButton);
        EXPECT_EQ(offered[0].key, c.expectKey);
        EXPECT_EQ(offered[0].joystick, c.expectJoystick);
    }
}

TEST_F(Scans, AxesNeedAFullReading) {
    model.StartScan(settings(ScanFlags::JoystickAxis | ScanFlags::MouseAxis),
                    recordAndAccept([](const ScanResult& r) { return r.scanFlags == ScanFlags::MouseAxis; }));
    // A partial deflection of 0.7 is ignored; the same axis at -1 is offered below, so either
    // direction counts.
    device.setAxis("joy_2_axis_4", 0.7f);
    frame();
    EXPECT_TRUE(offered.empty());
    device.setAxis("joy_2_axis_4", -1.0f);
    // Set after controller 2 but offered before it, because the table position 0 × 28 + 1 = 1
    // comes before 2 × 28 + 4 = 60.
    device.setAxis("joy_0_axis_1", 1.0f);
    device.addMouseWheel(1);
    frame();
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].joystick, 0); // table order: controller 0 first
    EXPECT_EQ(offered[0].joystickAxis, 1);
    EXPECT_EQ(offered[1].joystick, 2);
    EXPECT_EQ(offered[1].joystickAxis, 4);
    EXPECT_EQ(offered[1].joystickAxisValue, -1.0f);
    EXPECT_EQ(offered[1].key, KeyCode::None);
    EXPECT_EQ(offered[2].mouseAxis, 2); // joystick axes before the mouse
    EXPECT_EQ(offered[2].joystickAxis, -1);
    EXPECT_FALSE(model.IsScanning());
}

TEST_F(Scans, EndingWithAnEmptyResult) {
    struct Case {
        const char* what;
        float timeout;
        std::function<void()> act;
    } cases[] = {
        {"time-out of 0, before any source", 0,
         [&] {
             // The key is down in the very frame that times out, yet the result is empty, so the
             // time-out is tested before the sources.
             device.setKey(KeyCode::A, true);
             frame();
         }},
        {"time-out passes", 0.25f,
         [&] {
             // Frames last 0.1 seconds: after two the scan has run for 0.2, and the third takes it
             // to 0.3, past 0.25.
             frame();
             frame();
             frame();
         }},
        {"cancel button", 10,
         [&] {
             device.setKey(KeyCode::Escape, true);
             frame();
         }},
        {"CancelScan", 10, [&] { model.CancelScan(); }},
        {"a new start", 10,
         [&] { model.StartKeyboardButtonScan([](KeyCode, auto&) { return true; }, 1, ""); }},
        {"no player-one configuration", 10,
         [&] {
             // The scan ends in the next frame, not at the deletion itself.
             model.DeleteInputConfiguration("Keys");
             frame();
         }},
    };
    for (const Case& c : cases) {
        // Restores the configuration and its Cancel button for each case. The release and the
        // frame that follow clear presses left by the case before.
        SetUp();
        device.releaseAll();
        frame();
        offered.clear();
        model.StartScan(settings(ScanFlags::Key, std::nullopt, c.timeout),
                        recordAndAccept([](const ScanResult&) { return true; }));
        c.act();
        ASSERT_EQ(offered.size(), 1u) << c.what;
        EXPECT_EQ(offered[0].scanFlags, ScanFlags::None) << c.what;
        EXPECT_EQ(offered[0].key, KeyCode::None);
        EXPECT_EQ(offered[0].joystick, -1);
        EXPECT_EQ(std::any_cast<std::string>(offered[0].userData), "slot 3") << c.what;
        // After a new start, the scan still running is the replacement; the old one has already
        // had its empty result.
        if (std::string(c.what) != "a new start") {
            EXPECT_FALSE(model.IsScanning()) << c.what;
        }
        model.CancelScan();
    }
}

TEST_F(Scans, TypedStartsAndTheirChecks) {
    std::vector<KeyCode> keys;
    std::vector<int> axes;
    model.StartJoystickButtonScan(
        [&](KeyCode k, auto&) {
            keys.push_back(k);
            return true;
        },
        1, 5, "");
    model.CancelScan(); // typed handlers get no key on an empty result
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], KeyCode::None);
    // A key scan after a controller-limited one covers every controller.
    model.StartKeyScan(
        [&](KeyCode k, const std::vector<std::any>& u) {
            keys.push_back(k);
            // User data comes back as a list of std::any, so 42 has to be read as an int.
            EXPECT_EQ(std::any_cast<int>(u.at(0)), 42);
            return true;
        },
        5, "", {42});
    device.setControllerButton(6, 2, true);
    frame();
    // Button 2 on controller 6 gives the shared code 330 + 2 = 332, so the earlier limit to
    // controller 1 was not carried over.
    EXPECT_EQ(keys.back(), KeyCode(332));
    model.StartMouseAxisScan(
        [&](int a, auto&) {
            axes.push_back(a);
            return true;
        },
        5, "");
    device.addMouseMovement({0, 30});
    frame();
    EXPECT_EQ(axes, std::vector<int>{1});
    model.StartJoystickAxisScan(
        [&](int a, auto&) {
            axes.push_back(a);
            return true;
        },
        std::nullopt, 5, "");
    model.CancelScan();
    // Axis handlers receive -1 where key handlers receive None.
    EXPECT_EQ(axes.back(), -1);

    log.clear();
    model.StartJoystickAxisScan([](int, auto&) { return true; }, 11, 5, "");
    EXPECT_TRUE(log.contains(LogLevel::Error, "Joystick is out of range. Cannot start joystick axis scan."));
    model.StartScan(settings(ScanFlags::Key, -1), [](const ScanResult&) { return true; });
    EXPECT_TRUE(log.contains(LogLevel::Error, "Joystick is out of range. Cannot start scan."));
    model.StartJoystickButtonScan([](KeyCode, auto&) { return true; }, 12, 5, "");
    EXPECT_TRUE(
        log.contains(LogLevel::Error, "Joystick is out of range. Cannot start joystick button scan."));
    EXPECT_FALSE(model.IsScanning());
    model.StartScan(settings(ScanFlags::Key), ScanHandler()); // no handler: no scan
    EXPECT_FALSE(model.IsScanning());
    bool called = false;
    // With no source selected the scan is over after one frame, and the handler is never called,
    // not even with an empty result.
    model.StartScan(settings(ScanFlags::None), [&](const ScanResult&) { return called = true; });
    frame();
    EXPECT_FALSE(model.IsScanning());
    EXPECT_FALSE(called);
}

// The range check comes before the running scan is touched. A valid start would have ended that
// scan with an empty result.
TEST_F(Scans, AnOutOfRangeStartKeepsTheRunningScan) {
    model.StartKeyboardButtonScan([](KeyCode, auto&) { return true; }, 5, "");
    model.StartJoystickAxisScan([](int, auto&) { return true; }, 20, 5, "");
    EXPECT_TRUE(model.IsScanning());
}

TEST_F(Scans, HandlerMayStartANewScanOnAcceptOrTimeout) {
    int firstCalls = 0, secondCalls = 0;
    KeyCode second = KeyCode::None;
    // Stored in a variable so that several handlers can start the same follow-up scan from inside
    // their own call.
    std::function<void()> startSecond = [&] {
        model.StartKeyboardButtonScan(
            [&](KeyCode k, auto&) {
                ++secondCalls;
                second = k;
                return true;
            },
            5, "");
    };
    model.StartKeyboardButtonScan(
        [&](KeyCode, auto&) {
            ++firstCalls;
            startSecond(); // chained rebinding: the next action's scan
            return true;
        },
        5, "");
    device.setKey(KeyCode::A, true);
    device.setKey(KeyCode::B, true);
    frame();
    EXPECT_EQ(firstCalls, 1);  // no recursion into the first handler
    EXPECT_EQ(secondCalls, 0); // B was not offered to the new scan in the old scan's frame
    EXPECT_TRUE(model.IsScanning());
    // A and B are still held and have lower codes than C, so getting C shows that only new presses
    // are offered.
    device.setKey(KeyCode::C, true);
    frame();
    EXPECT_EQ(second, KeyCode::C);

    // On time-out too.
    firstCalls = secondCalls = 0;
    model.StartKeyboardButtonScan(
        [&](KeyCode k, auto&) {
            ++firstCalls;
            if (k == KeyCode::None) startSecond();
            return true;
        },
        0, "");
    frame();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_TRUE(model.IsScanning());
    device.setKey(KeyCode::D, true);
    frame();
    EXPECT_EQ(second, KeyCode::D);

    // A handler that starts a new scan and refuses, or cancels its own scan and refuses: the
    // refusal does not bring the old scan back.
    second = KeyCode::None;
    model.StartKeyboardButtonScan(
        [&](KeyCode k, auto&) {
            if (k != KeyCode::None) startSecond();
            return false;
        },
        5, "");
    // Clears the keys held so far, so that E is the only new press when the refusing handler runs.
    device.releaseAll();
    frame();
    device.setKey(KeyCode::E, true);
    frame();
    EXPECT_TRUE(model.IsScanning());
    // Goes to the second scan, which survived the first handler's refusal.
    device.setKey(KeyCode::F, true);
    frame();
    EXPECT_EQ(second, KeyCode::F);
    model.StartKeyboardButtonScan(
        [&](KeyCode, auto&) {
            // The handler ends its own scan and then returns false; the cancellation must outlast
            // that answer.
            model.CancelScan();
            return false;
        },
        5, "");
    device.setKey(KeyCode::G, true);
    frame();
    EXPECT_FALSE(model.IsScanning());
}

TEST_F(Scans, MissingCancelButtonLogsEveryFrame) {
    model.StartKeyboardButtonScan([](KeyCode, auto&) { return false; }, 0.35f, "NoSuchButton");
    log.clear();
    frame();
    frame();
    EXPECT_EQ(log.count(LogLevel::Error), 2);
    EXPECT_TRUE(
        log.contains("An button named 'NoSuchButton' does not exist in the active input configuration for "
                     "player One"));
    // Two more frames bring the total to 0.4 seconds, past the 0.35 limit. The handler accepts
    // nothing, so only the time-out can end this scan.
    frame();
    frame();
    EXPECT_FALSE(model.IsScanning()); // ended by the time-out
}

TEST_F(Scans, IgnoreTimescaleUsesRealTime) {
    model._ignoreTimescale = true;
    model.StartKeyboardButtonScan([](KeyCode, auto&) { return false; }, 0.5f, "");
    for (int i = 0; i < 10; ++i) {
        // Advances the clock by hand because frame() would move game time as well. Ten steps of
        // 0.1 make 1 second of real time, past the 0.5 limit, while clock.time stands still.
        clock.realtimeSinceStartup += 0.1;
        device.beginFrame();
        model.Update(); // game time frozen, as while paused
    }
    EXPECT_FALSE(model.IsScanning());
}
