// The enemy arena through the headless runner: the squad finds a player standing in the open,
// takes cover and fires; a player who kills every enemy (by calls that apply damage) ends the
// level with every death reported.
#include "RunnerFixture.h"

namespace {

// Finds the first component of the given type on the object at path, or null if either is absent.
// The result points into dump, which must outlive it.
const json* componentOf(const json& dump, const std::string& path, const std::string& type) {
    const json* o = objectAt(dump, path);
    if (!o) return nullptr;
    for (auto& c : (*o)["components"])
        if (c["type"] == type) return &c;
    return nullptr;
}

// Builds one script step with a trailing comma, so another step has to follow it. For "Captain"
// and 2000 it calls ApplyDamage with 2000 on LevelContent/Wave0/Captain.
std::string kill(const std::string& type, const std::string& path, int damage) {
    return R"({"call": {"component": ")" + type + R"(", "op": "ApplyDamage", "args": [)" +
           std::to_string(damage) + R"(], "object": "LevelContent/Wave0/)" + path + R"("}},)";
}

} // namespace

TEST_F(Runner, TheArenaSquadFindsAStandingPlayerAndEveryKillIsReported) {
    const std::string seen = (dir / "seen.json").string();
    // The first dump is taken after the 8 seconds of waiting and before any damage call, so it
    // shows the squad while it is still fighting. The last step then allows up to 15 seconds for
    // the results scene to appear.
    const std::string script =
        R"([
 {"wait_frames": 5},
 {"call": {"component": "InGameController", "op": "StartGame"}},
 {"wait_seconds": 8},
 {"dump": ")" +
        seen + R"("},)" + kill("HealthScript", "Captain", 2000) + kill("HealthScript", "Rifleman1", 2000) +
        kill("HealthScript", "Rifleman2", 2000) + kill("MachineGunEnemyHealth", "MachineGunner", 1000) + R"(
 {"until": {"scene": "FinishScene"}, "timeout_seconds": 15}])";
    write("arena.json", script);
    Result r = launch({"--scene", "EnemyArena", "--seed", "3", "--script", (dir / "arena.json").string(),
                       "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;

    json first = dumpAt(seen);
    for (const char* agent : {"Captain", "Rifleman1", "Rifleman2"}) {
        const json* a = componentOf(first, std::string("LevelContent/Wave0/") + agent, "SquadAgent");
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_NE(a, nullptr) << agent;
        EXPECT_TRUE((*a)["fields"]["alerted"].get<bool>()) << agent;
        EXPECT_GT((*a)["fields"]["shotsFired"].get<int>(), 0) << agent;
        EXPECT_NE((*a)["fields"]["state"], "Patrol") << agent;
    }
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "FinishScene");
    EXPECT_TRUE(end["stats"]["isCompleted"].get<bool>());
    // The captain, two riflemen and the machine gunner, each killed by one call in the script.
    EXPECT_EQ(end["stats"]["totalEnemyKilled"], 4);
    for (auto& l : end["log"])
        EXPECT_NE(l["level"], "error") << l["text"];
}
