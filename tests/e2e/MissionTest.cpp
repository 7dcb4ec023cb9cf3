// The first mission's levels: built by the level tool, checked by the data checker, and level 1
// played from the main menu to its results.
#include "RunnerFixture.h"

namespace {

// Takes the first mission's levels through three programs: levelgen builds them from descriptions,
// fieldops-check inspects a data folder, and fieldops plays them headless. For the played levels,
// killEveryEnemy reads a level's content file and turns it into script steps, which the tests
// place between the steps that start the level and a wait for FinishScene. The results come from
// JSON dumps that the runs write. The test of broken input works on a copy of the data folder, so
// what it damages stays in the fixture's temporary folder.
const std::string kData = std::string(FIELDOPS_SOURCE_DIR) + "/data";
const std::string kLevels = std::string(FIELDOPS_SOURCE_DIR) + "/tools/levelgen/levels";

// Every enemy of a level's content, wave by wave, killed through the damage its health takes from
// a shot (a spawner's radio too), each after the wave before it has opened its successor.
std::string killEveryEnemy(const std::string& content, int& count) {
    // The count is added to and not reset, so a caller starts it at zero.
    json level = json::parse(slurp(kData + "/resources/" + content + ".json"));
    std::string s;
    for (auto& wave : level["children"]) {
        // rfind with position 0 is a prefix test: children whose id does not start with "wave", or
        // that have no id, are not waves and are skipped.
        if (!wave.contains("id") || wave["id"].get<std::string>().rfind("wave", 0) != 0) continue;
        for (auto& enemy : wave["children"]) {
            // The health component to call depends on the enemy's template. An enemy without a
            // template takes its damage through GenericHealthScript, a machine gunner through
            // MachineGunEnemyHealth, and the others through HealthScript. A new enemy with another
            // health component needs a case here, or its kill step names a component it does not
            // have.
            std::string tmpl = enemy.value("template", "");
            const char* health = tmpl == "Enemies/MachineGunner" ? "MachineGunEnemyHealth"
                                 : tmpl.empty()                  ? "GenericHealthScript"
                                                                 : "HealthScript";
            // Each step starts with a comma, so the result has to follow an existing step in the
            // script's array; a level without waves adds nothing and leaves the array valid. The
            // object path is built from the names of the wave and the enemy, not from their ids.
            s += R"(, {"call": {"component": ")" + std::string(health) +
                 R"(", "op": "ApplyDamage", "args": [5000],
                     "object": "LevelContent/)" +
                 wave["name"].get<std::string>() + "/" + enemy["name"].get<std::string>() +
                 R"("}}, {"wait_frames": 3})";
            ++count;
        }
    }
    return s;
}

} // namespace

// Plays the level with one dump taken while the objective panel is still open and one at the
// finish, then replays the recording and expects the same state hash.
TEST_F(Runner, LevelOneFromTheMenuToItsRewardAndItsReplay) {
    int enemies = 0;
    // Building this string also fills in enemies, so the count can be read only after this
    // statement.
    fs::path script = write("level1.json", std::string("[") + kConsent + R"(,
        {"until": {"scene": "MainMenuUI"}}, {"wait_frames": 2},
        {"click": "Canvas/MainMenuScreen/PlayButton"}, {"wait_frames": 20},
        {"click": "Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level1"},
        {"until": {"active": "InGameUI/ObjectivePanel/StartButton"}, "timeout_seconds": 20},
        {"dump": ")" + (dir / "objective.json").string() +
                                               R"("},
        {"click": "InGameUI/ObjectivePanel/StartButton"},
        {"key": "W", "down": true}, {"wait_frames": 30}, {"key": "W", "down": false})" +
                                               killEveryEnemy("Level01", enemies) + R"(,
        {"until": {"scene": "FinishScene"}}, {"wait_seconds": 2}])");
    fs::path rec = dir / "level1.rec";
    Result r = launch(
        {"--script", script.string(), "--record", rec.string(), "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;

    json objective = dumpAt(dir / "objective.json");
    EXPECT_EQ(objective["scene"], "MissionN1_Level1");
    bool told = false;
    // Looks through the Text components of the whole scene, so the check does not depend on where
    // the panel keeps its text.
    for (auto& o : objective["objects"])
        for (auto& c : o["components"])
            told = told || (c["type"] == "Text" &&
                            c["fields"]["text"] == "CLEAR THE CHECKPOINT AND ELIMINATE EVERY GUARD");
    EXPECT_TRUE(told) << "the objective panel shows the catalogue's text";

    // Ten guards in three waves, the first level's reward (100) on the starting 150, level 2 open.
    ASSERT_EQ(enemies, 10);
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "FinishScene");
    EXPECT_EQ(end["stats"]["isCompleted"], true);
    EXPECT_EQ(end["stats"]["totalEnemyKilled"], 10);
    EXPECT_EQ(end["prefs"]["TotalCoins"], 250);
    EXPECT_EQ(end["prefs"]["TotalXP"], 100);
    // The stored level index counts from zero, so 1 stands for level 2.
    EXPECT_EQ(end["prefs"]["MissionN1"], 1);

    // Calls run and not launch, so no save folder is passed: the replay has to reach the same hash
    // without the one the recorded run used.
    Result again = run(
        {"--headless", "--data", kData, "--replay", rec.string(), "--dump", (dir / "again.json").string()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(dumpAt(dir / "again.json")["hash"], end["hash"]);
}

// Starts the level's scene directly and checks that the objective text, the equipped weapon, the
// log and walking all work without the menu having run.
TEST_F(Runner, ALevelLaunchedOnItsOwnPlaysAsFromTheMenu) {
    // A level builder's way in: no start-up scene, no menu.
    fs::path objective = dir / "objective.json", walked = dir / "walked.json";
    fs::path script = write("alone.json", R"([
        {"until": {"active": "InGameUI/ObjectivePanel/StartButton"}, "timeout_seconds": 20},
        {"dump": ")" + objective.string() + R"("},
        {"click": "InGameUI/ObjectivePanel/StartButton"},
        {"key": "W", "down": true}, {"wait_seconds": 1}, {"key": "W", "down": false},
        {"dump": ")" + walked.string() + R"("}])");
    Result r = launch({"--scene", "MissionN1_Level1", "--script", script.string()});
    ASSERT_EQ(r.code, 0) << r.err;

    // A missing object or Text component comes back as a readable placeholder, so the failed
    // comparison tells what was absent. The return type is spelled out because the branches return
    // different types, one of them a json value that must convert to a string.
    auto text = [](const json& dump, const std::string& path) -> std::string {
        const json* o = objectAt(dump, path);
        if (!o) return "(no " + path + ")";
        for (auto& c : (*o)["components"])
            if (c["type"] == "Text") return c["fields"]["text"];
        return "(no text)";
    };
    json first = dumpAt(objective);
    EXPECT_EQ(text(first, "InGameUI/ObjectivePanel/ObjectiveText"),
              "CLEAR THE CHECKPOINT AND ELIMINATE EVERY GUARD");
    json last = dumpAt(walked);
    // Compares the HUD with the stored preference, so the test does not fix which weapon a new
    // player holds; the next check rules out bare hands, which would also satisfy this one.
    EXPECT_EQ(text(last, "Player/PlayerUI/PlayerHUD/WeaponHUD/AmmoPanel/WeaponName"),
              last["prefs"]["_Equiped"]);
    EXPECT_NE(last["prefs"]["_Equiped"], "Hands");
    // Stricter than looking for errors: a warning in the log fails the test too.
    for (auto& line : last["log"])
        EXPECT_EQ(line["level"], "info") << line["text"];
    // The pointer leads into last, which has to stay alive and unchanged while player is used.
    const json* player = objectAt(last, "Player");
    ASSERT_NE(player, nullptr);
    EXPECT_GT((*player)["transform"]["position"][2].get<double>(), -29.0) << "W walked the player forward";
}

// Plays each level from its own scene, with the kill steps taken from its content file, so the
// expected number of kills follows the data.
TEST_F(Runner, LevelsTwoToFiveGrowHarderAndEachEndsWhenItsWavesAreCleared) {
    int before = 10; // level 1's guards
    for (int n = 2; n <= 5; ++n) {
        std::string scene = "MissionN1_Level" + std::to_string(n), content = "Level0" + std::to_string(n);
        int enemies = 0;
        std::string kills = killEveryEnemy(content, enemies);
        std::string text = slurp(kData + "/resources/" + content + ".json");
        // Strictly more than the level before: level 2 needs at least 11 enemies, level 3 more
        // than level 2 has, and so on.
        EXPECT_GT(enemies, before) << scene;
        EXPECT_NE(text.find("Enemies/MachineGunner"), std::string::npos) << scene;
        // Compares two booleans, so it also fails if level 2 gains a spawner, not just if a later
        // level lacks one.
        EXPECT_EQ(text.find("AISpawnManager") != std::string::npos, n >= 3) << scene;
        before = enemies;

        // StartGame is called on the controller directly, in place of the click on the objective
        // panel's start button.
        fs::path script = write(
            scene + ".json", R"([{"wait_frames": 5},
            {"call": {"component": "InGameController", "op": "StartGame"}}, {"wait_frames": 3})" +
                                 kills + R"(, {"until": {"scene": "FinishScene"}, "timeout_seconds": 10}])");
        fs::path end = dir / (scene + ".end.json");
        Result r =
            launch({"--scene", scene, "--seed", "4", "--script", script.string(), "--dump", end.string()});
        ASSERT_EQ(r.code, 0) << scene << ": " << r.err;
        json dump = dumpAt(end);
        EXPECT_EQ(dump["stats"]["isCompleted"], true) << scene;
        EXPECT_EQ(dump["stats"]["totalEnemyKilled"], enemies) << scene;
        // Counted from zero again: level 2 reports 1 and level 5 reports 4.
        EXPECT_EQ(dump["stats"]["lastLevelNo"], n - 1) << scene;
    }
}

// Feeds the tool one broken description after another, then breaks the copied data in three ways
// for the checker. The checker steps share the same folder, so their order matters.
TEST_F(Runner, TheLevelToolRefusesBrokenDescriptionsAndTheCheckerBrokenOutput) {
    std::string good = slurp(kLevels + "/MissionN1_Level1.json");
    // Replaces the first occurrence only. If the shipped description no longer contains the text,
    // the test fails with that text named, and the description comes back unedited.
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    fs::path out = dir / "data";
    // The whole data folder is copied because the checker runs over a complete folder, and later
    // steps overwrite and delete files in it.
    fs::copy(kData, out, fs::copy_options::recursive);

    // Each case is a whole description with one change, and reason is a part of the message
    // expected on stderr. The positions in the messages count from zero. In "nowaves" the original
    // list moves to an "unused" key, which keeps the text valid JSON, so the refusal is about the
    // empty list and not the syntax.
    struct Case {
        std::string name, text, reason;
    } refusedByTool[] = {
        {"kind", edit(R"({"kind": "guard", "at": [-3, 2]})", R"({"kind": "sniper", "at": [-3, 2]})"),
         "waves[0].enemies[0]: no enemy kind \"sniper\""},
        {"nowaves", edit(R"("waves": [)", R"("waves": [], "unused": [)"),
         "\"waves\" is a list of at least one wave"},
        {"opens",
         edit(R"({"enemies": [{"kind": "guard", "at": [-3, 2]})",
              R"({"opensAfter": 9, "enemies": [{"kind": "guard", "at": [-3, 2]})"),
         "waves[0]: opensAfter is 1 to the wave's size"},
        {"size", edit(R"("size": [3, 3, 3])", R"("size": [3, 3])"), "blocks[1].size: expected 3 numbers"},
        {"template", edit("Enemies/SquadCaptain", "Enemies/Sergeant"),
         "enemyKinds.sergeant: no template \"Enemies/Sergeant\""},
        {"notEnemy", edit("Enemies/SquadCaptain", "Weapons/Pickups/Shotgun"),
         "enemyKinds.sergeant: the template \"Weapons/Pickups/Shotgun\" is not an enemy"},
        {"route", edit(R"("patrol": "gate")", R"("patrol": "tower")"),
         "waves[1].enemies[1]: no patrol route \"tower\""},
        {"leaderless",
         edit(R"({"kind": "sergeant", "at": [0, 34], "squad": "yard"})",
              R"({"kind": "guard", "at": [0, 34]})"),
         "waves[2]: the squad \"yard\" has no captain"},
        {"uncounted", edit("Enemies/SquadRifleman", "Enemies/FieldOfViewSoldier"),
         "waves[0].enemies[0]: the kind \"guard\" never reports its death"},
        {"notPatrolling", edit("Enemies/SquadRifleman", "Enemies/MachineGunner"),
         "waves[0].enemies[2]: the kind \"guard\" does not patrol"},
        {"surface", edit(R"("surface": "brick")", R"("surface": "../brick")"),
         "blocks[1].surface: no texture \"../brick\""},
        {"syntax", good.substr(0, 200), "not a JSON object"},
    };
    for (const Case& c : refusedByTool) {
        fs::path d = write(c.name + ".json", c.text);
        Result r = run({"--out", out.string(), d.string()}, "levelgen");
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    }

    // Shapes the tool accepts but the data does not: a pickup template that is not there, and a
    // wave list naming a wave the content lacks.
    fs::path missing = write("missing.json", edit("Weapons/Pickups/Shotgun", "Weapons/Pickups/Slingshot"));
    // The tool has to succeed here; otherwise the checker would have no new output to find the
    // missing template in.
    ASSERT_EQ(run({"--out", out.string(), missing.string()}, "levelgen").code, 0);
    Result check = run({out.string()}, "fieldops-check");
    EXPECT_NE(check.code, 0);
    EXPECT_NE(check.out.find("MissionN1_Level1.json: /objects/11/template: the template "
                             "\"Weapons/Pickups/Slingshot\" does not load"),
              std::string::npos)
        << check.out << check.err;

    // Builds the intact description again, so the next failure comes from the wave list and not
    // from the missing pickup.
    ASSERT_EQ(run({"--out", out.string(), (kLevels + "/MissionN1_Level1.json")}, "levelgen").code, 0);
    std::string content = slurp(out / "resources/Level01.json");
    size_t at = content.find("\"wave1\",");
    ASSERT_NE(at, std::string::npos);
    // The 8 characters are wave1, its two quotes and the comma. The message below gives the
    // position as Enemies/1, the second entry of the list.
    content.replace(at, 8, "\"wave7\",");
    write("data/resources/Level01.json", content);
    check = run({out.string()}, "fieldops-check");
    EXPECT_NE(check.code, 0);
    EXPECT_NE((check.out + check.err)
                  .find("Level01.json: /components/0/fields/currentLevel/Enemies/1: no object or component "
                        "has the id \"wave7\""),
              std::string::npos)
        << check.out << check.err;

    // A level's content is found by the level's number alone, so no scene names it: without it the
    // level would load empty and could never be won.
    fs::remove(out / "resources/Level03.json");
    // Level01.json still names wave7 at this point, so a failing exit code alone would prove
    // nothing about level 3; the message below does.
    check = run({out.string()}, "fieldops-check");
    EXPECT_NE(check.code, 0);
    EXPECT_NE(check.out.find(
                  "PersistentServices.json: /children/1/components/0/fields/TotalMissions/0/SceneName/2: "
                  "the level \"MissionN1_Level3\" has no level content: no template \"Level03\""),
              std::string::npos)
        << check.out << check.err;
}
