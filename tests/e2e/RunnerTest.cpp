// The headless runner as a program: command line, exit codes, scripts and the dump.
#include <gtest/gtest.h>

#include "RunnerFixture.h"

// Starts the program once with the consent step as its whole script, then judges the launch from
// the JSON dump alone. The test passes no frame budget, so the run ends with the script, still in
// Startup, and the frame number can be checked exactly.
TEST_F(Runner, FirstLaunchSeedsTheStore) {
    fs::path script = write("consent.json", std::string("[") + kConsent + "]");
    Result r = launch({"--script", script.string(), "--dump", (dir / "dump.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json d = dumpAt(dir / "dump.json");
    // At 60 frames a second that is 1 + 60 = 61, so the number depends on the frame rate the
    // runner uses when --fps is absent.
    EXPECT_EQ(d["frame"], 61); // one frame, then the loading's first second
    EXPECT_EQ(d["scene"], "Startup");
    EXPECT_EQ(d["timeScale"], 1.0);
    // p refers into d, so d has to stay alive while it is used. Indexing a const json does not
    // create a missing key, so each preference read through p has to exist in the dump.
    const json& p = d["prefs"];
    EXPECT_EQ(p["TotalCoins"], 150);
    EXPECT_EQ(p["Assault Rifle"], "Purchase");
    EXPECT_EQ(p["_Equiped"], "Assault Rifle");
    EXPECT_EQ(p["CurSelectedMission"], "MissionN1");

    // objectAt hands back a pointer into d, null when no object has that path. The ASSERT stops
    // the test before the pointer is dereferenced.
    const json* missions = objectAt(d, "PersistentServices/MissionManager");
    ASSERT_NE(missions, nullptr);
    EXPECT_EQ((*missions)["scene"], "DontDestroyOnLoad");
    const json& catalogue = (*missions)["components"][0]["fields"]["TotalMissions"];
    // Without a minimum size an empty catalogue would let the loop below pass having compared
    // nothing.
    ASSERT_GE(catalogue.size(), 2u);
    for (auto& m : catalogue)
        EXPECT_EQ(p[m["MissionName"].get<std::string>()], 0) << m["MissionName"];
    const json* store = objectAt(d, "PersistentServices/WeaponsStoreController");
    ASSERT_NE(store, nullptr);
    // Each weapon in the store's list has its own preference under its name: "Purchase" for the
    // rifle the player starts with, "NON" for the others.
    for (auto& w : (*store)["components"][0]["fields"]["AllWeapons"]) {
        std::string name = w["weaponName"];
        EXPECT_EQ(p[name], name == "Assault Rifle" ? "Purchase" : "NON") << name;
    }
    // The comparison covers the whole object, so a field added to or dropped from the stats fails
    // here, while the order of keys does not matter.
    EXPECT_EQ(d["stats"], json::parse(R"({"isCompleted": false, "lastMissionName": "", "lastLevelNo": 0,
                                          "totalEnemyKilled": 0, "lastPlayerHealth": 0.0})"));
    EXPECT_TRUE(d["log"].is_array());
}

// Two processes run one after the other on the same save folder. The first changes coins, level
// and weapons through component calls, and the second gets no script, so what it dumps has to come
// from the stored preferences.
TEST_F(Runner, ASecondLaunchKeepsWhatTheFirstEarned) {
    fs::path script = write("earn.json", std::string("[") + kConsent + R"(,
        {"call": {"component": "StoreManager", "op": "addCoins", "args": [250]}},
        {"call": {"component": "MissionManager", "op": "SetNextLevel"}},
        {"call": {"component": "WeaponsStoreController", "op": "PurchaseWeapon", "args": ["Sniper Rifle"],
                  "object": "PersistentServices/WeaponsStoreController"}},
        {"wait_frames": 2}
    ])");
    // No dump is needed from the first run; its exit code shows that each step was carried out.
    ASSERT_EQ(launch({"--script", script.string()}).code, 0);
    // Consent was given: the second launch goes straight to loading.
    Result second = launch({"--frames", "90", "--dump", (dir / "dump.json").string()});
    ASSERT_EQ(second.code, 0) << second.err;
    json p = dumpAt(dir / "dump.json")["prefs"];
    // The 150 coins of a first launch plus the 250 added make 400, so this PurchaseWeapon call
    // takes no coins.
    EXPECT_EQ(p["TotalCoins"], 400);
    EXPECT_EQ(p["MissionN1"], 1);
    EXPECT_EQ(p["Sniper Rifle"], "Purchase");
    EXPECT_EQ(p["_Equiped"], "Assault Rifle");
}

// Covers two ways a save folder is refused with exit code 2: another process holds its lock, or
// the preferences store cannot be opened as a file. In both cases what is on disk has to stay as
// it was.
TEST_F(Runner, OneProcessPerSaveFolderAndAStoreItCanNeitherReadNorWriteIsRefused) {
    fs::create_directories(dir / "save");
    {
        // The block sets how long the lock is held. It has to cover the refused launch and end
        // before the next one, which is expected to get the folder and exit with 0.
        std::string error;
        auto held = engine::SaveFolderLock::acquire(dir / "save", error); // as another game would
        ASSERT_TRUE(held) << error;
        Result second = launch({"--frames", "1"});
        EXPECT_EQ(second.code, 2);
        EXPECT_NE(second.err.find("is in use by another process"), std::string::npos) << second.err;
        // Has to be checked before the successful launch below, since that one uses the same
        // folder.
        EXPECT_FALSE(fs::exists(dir / "save" / "prefs.db")) << "the refused run wrote nothing";
    }
    EXPECT_EQ(launch().code, 0);

    // A directory in the place of the prefs.db file makes both reading and writing fail. The entry
    // inside keeps it from being empty, so a plain remove could not clear it away either.
    fs::create_directories(dir / "other" / "prefs.db" / "inside");
    // Goes through run() with the full option list because the save folder here is "other", not
    // the "save" folder used above.
    Result r = run({"--headless", "--data", std::string(FIELDOPS_SOURCE_DIR) + "/data", "--save-dir",
                    (dir / "other").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("can be neither read nor written"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "other" / "prefs.db" / "inside"));
}

// Reads the input configurations through a scripted call, switches the first player's slot to
// Gamepad and saves. The evidence comes from three places: the log line of the first call, the
// manager object in the dump, and the XML file left in the save folder.
TEST_F(Runner, TheGameHasTheShippedInputAndScriptsReachTheManager) {
    fs::path script = write("input.json", std::string("[") + kConsent + R"(,
        {"call": {"component": "InputManager", "op": "inputConfigurations"}},
        {"call": {"component": "InputManager", "op": "SetInputConfiguration", "args": ["Gamepad", 0]}},
        {"call": {"component": "InputManager", "op": "Save"}}
    ])");
    Result r = launch({"--script", script.string(), "--dump", (dir / "dump.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json d = dumpAt(dir / "dump.json");
    // The result line may stand anywhere in the log, so the loop collects a match over all lines.
    // The text has escaped quotes because a string result is logged in JSON form.
    bool listed = false;
    for (auto& line : d["log"])
        listed = listed || line["text"] == "InputManager.inputConfigurations returned \"Default, Gamepad\"";
    EXPECT_TRUE(listed);
    const json* input = objectAt(d, "PersistentServices/InputManager");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ((*input)["scene"], "DontDestroyOnLoad");
    // Saved in the save folder: the next launch starts from it.
    EXPECT_NE(slurp(dir / "save" / "input_config.xml").find("<InputConfiguration name=\"Gamepad\">"),
              std::string::npos);
}

// The two conditions already hold when they are first tested and so use up no frames. That leaves
// the waits as the sole source of the frame numbers checked below.
TEST_F(Runner, ScriptStepsRunInOrderAtTheFixedFrameTime) {
    fs::path script = write("steps.json", R"([
        {"until": {"scene": "Startup"}, "timeout_seconds": 1},
        {"until": {"active": "Starter"}},
        {"wait_frames": 3},
        {"dump": ")" + (dir / "mid.json").string() +
                                              R"("},
        {"wait_seconds": 0.5}
    ])");
    // The rate of 30 is given explicitly, because wait_seconds is turned into frames by it.
    Result r = launch({"--fps", "30", "--script", script.string(), "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The dump step writes the state at its place in the script: after the 3 waited frames and
    // before the half second.
    EXPECT_EQ(dumpAt(dir / "mid.json")["frame"], 3);
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["frame"], 18); // 3 + 0.5 s at 30 frames a second
    // 18 frames of 1/30 s are 0.6 s. The small tolerance allows for rounding when frame times are
    // added up.
    EXPECT_NEAR(end["time"].get<double>(), 0.6, 1e-5);
}

// --frames is the total for the run, script included. A run whose steps end early goes on to that
// number, and one whose steps need more is cut off with exit code 3.
TEST_F(Runner, FramesRunAfterTheScriptUpToTheBudget) {
    Result r = launch({"--frames", "30", "--dump", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    // With "-" the dump goes to standard output, and the whole of it is parsed, so one stray line
    // printed there would break the test.
    EXPECT_EQ(json::parse(r.out)["frame"], 30);
    fs::path script = write("long.json", R"([{"wait_frames": 10}])");
    // The script wants 10 frames and the budget is 5, so the run stops inside the step, and the
    // message has to name the option that stopped it.
    Result cut = launch({"--frames", "5", "--script", script.string()});
    EXPECT_EQ(cut.code, 3);
    EXPECT_NE(cut.err.find("--frames 5"), std::string::npos) << cut.err;
}

// A time-out gives exit code 3, as an exhausted budget does, which sets it apart from the 2 used
// for bad input. The limit of 0.25 s is 15 frames at 60 a second.
TEST_F(Runner, AConditionThatNeverHoldsTimesOut) {
    fs::path script = write("wait.json", R"([{"until": {"log": "never said"}, "timeout_seconds": 0.25}])");
    Result r = launch({"--script", script.string(), "--dump", (dir / "dump.json").string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("did not hold within 0.25 s"), std::string::npos) << r.err;
    EXPECT_EQ(dumpAt(dir / "dump.json")["frame"], 15); // the state at the time-out is still written
}

// Each kind of wrong input gets a small file or argument list of its own, and one table pairs it
// with a piece of the expected message. All of them share exit code 2, so the message is what
// tells the cases apart.
TEST_F(Runner, BadArgumentsAndDataExitWith2AndSayWhy) {
    std::string data = std::string(FIELDOPS_SOURCE_DIR) + "/data";
    // A data folder whose Startup scene names an unknown component. Since Startup is loaded when
    // no --scene is given, the run fails on it and reports the place as a JSON path.
    write("broken/scenes/Startup.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
    fs::path notJson = write("bad.json", "[{");
    fs::path unknownStep = write("unknown.json", R"([{"jump": 1}])");
    fs::path click = write("click.json", R"([{"click": "Canvas/Start"}])");
    fs::path key = write("key.json", R"([{"key": "NoSuchKey", "down": true}])");
    fs::path keyNoDown = write("keynodown.json", R"([{"key": "Space"}])");
    fs::path axis = write("axis.json", R"([{"axis": "joy_9_axis", "value": 1}])");
    fs::path noType = write("notype.json", R"([{"call": {"component": "Nope", "op": "X"}}])");
    // There is no consent step here, so the bad operation has to be reported without one.
    fs::path noOp = write("noop.json", R"([{"call": {"component": "StoreManager", "op": "Steal"}}])");
    fs::path badArg = write(
        "badarg.json", std::string("[") + kConsent +
                           R"(, {"call": {"component": "StoreManager", "op": "addCoins", "args": ["x"]}}])");
    // This case runs in a second save folder. The badArg run before it gives consent in the first
    // one, and a launch after consent goes straight to loading, so the consent step needs a folder
    // where it was not given yet.
    fs::path twoArgs =
        write("twoargs.json",
              std::string("[") + kConsent +
                  R"(, {"call": {"component": "StoreManager", "op": "addCoins", "args": [1, 2]}}])");
    fs::path noObject =
        write("noobject.json",
              R"([{"call": {"component": "StoreManager", "op": "addCoins", "object": "Nobody"}}])");
    fs::path badWait = write("badwait.json", R"([{"wait_frames": -1}])");
    // 1e999 is valid JSON text but too large for a double, so it has to be refused as a number. In
    // this line the number starts at column 19, which is the position the message gives.
    fs::path huge = write("huge.json", R"([{"wait_seconds": 1e999}])");
    // 5000 brackets are far beyond the limit of 256 levels, so the depth has to be reported as an
    // ordinary error instead of exhausting the stack.
    fs::path deepArgs =
        write("deep.json", R"([{"call": {"component": "StoreManager", "op": "addCoins", "args": [)" +
                               std::string(5000, '[') + std::string(5000, ']') + "]}}]");
    std::string save = (dir / "save").string();
    // args holds the complete command line. says needs to be just a part of the error text, so the
    // wording around it can change.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The cases run in this order and several share one save folder, so a case that changes saved
    // state can affect those after it.
    const Case cases[] = {
        {{}, "--headless"},
        {{"--data", data}, "--headless"},
        {{"--headless", "--bogus"}, "unknown option '--bogus'"},
        {{"--headless", "--fps", "0"}, "--fps takes a whole number from 1 to 1000"},
        {{"--headless", "--fps=abc"}, "--fps takes"},
        {{"--headless", "--frames", "-1"}, "--frames takes"},
        {{"--headless", "--seed"}, "--seed needs a value"},
        {{"--headless", "--data", (dir / "none").string()}, "no game data"},
        {{"--headless", "--data", data, "--save-dir", save, "--scene", "Nowhere"}, "no scene \"Nowhere\""},
        {{"--headless", "--data", (dir / "broken").string(), "--save-dir", save},
         "/objects/0/components/0/type: unknown component type \"Nope\""},
        {{"--headless", "--data", data, "--script", notJson.string()}, "not valid JSON"},
        {{"--headless", "--data", data, "--script", (dir / "missing.json").string()}, "no such file"},
        {{"--headless", "--data", data, "--script", unknownStep.string()}, "step 1: unknown step"},
        // Steps that run need a save folder of the test's own: the user's is locked by a running game.
        {{"--headless", "--data", data, "--save-dir", save, "--script", click.string()},
         "no object at \"Canvas/Start\""},
        {{"--headless", "--data", data, "--save-dir", save, "--script", key.string()},
         "unknown key name 'NoSuchKey'"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", axis.string()},
         "unknown axis name 'joy_9_axis'"},
        {{"--headless", "--data", data, "--script", keyNoDown.string()}, "\"down\" is true or false"},
        {{"--headless", "--data", data, "--script", badWait.string()}, "step 1 (wait_frames)"},
        {{"--headless", "--data", data, "--script", huge.string()},
         "/0/wait_seconds: the number 1e999 at line 1, column 19"},
        {{"--headless", "--data", data, "--script", deepArgs.string()}, "nested deeper than 256 levels"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", noType.string()},
         "unknown component type"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", noOp.string()},
         "StoreManager has no operation \"Steal\""},
        {{"--headless", "--data", data, "--save-dir", save, "--script", badArg.string()}, "takes (int)"},
        {{"--headless", "--data", data, "--save-dir", save + "2", "--script", twoArgs.string()},
         "StoreManager.addCoins takes (int)"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", noObject.string()},
         "no object at \"Nobody\""},
    };
    for (const Case& c : cases) {
        // The joined command line is attached to failures in this pass of the loop; otherwise a
        // failed check would not show which case it belongs to.
        std::string line;
        for (auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Result r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Asking for help is a success, even without --headless.
    EXPECT_EQ(run({"--help"}).code, 0);
}

// Uses a tiny data folder of its own, so the click can be followed from the script step through
// the button's onClick entry to the coins. A second script then clicks an object that exists but
// is inactive.
TEST_F(Runner, ClicksGoThroughTheUiAndRawInputIsAccepted) {
    // onClick finds its target by the id "store", not by path, and passes 25 as the argument of
    // addCoins. Hidden has the same component types as Buy and differs in being inactive.
    write("ui/scenes/Startup.json", R"({"objects": [
      {"name": "Store", "id": "store", "components": [{"type": "StoreManager"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
        {"name": "Buy", "components": [
          {"type": "RectTransform", "fields": {"sizeDelta": [200, 80]}},
          {"type": "Image"},
          {"type": "Button", "fields": {"onClick": [
            {"target": "store", "component": "StoreManager", "op": "addCoins", "arg": 25}]}}]},
        {"name": "Hidden", "active": false, "components": [
          {"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]}]}]})");
    // The Space key and the mouse axis come after the click. They are there to show that raw input
    // steps are accepted, while the coins show the click.
    fs::path script = write("click.json", R"([
      {"wait_frames": 1}, {"click": "Canvas/Buy"}, {"key": "Space", "down": true},
      {"axis": "mouse_axis_0", "value": 0.5}, {"wait_frames": 1}, {"key": "Space", "down": false},
      {"dump": ")" + (dir / "after.json").string() +
                                              R"("}])");
    Result r = run({"--headless", "--data", (dir / "ui").string(), "--save-dir", (dir / "save").string(),
                    "--script", script.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // 150 coins at the start plus one payment of 25 make 175; a click that fired twice would give
    // 200.
    EXPECT_EQ(dumpAt(dir / "after.json")["prefs"]["TotalCoins"], 175);

    fs::path hidden = write("hidden.json", R"([{"click": "Canvas/Hidden"}])");
    Result refused = run({"--headless", "--data", (dir / "ui").string(), "--save-dir",
                          (dir / "save").string(), "--script", hidden.string()});
    // The path does resolve here, so the message has to differ from the "no object at" of a wrong
    // path.
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("\"Canvas/Hidden\" cannot be clicked"), std::string::npos) << refused.err;
}

// Fills a data folder with good and bad files and runs the separate fieldops-check program on it.
// One pass has to report every error listed below instead of stopping at the first, and once the
// bad files are gone the same folder has to pass.
TEST_F(Runner, TheDataCheckerPrintsEveryErrorAndFails) {
    // Good.json takes its object from the Crate resource, so these two files count as checked and
    // add no errors.
    write("data/scenes/Good.json", R"({"objects": [{"template": "Crate"}]})");
    write("data/resources/Crate.json", R"({"name": "Crate", "components": [{"type": "StoreManager"}]})");
    // Two errors in one file: the unknown type in the first object must not hide the bad layer in
    // the second.
    write("data/scenes/Bad.json", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]},
                                                 {"name": "B", "layer": 99}]})");
    write("data/assets/Odd.json", R"({"type": "Nothing"})");
    write("data/resources/Broken.json", "{");
    write("data/input/layout.json", "{}"); // another subsystem's file: not checked
    write("data/input/touch_controls.json",
          R"({"panels": [{"name": "Move", "sticks": [{"name": "Stick"}]}]})");
    // The text holds a NUL after a complete JSON document of 15 characters, hence column 16 in the
    // message. The length is passed explicitly because a string built from the pointer alone would
    // end at the NUL and be valid JSON; the - 1 drops the terminator.
    static constexpr char kNul[] = "{\"objects\": []}\0{\"objects\": 1}";
    write("data/scenes/Nul.json", std::string(kNul, sizeof kNul - 1));
    write("data/scenes/Huge.json", R"({"objects": [{"name": "A", "layer": 1e999}]})");
    // A scene of its own naming another layout: checked through the scene, with the layout's reason.
    write("data/scenes/Pad.json", R"({"objects": [{"name": "Pad", "components": [
        {"type": "TouchControlsView", "fields": {"layout": "input/pad.json"}}]}]})");
    write("data/input/pad.json", R"({"panels": [{"name": "Fire", "buttons": [{"name": "F", "area": 1}]}]})");
    // The checker's exit code is 1 when it finds errors in the data, and 2, as tested at the end,
    // when the folder itself is missing.
    Result r = run({(dir / "data").string()}, "fieldops-check");
    EXPECT_EQ(r.code, 1);
    // The nine files are the six scenes and assets Good, Bad, Nul, Huge, Pad and Odd, the
    // resources Crate and Broken, and touch_controls.json. Bad.json gives two errors, and Odd,
    // Broken, touch_controls, Nul, Huge and Pad one each, which makes 8.
    for (const char* says :
         {"scenes/Bad.json: /objects/0/components/0/type: unknown component type \"Nope\"",
          "scenes/Bad.json: /objects/1/layer: a layer is 0 to 31",
          "assets/Odd.json: /type: unknown asset type \"Nothing\"",
          "resources/Broken.json: not valid JSON at line 1",
          "input/touch_controls.json: layout.panels[0].sticks[0]: missing 'area'",
          "scenes/Nul.json: not valid JSON at line 1, column 16: a NUL byte",
          "scenes/Huge.json: /objects/0/layer: the number 1e999 at line 1, column 37 is beyond the range",
          "scenes/Pad.json: Pad: TouchControlsView: layout \"input/pad.json\": layout.panels[0].buttons[0]",
          "9 files checked, 8 errors"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    // touch_controls.json is removed, not repaired, so the final pass also shows that a data
    // folder may do without it.
    fs::remove(dir / "data/input/touch_controls.json");
    fs::remove(dir / "data/scenes/Nul.json");
    fs::remove(dir / "data/scenes/Huge.json");
    // The layout is repaired by giving area four numbers in place of one, so Pad.json stays in the
    // folder and has to pass.
    write("data/input/pad.json",
          R"({"panels": [{"name": "Fire", "buttons": [{"name": "F", "area": [0, 0, 1, 1]}]}]})");
    fs::remove(dir / "data/scenes/Bad.json");
    fs::remove(dir / "data/assets/Odd.json");
    fs::remove(dir / "data/resources/Broken.json");
    EXPECT_EQ(run({(dir / "data").string()}, "fieldops-check").code, 0);
    EXPECT_EQ(run({(dir / "nowhere").string()}, "fieldops-check").code, 2);
}

// Calls an operation that returns a position and checks that the text after "returned" is a JSON
// array of three numbers, which is what lets other tests here parse positions from the log.
TEST_F(Runner, AVectorResultIsLoggedAsJsonNumbers) {
    fs::path script = write("where.json", R"([{"wait_frames": 1},
        {"call": {"component": "splineMove", "op": "nextTargetPosition", "object": "Guard"}}])");
    Result r =
        launch({"--scene", "PathsDemo", "--script", script.string(), "--dump", (dir / "d.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string prefix = "splineMove.nextTargetPosition returned ";
    // value starts as null and keeps that if no log line matches.
    json value, dump = dumpAt(dir / "d.json");
    // Parsing with exceptions off gives a discarded value for bad text. Neither that nor null is
    // an array, so the ASSERT below catches both a missing line and a malformed one.
    for (auto& line : dump["log"])
        if (line["text"].get<std::string>().starts_with(prefix))
            value = json::parse(line["text"].get<std::string>().substr(prefix.size()), nullptr, false);
    ASSERT_TRUE(value.is_array()) << "no result line, or not a JSON array";
    ASSERT_EQ(value.size(), 3u);
    for (auto& n : value)
        EXPECT_TRUE(n.is_number()) << n;
}

namespace {

// The values that "TYPE.NAME returned ..." lines of the run logged, in order.
std::vector<json> results(const json& dump, const std::string& typeOp) {
    // The trailing space belongs to the prefix, so what remains of the line is exactly the JSON
    // value.
    const std::string prefix = typeOp + " returned ";
    std::vector<json> out;
    // Text that does not parse is kept as a discarded value, so the number of results still equals
    // the number of matching lines. No match gives an empty vector, which is why callers assert
    // the size before indexing.
    for (auto& line : dump["log"])
        if (line["text"].get<std::string>().starts_with(prefix))
            out.push_back(json::parse(line["text"].get<std::string>().substr(prefix.size()), nullptr, false));
    return out;
}

} // namespace

// Three separate launches drive the player with key steps in PlayerTestYard and read positions and
// health from the logged results of calls. A position is an array of x, y and z, with y up;
// standing on the ground gives y = 0.92.
TEST_F(Runner, ThePlayerWalksTheYardJumpsItsGapAndComesBackAfterAFall) {
    // Each key is released by a step of its own, and the half second after it lets the player come
    // to rest before the position is read.
    fs::path walk = write("walk.json", R"([{"wait_frames": 5},
        {"key": "W", "down": true}, {"wait_seconds": 3.4}, {"key": "W", "down": false}, {"wait_seconds": 0.5},
        {"call": {"component": "FPController", "op": "PlayerPosition"}}])");
    // From the spawn point along the gravel path to the flag at z = -6.
    Result r =
        launch({"--scene", "PlayerTestYard", "--script", walk.string(), "--dump", (dir / "w.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    auto at = results(dumpAt(dir / "w.json"), "FPController.PlayerPosition");
    ASSERT_EQ(at.size(), 1u);
    // x has a tight limit since the walk is straight; z has a wide one since the distance depends
    // on speed. From z = -20 to -6 is 14 m in 3.4 s, a little over 4 m/s.
    EXPECT_NEAR(at[0][0].get<float>(), 0, 0.05);
    EXPECT_NEAR(at[0][2].get<float>(), -6, 0.75);

    // A running jump from one platform carries over the 2 m gap onto the other (top 1 m).
    fs::path gap = write("gap.json", R"([{"wait_frames": 3},
        {"call": {"component": "FPController", "op": "PlacePlayer", "args": [12, 1.92, 1.0]}}, {"wait_frames": 10},
        {"key": "W", "down": true}, {"key": "LeftShift", "down": true}, {"wait_seconds": 0.6},
        {"key": "Space", "down": true}, {"wait_frames": 2}, {"key": "Space", "down": false}, {"wait_seconds": 0.7},
        {"key": "W", "down": false}, {"key": "LeftShift", "down": false}, {"wait_seconds": 0.6},
        {"call": {"component": "FPController", "op": "PlayerPosition"}}])");
    // The script places the player at y = 1.92, the platform's top at 1 m plus the standing height
    // of 0.92. W and LeftShift stay down through the jump, so the running speed carries over the
    // gap.
    r = launch({"--scene", "PlayerTestYard", "--script", gap.string(), "--dump", (dir / "g.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    at = results(dumpAt(dir / "g.json"), "FPController.PlayerPosition");
    ASSERT_EQ(at.size(), 1u);
    // Both checks are needed: z shows that the player got across, and y that it landed on top and
    // did not drop to the ground.
    EXPECT_GT(at[0][2].get<float>(), 6.8);          // past the gap
    EXPECT_NEAR(at[0][1].get<float>(), 1.91, 0.05); // standing on the far platform

    // Off the 6 m tower: the fall costs 25; dead, the player comes back at the spawn with full health.
    fs::path fall = write("fall.json", R"([{"wait_frames": 3},
        {"call": {"component": "FPController", "op": "PlacePlayer", "args": [0, 6.92, 17]}}, {"wait_frames": 10},
        {"key": "W", "down": true}, {"wait_seconds": 1.5}, {"key": "W", "down": false}, {"wait_seconds": 0.5},
        {"call": {"component": "PlayerHealth", "op": "GetHealth"}},
        {"call": {"component": "PlayerHealth", "op": "TakeDamage", "args": [500]}}, {"wait_seconds": 1},
        {"call": {"component": "PlayerHealth", "op": "GetHealth"}}, {"wait_seconds": 3},
        {"call": {"component": "FPController", "op": "PlayerPosition"}},
        {"call": {"component": "PlayerHealth", "op": "GetHealth"}}])");
    // The start height of 6.92 is again the 6 m of the tower plus 0.92. Health is read three
    // times: after the fall, one second after the deadly damage, and after three more seconds.
    r = launch({"--scene", "PlayerTestYard", "--script", fall.string(), "--dump", (dir / "f.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json dump = dumpAt(dir / "f.json");
    auto health = results(dump, "PlayerHealth.GetHealth");
    ASSERT_EQ(health.size(), 3u);
    // 100 - 25 = 75 after the fall. The 500 damage then leaves 0, not a negative number, and the
    // last value shows full health again.
    EXPECT_EQ(health[0], 75);
    EXPECT_EQ(health[1], 0);
    EXPECT_EQ(health[2], 100);
    at = results(dump, "FPController.PlayerPosition");
    ASSERT_EQ(at.size(), 1u);
    // The spawn point is at x = 0, z = -20, so adding 20 to z gives the horizontal distance from
    // it; the player may come back up to 1.5 m away.
    EXPECT_LE(std::hypot(at[0][0].get<float>(), at[0][2].get<float>() + 20), 1.5f);
    EXPECT_NEAR(at[0][1].get<float>(), 0.92, 0.05);
    for (auto& line : dump["log"])
        EXPECT_NE(line["level"], "error") << line["text"];
}

// ------------------------------------------------------------------ a level from the menu

namespace {
// The longer time-out leaves room for the loading that runs between consent and the menu.
const char* const kToTheMenu = R"({"until": {"scene": "MainMenuUI"}, "timeout_seconds": 20})";
// The step names no object. Ten copies of it in a row bring the kill count to 10.
const char* const kKill = R"({"call": {"component": "TestTarget", "op": "Kill"}})";

// Returns the first Text component's string. A missing object or label gives a readable
// placeholder instead, so a failed comparison shows which of the two is absent.
std::string textAt(const json& dump, const std::string& path) {
    const json* o = objectAt(dump, path);
    if (!o) return "(no object)";
    for (auto& c : (*o)["components"])
        if (c["type"] == "Text") return c["fields"]["text"].get<std::string>();
    return "(no text)";
}
} // namespace

// Plays a level through: menu, start button, ten kills, results, home. Dumps taken on the way show
// when each effect appears, since the end of the level, the unlocking and the payment do not all
// happen in the same frame.
TEST_F(Runner, TheTestLevelFromTheMenuToTheResultsAndHome) {
    // Builds the full path of a dump file, because the script text needs it as a string and the
    // runner writes the dump there.
    auto at = [&](const char* name) { return (dir / (std::string(name) + ".json")).string(); };
    // Each step brings its own leading comma, so the text can be put straight after the last
    // element of the script's array.
    std::string kills;
    for (int i = 0; i < 10; ++i)
        kills += std::string(",") + kKill;
    // The one frame after the StartButton click comes before the kills, and no frame is waited
    // between the last kill and the first dump. That dump therefore catches the level just as it
    // is completed.
    fs::path script = write("win.json", std::string("[") + kConsent + "," + kToTheMenu + R"(,
        {"load": "TestLevel"},
        {"until": {"active": "InGameUI/ObjectivePanel/StartButton"}},
        {"click": "InGameUI/ObjectivePanel/StartButton"},
        {"wait_frames": 1})" + kills + R"(,
        {"dump": ")" + at("ended") + R"("},
        {"until": {"scene": "FinishScene"}},
        {"dump": ")" + at("finish") + R"("},
        {"until": {"active": "FinishCanvas/MissionCompleted/Body/NextButton"}},
        {"wait_seconds": 0.6},
        {"dump": ")" + at("results") + R"("},
        {"click": "FinishCanvas/MissionCompleted/Body/HomeButton"},
        {"until": {"scene": "MainMenuUI"}}])");
    Result r = launch({"--script", script.string(), "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;

    json ended = dumpAt(dir / "ended.json");
    EXPECT_EQ(ended["scene"], "TestLevel");
    EXPECT_EQ(ended["stats"]["isCompleted"], true);
    EXPECT_EQ(ended["stats"]["totalEnemyKilled"], 10);
    // Completion is already recorded here, but the next level is still locked.
    EXPECT_EQ(ended["prefs"]["MissionN1"], 0);
    // The next level is unlocked by the time the finish scene is there, and the reward is paid.
    json finish = dumpAt(dir / "finish.json");
    EXPECT_EQ(finish["prefs"]["MissionN1"], 1);
    // 150 coins at the start plus the level's reward of 100.
    EXPECT_EQ(finish["prefs"]["TotalCoins"], 250);
    EXPECT_EQ(finish["prefs"]["TotalXP"], 100);
    // Inside this test the variable hides the function results() declared above.
    json results = dumpAt(dir / "results.json");
    // The game stands still behind the results, yet the script's wait of 0.6 s came to an end, so
    // script waits do not depend on the time scale.
    EXPECT_EQ(results["timeScale"], 0.0);
    EXPECT_EQ(textAt(results, "FinishCanvas/MissionCompleted/Body/RewardRow/Value"), "100");
    EXPECT_EQ(textAt(results, "FinishCanvas/MissionCompleted/Body/KillRow/Value"), "10");
    json end = dumpAt(dir / "end.json");
    // Going home has to set the time scale back; otherwise the menu would stay frozen.
    EXPECT_EQ(end["timeScale"], 1.0);
    // Still 250: leaving the results for the menu does not pay the reward again.
    EXPECT_EQ(end["prefs"]["TotalCoins"], 250);
    for (auto& line : end["log"])
        EXPECT_NE(line["level"], "error") << line["text"];
    // The level's analytics: its start and its completion.
    std::string analytics = slurp(dir / "save" / "analytics.jsonl");
    // The names are searched with their closing quotes, so "Gameplay:Mission1:Start" is not
    // satisfied by the longer name that ends in Level1.
    for (const char* event : {"\"Gameplay:Loaded\"", "\"Gameplay:Mission1:Start\"",
                              "\"Gameplay:Mission1:Start:Level1\"", "\"Gameplay:Mission1:Complete:Level1\""})
        EXPECT_NE(analytics.find(event), std::string::npos) << event;
}

// Lets a timed level run for 5 s, pauses it for 3 s, and then lets the countdown run out. The
// paused stretch is compared through two dumps, and the failure through the preferences and the
// results screen.
TEST_F(Runner, ACountdownLevelHoldsWhilePausedThenFailsAndPaysAFifth) {
    auto at = [&](const char* name) { return (dir / (std::string(name) + ".json")).string(); };
    // The time-out for reaching FinishScene has to exceed the 25 s left on the clock after the
    // pause; 40 s leaves a margin.
    fs::path script = write("fail.json", std::string("[") + kConsent + "," + kToTheMenu + R"(,
        {"load": "TestLevelTimer"},
        {"until": {"active": "InGameUI/ObjectivePanel/StartButton"}},
        {"click": "InGameUI/ObjectivePanel/StartButton"},
        {"wait_seconds": 5},
        {"click": "InGameUI/HUD/PauseButton"},
        {"wait_frames": 1},
        {"dump": ")" + at("paused") + R"("},
        {"wait_seconds": 3},
        {"dump": ")" + at("still") + R"("},
        {"click": "InGameUI/PausePanel/PauseRoot/ResumeButton"},
        {"until": {"scene": "FinishScene"}, "timeout_seconds": 40},
        {"until": {"active": "FinishCanvas/MissionFailed/Body/RetryButton"}}])");
    Result r = launch({"--script", script.string(), "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json paused = dumpAt(dir / "paused.json"), still = dumpAt(dir / "still.json");
    const std::string timer = "InGameUI/HUD/TimerPanel/TimerText";
    EXPECT_EQ(paused["timeScale"], 0.0);
    // 5 s of play leave 25 s of a 30 s countdown. If the clock went on during the pause, the
    // second dump would show about 00:22.
    EXPECT_EQ(textAt(paused, timer), "00:25");
    EXPECT_EQ(textAt(still, timer), "00:25");
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["stats"]["isCompleted"], false);
    // A failed level leaves the next one locked.
    EXPECT_EQ(end["prefs"]["MissionN1"], 0);
    EXPECT_EQ(end["prefs"]["TotalCoins"], 170); // 150 + a fifth of 100
    EXPECT_EQ(textAt(end, "FinishCanvas/MissionFailed/Body/RewardRow/Value"), "20");
}

// The scene name in a load step is resolved when the step runs. A wrong one is bad input, with
// exit code 2, and the message gives the step's number, counted from 1, and its kind.
TEST_F(Runner, ALoadStepNamesAScene) {
    fs::path script = write("load.json", R"([{"load": "NoSuchScene"}])");
    Result r = launch({"--script", script.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("step 1 (load): no scene \"NoSuchScene\""), std::string::npos) << r.err;
}
