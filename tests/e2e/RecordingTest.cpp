// Recording a run and replaying it: the same end state (by its hash), from a headless script or
// from the window, and recordings that are not whole refused with the reason.
#include "RunnerFixture.h"

namespace {

// Walking, looking and firing in the player's yard: input that moves the world.
const char* const kYardScript = R"([
    {"wait_frames": 5}, {"key": "W", "down": true}, {"axis": "mouse_axis_0", "value": 3.5},
    {"wait_frames": 30}, {"key": "LeftShift", "down": true}, {"axis": "mouse_axis_1", "value": -2},
    {"wait_frames": 20}, {"key": "W", "down": false}, {"key": "Mouse0", "down": true},
    {"wait_frames": 20}, {"key": "Mouse0", "down": false}, {"wait_frames": 5}])";

} // namespace

// Compares a recorded run with its replay, then with two runs that must end differently: one with
// the same seed but no input, and one replayed from a recording with a single changed value.
TEST_F(Runner, ARecordedRunReplaysToTheSameStateAndAnEditedOneDoesNot) {
    fs::path script = write("yard.json", kYardScript), rec = dir / "yard.rec", still = dir / "still.json";
    // 80 frames match the waits of the yard script, 5 + 30 + 20 + 20 + 5, so the idle run has as
    // many frames to wait through and the difference comes from the input. The name is taken from
    // still, so write creates the file at that very path.
    write(still.filename().string(), R"([{"wait_frames": 80}])");
    Result r = launch({"--scene", "PlayerTestYard", "--seed", "7", "--script", script.string(), "--record",
                       rec.string(), "--dump", (dir / "recorded.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json recorded = dumpAt(dir / "recorded.json");
    // Without this check, two dumps that both lacked a hash would compare equal as null.
    ASSERT_TRUE(recorded["hash"].is_string());

    // Another save folder: the replay brings its own start.
    Result again =
        run({"--headless", "--data", std::string(FIELDOPS_SOURCE_DIR) + "/data", "--save-dir",
             (dir / "other").string(), "--replay", rec.string(), "--dump", (dir / "replayed.json").string()});
    ASSERT_EQ(again.code, 0) << again.err;
    json replayed = dumpAt(dir / "replayed.json");
    EXPECT_EQ(replayed["hash"], recorded["hash"]);
    EXPECT_EQ(replayed["frame"], recorded["frame"]);
    // The hash already covers the end state; comparing the objects as well lets a failure show
    // what differs.
    EXPECT_EQ(replayed["objects"], recorded["objects"]);

    // The input mattered: standing still ends elsewhere.
    Result idle = launch({"--scene", "PlayerTestYard", "--seed", "7", "--script", still.string(), "--dump",
                          (dir / "idle.json").string()});
    ASSERT_EQ(idle.code, 0) << idle.err;
    EXPECT_NE(dumpAt(dir / "idle.json")["hash"], recorded["hash"]);

    // One look movement changed: the replay says it ended elsewhere (exit 4).
    std::string text = slurp(rec);
    // This is the script's mouse_axis_0 movement of 3.5 as the recording stores it. The
    // replacement has the same 14 characters, and the end hash in the file stays as it was, so the
    // replay finishes in a state that no longer matches it.
    size_t at = text.find("[\"axis\",0,3.5]");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
    text.replace(at, 14, "[\"axis\",0,2.5]");
    fs::path edited = write("edited.rec", text);
    Result diverged = launch({"--replay", edited.string()});
    EXPECT_EQ(diverged.code, 4) << diverged.err;
    EXPECT_NE(diverged.err.find("the replay ended in state"), std::string::npos) << diverged.err;
}

// Covers the steps that are not device input: a scene load, interface clicks and a call to a
// component's op have to be kept in the recording as well. Both launches use the same save folder,
// so the replay runs on one that the first run has already used and still has to end with the same
// preferences.
TEST_F(Runner, MenuClicksAndCallsOfAScriptReplayToo) {
    fs::path script = write("level.json", std::string("[") + kConsent + R"(,
        {"until": {"scene": "MainMenuUI"}}, {"wait_frames": 2}, {"load": "TestLevel"},
        {"until": {"active": "InGameUI/ObjectivePanel/StartButton"}},
        {"click": "InGameUI/ObjectivePanel/StartButton"}, {"wait_frames": 3},
        {"call": {"component": "TestTarget", "op": "Kill"}}, {"wait_frames": 30}])");
    fs::path rec = dir / "level.rec";
    Result r =
        launch({"--script", script.string(), "--record", rec.string(), "--dump", (dir / "a.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    Result again = launch({"--replay", rec.string(), "--dump", (dir / "b.json").string()});
    ASSERT_EQ(again.code, 0) << again.err;
    json a = dumpAt(dir / "a.json"), b = dumpAt(dir / "b.json");
    EXPECT_EQ(a["scene"], "TestLevel");
    EXPECT_EQ(b["hash"], a["hash"]);
    EXPECT_EQ(b["prefs"], a["prefs"]);
}

// Records in a window and replays without one, so the state may not depend on how the frames were
// drawn.
TEST_F(Runner, AWindowedRecordingReplaysHeadless) {
    fs::path rec = dir / "window.rec";
    Result r =
        runDrawn({"--data", std::string(FIELDOPS_SOURCE_DIR) + "/data", "--save-dir", (dir / "save").string(),
                  "--scene", "PlayerTestYard", "--width", "640", "--height", "360", "--screenshot",
                  (dir / "shot.png").string(), "--frames", "60", "--record", rec.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The windowed run writes no dump, so the hash to compare with is the endHash that the
    // recording itself carries.
    json recording = json::parse(slurp(rec));
    ASSERT_EQ(recording["frameCount"], 60);
    // The window's size reached the device, so the replay lays out the same screen.
    EXPECT_NE(slurp(rec).find("[\"screen_size\",640.0,360.0]"), std::string::npos);
    Result again = launch({"--replay", rec.string(), "--dump", (dir / "replayed.json").string()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(dumpAt(dir / "replayed.json")["hash"], recording["endHash"]);
}

// Damages a good recording in one way at a time and expects a refusal before anything is played,
// then tries one that is well formed but does not match the run.
TEST_F(Runner, RecordingsThatAreNotWholeAreRefused) {
    // Kept to three frames so that the edits below can rely on exact text: a frameCount of 3 and a
    // single press of W, stored as a key event.
    fs::path script = write("short.json", R"([{"key": "W", "down": true}, {"wait_frames": 3}])");
    fs::path rec = dir / "short.rec";
    // The recording is the source for the cases below, so the test stops here if it was not made.
    ASSERT_EQ(
        launch({"--script", script.string(), "--scene", "PlayerTestYard", "--record", rec.string()}).code, 0);
    const std::string good = slurp(rec);
    // An edit whose text is not found fails the test by itself; without that, the good recording
    // would be played unchanged under the case's name.
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    // "cut" and "empty" are not complete JSON; the other cases still parse, so each has to be
    // caught by a check of the content. "hashes" gives one hash for three frames, while "hash"
    // gives the right number but with one digit each, which separates the check of the count from
    // the check of the form.
    struct Case {
        std::string name, text, reason;
    } cases[] = {
        {"cut", good.substr(0, good.size() / 2), "not a whole recording"},
        {"empty", "", "not a whole recording"},
        {"other", R"({"frames": []})", "not an input recording"},
        {"count", edit("\"frameCount\": 3", "\"frameCount\": 4"), "holds 3 frames, not the 4"},
        {"unfinished", edit("\"endHash\": \"", "\"endHash\": \"x"), "no state hash at its end"},
        {"event", edit("[\"key\",119,1]", "[\"key\",119]"), "frame 1: the input event \"key\" has 2 values"},
        {"length", edit("[0.016666668,", "[-1,"), "frame 1: the frame's length is out of range"},
        {"step", edit("[\"key\",119,1]]", "[\"key\",119,1]],[{\"wait_frames\": 2}]"),
         "frame 1: a recording holds only clicks, calls and loads"},
        {"call", edit("[\"key\",119,1]]", "[\"key\",119,1]],[{\"call\": {\"op\": \"Kill\"}}]"),
         "frame 1: recorded step (call): a call names a component and an op"},
        {"hashes",
         edit(",\n \"frameCount\"", ",\n \"frameHashes\": [\"0123456789abcdef\"],\n \"frameCount\""),
         "\"frameHashes\" holds one state hash for each frame"},
        {"hash", edit(",\n \"frameCount\"", ",\n \"frameHashes\": [\"0\", \"1\", \"2\"],\n \"frameCount\""),
         "frame 1: a state hash is 16 hexadecimal digits"},
    };
    for (const Case& c : cases) {
        fs::path bad = write(c.name + ".rec", c.text);
        Result r = launch({"--replay", bad.string(), "--dump", (dir / "never.json").string()});
        // Exit code 2 means the recording was refused; a replay that ran and ended differently
        // gives 4.
        EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "never.json")) << c.name << ": no dump of a half-played run";
    }
    // With each frame's state kept, a replay stops at the first frame that differs and names it.
    Result parted =
        launch({"--replay",
                write("parted.rec", edit(",\n \"frameCount\"",
                                         ",\n \"frameHashes\": [\"0000000000000000\", "
                                         "\"0000000000000000\", \"0000000000000000\"],\n \"frameCount\""))
                    .string(),
                "--dump", (dir / "parted.json").string()});
    // The three hashes in this recording have the right number and length, so they pass the checks
    // that "hashes" and "hash" fail. The replay therefore starts, and the result is 4 and not 2.
    EXPECT_EQ(parted.code, 4) << parted.err;
    EXPECT_NE(parted.err.find("parted from the recording at frame 1 (state "), std::string::npos)
        << parted.err;
    // Unlike a refused recording, a parted replay does write its dump, and it stands at frame 1 of
    // the 3 recorded.
    EXPECT_EQ(dumpAt(dir / "parted.json")["frame"], 1) << "the run stops at the frame that parted";

    // A replay takes its start from the recording alone.
    Result clash = launch({"--replay", rec.string(), "--seed", "3"});
    EXPECT_EQ(clash.code, 2);
    EXPECT_NE(clash.err.find("drop --seed"), std::string::npos) << clash.err;
}
