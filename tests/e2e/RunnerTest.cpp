// The headless runner as a program: command line, exit codes, scripts and the dump.
#include <gtest/gtest.h>

#include "RunnerFixture.h"

TEST_F(Runner, FirstLaunchSeedsTheStore) {
    Result r = launch({"--dump", (dir / "dump.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json d = dumpAt(dir / "dump.json");
    EXPECT_EQ(d["frame"], 1);
    EXPECT_EQ(d["scene"], "Startup");
    EXPECT_EQ(d["timeScale"], 1.0);
    const json& p = d["prefs"];
    EXPECT_EQ(p["TotalCoins"], 150);
    EXPECT_EQ(p["Assault Rifle"], "Purchase");
    EXPECT_EQ(p["_Equiped"], "Assault Rifle");
    EXPECT_EQ(p["CurSelectedMission"], "MissionN1");

    const json* missions = objectAt(d, "PersistentServices/MissionManager");
    ASSERT_NE(missions, nullptr);
    EXPECT_EQ((*missions)["scene"], "DontDestroyOnLoad");
    const json& catalogue = (*missions)["components"][0]["fields"]["TotalMissions"];
    ASSERT_GE(catalogue.size(), 2u);
    for (auto& m : catalogue)
        EXPECT_EQ(p[m["MissionName"].get<std::string>()], 0) << m["MissionName"];
    const json* store = objectAt(d, "PersistentServices/WeaponsStoreController");
    ASSERT_NE(store, nullptr);
    for (auto& w : (*store)["components"][0]["fields"]["AllWeapons"]) {
        std::string name = w["weaponName"];
        EXPECT_EQ(p[name], name == "Assault Rifle" ? "Purchase" : "NON") << name;
    }
    EXPECT_EQ(d["stats"], json::parse(R"({"isCompleted": false, "lastMissionName": "", "lastLevelNo": 0,
                                          "totalEnemyKilled": 0, "lastPlayerHealth": 0.0})"));
    EXPECT_TRUE(d["log"].is_array());
}

TEST_F(Runner, ASecondLaunchKeepsWhatTheFirstEarned) {
    fs::path script = write("earn.json", R"([
        {"call": {"component": "StoreManager", "op": "addCoins", "args": [250]}},
        {"call": {"component": "MissionManager", "op": "SetNextLevel"}},
        {"call": {"component": "WeaponsStoreController", "op": "PurchaseWeapon", "args": ["Sniper Rifle"],
                  "object": "PersistentServices/WeaponsStoreController"}},
        {"wait_frames": 2}
    ])");
    ASSERT_EQ(launch({"--script", script.string()}).code, 0);
    Result second = launch({"--dump", (dir / "dump.json").string()});
    ASSERT_EQ(second.code, 0) << second.err;
    json p = dumpAt(dir / "dump.json")["prefs"];
    EXPECT_EQ(p["TotalCoins"], 400);
    EXPECT_EQ(p["MissionN1"], 1);
    EXPECT_EQ(p["Sniper Rifle"], "Purchase");
    EXPECT_EQ(p["_Equiped"], "Assault Rifle");
}

TEST_F(Runner, ScriptStepsRunInOrderAtTheFixedFrameTime) {
    fs::path script = write("steps.json", R"([
        {"until": {"scene": "Startup"}, "timeout_seconds": 1},
        {"until": {"active": "PersistentServices/StoreManager"}},
        {"wait_frames": 3},
        {"dump": ")" + (dir / "mid.json").string() +
                                              R"("},
        {"wait_seconds": 0.5}
    ])");
    Result r = launch({"--fps", "30", "--script", script.string(), "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(dumpAt(dir / "mid.json")["frame"], 3);
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["frame"], 18); // 3 + 0.5 s at 30 frames a second
    EXPECT_NEAR(end["time"].get<double>(), 0.6, 1e-5);
}

TEST_F(Runner, FramesRunAfterTheScriptUpToTheBudget) {
    Result r = launch({"--frames", "30", "--dump", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["frame"], 30);
    fs::path script = write("long.json", R"([{"wait_frames": 10}])");
    Result cut = launch({"--frames", "5", "--script", script.string()});
    EXPECT_EQ(cut.code, 3);
    EXPECT_NE(cut.err.find("--frames 5"), std::string::npos) << cut.err;
}

TEST_F(Runner, AConditionThatNeverHoldsTimesOut) {
    fs::path script = write("wait.json", R"([{"until": {"log": "never said"}, "timeout_seconds": 0.25}])");
    Result r = launch({"--script", script.string(), "--dump", (dir / "dump.json").string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("did not hold within 0.25 s"), std::string::npos) << r.err;
    EXPECT_EQ(dumpAt(dir / "dump.json")["frame"], 15); // the state at the time-out is still written
}

TEST_F(Runner, BadArgumentsAndDataExitWith2AndSayWhy) {
    std::string data = std::string(FIELDOPS_SOURCE_DIR) + "/data";
    write("broken/scenes/Startup.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
    fs::path notJson = write("bad.json", "[{");
    fs::path unknownStep = write("unknown.json", R"([{"jump": 1}])");
    fs::path click = write("click.json", R"([{"click": "Canvas/Start"}])");
    fs::path key = write("key.json", R"([{"key": "NoSuchKey", "down": true}])");
    fs::path keyNoDown = write("keynodown.json", R"([{"key": "Space"}])");
    fs::path axis = write("axis.json", R"([{"axis": "joy_9_axis", "value": 1}])");
    fs::path noType = write("notype.json", R"([{"call": {"component": "Nope", "op": "X"}}])");
    fs::path noOp = write("noop.json", R"([{"call": {"component": "StoreManager", "op": "Steal"}}])");
    fs::path badArg =
        write("badarg.json", R"([{"call": {"component": "StoreManager", "op": "addCoins", "args": ["x"]}}])");
    fs::path twoArgs = write(
        "twoargs.json", R"([{"call": {"component": "StoreManager", "op": "addCoins", "args": [1, 2]}}])");
    fs::path noObject =
        write("noobject.json",
              R"([{"call": {"component": "StoreManager", "op": "addCoins", "object": "Nobody"}}])");
    fs::path badWait = write("badwait.json", R"([{"wait_frames": -1}])");
    std::string save = (dir / "save").string();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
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
        {{"--headless", "--data", data, "--script", click.string()}, "no object at \"Canvas/Start\""},
        {{"--headless", "--data", data, "--script", key.string()}, "unknown key name 'NoSuchKey'"},
        {{"--headless", "--data", data, "--script", axis.string()}, "unknown axis name 'joy_9_axis'"},
        {{"--headless", "--data", data, "--script", keyNoDown.string()}, "\"down\" is true or false"},
        {{"--headless", "--data", data, "--script", badWait.string()}, "step 1 (wait_frames)"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", noType.string()},
         "unknown component type"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", noOp.string()},
         "StoreManager has no operation \"Steal\""},
        {{"--headless", "--data", data, "--save-dir", save, "--script", badArg.string()}, "takes (int)"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", twoArgs.string()},
         "StoreManager.addCoins takes (int)"},
        {{"--headless", "--data", data, "--save-dir", save, "--script", noObject.string()},
         "no object at \"Nobody\""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Result r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"--help"}).code, 0);
}

TEST_F(Runner, ClicksGoThroughTheUiAndRawInputIsAccepted) {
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
    fs::path script = write("click.json", R"([
      {"wait_frames": 1}, {"click": "Canvas/Buy"}, {"key": "Space", "down": true},
      {"axis": "mouse_axis_0", "value": 0.5}, {"wait_frames": 1}, {"key": "Space", "down": false},
      {"dump": ")" + (dir / "after.json").string() +
                                              R"("}])");
    Result r = run({"--headless", "--data", (dir / "ui").string(), "--save-dir", (dir / "save").string(),
                    "--script", script.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(dumpAt(dir / "after.json")["prefs"]["TotalCoins"], 175);

    fs::path hidden = write("hidden.json", R"([{"click": "Canvas/Hidden"}])");
    Result refused = run({"--headless", "--data", (dir / "ui").string(), "--save-dir",
                          (dir / "save").string(), "--script", hidden.string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("\"Canvas/Hidden\" cannot be clicked"), std::string::npos) << refused.err;
}

TEST_F(Runner, TheDataCheckerPrintsEveryErrorAndFails) {
    write("data/scenes/Good.json", R"({"objects": [{"template": "Crate"}]})");
    write("data/resources/Crate.json", R"({"name": "Crate", "components": [{"type": "StoreManager"}]})");
    write("data/scenes/Bad.json", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]},
                                                 {"name": "B", "layer": 99}]})");
    write("data/assets/Odd.json", R"({"type": "Nothing"})");
    write("data/resources/Broken.json", "{");
    write("data/input/layout.json", "{}"); // another subsystem's file: not checked
    Result r = run({(dir / "data").string()}, "fieldops-check");
    EXPECT_EQ(r.code, 1);
    for (const char* says : {"scenes/Bad.json: /objects/0/components/0/type: unknown component type \"Nope\"",
                             "scenes/Bad.json: /objects/1/layer: a layer is 0 to 31",
                             "assets/Odd.json: /type: unknown asset type \"Nothing\"",
                             "resources/Broken.json: not valid JSON at line 1", "5 files checked, 4 errors"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    fs::remove(dir / "data/scenes/Bad.json");
    fs::remove(dir / "data/assets/Odd.json");
    fs::remove(dir / "data/resources/Broken.json");
    EXPECT_EQ(run({(dir / "data").string()}, "fieldops-check").code, 0);
    EXPECT_EQ(run({(dir / "nowhere").string()}, "fieldops-check").code, 2);
}

TEST_F(Runner, AVectorResultIsLoggedAsJsonNumbers) {
    fs::path script = write("where.json", R"([{"wait_frames": 1},
        {"call": {"component": "splineMove", "op": "nextTargetPosition", "object": "Guard"}}])");
    Result r =
        launch({"--scene", "PathsDemo", "--script", script.string(), "--dump", (dir / "d.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string prefix = "splineMove.nextTargetPosition returned ";
    json value, dump = dumpAt(dir / "d.json");
    for (auto& line : dump["log"])
        if (line["text"].get<std::string>().starts_with(prefix))
            value = json::parse(line["text"].get<std::string>().substr(prefix.size()), nullptr, false);
    ASSERT_TRUE(value.is_array()) << "no result line, or not a JSON array";
    ASSERT_EQ(value.size(), 3u);
    for (auto& n : value)
        EXPECT_TRUE(n.is_number()) << n;
}
