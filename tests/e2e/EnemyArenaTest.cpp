// The enemy arena through the headless runner: the squad finds a player standing in the open,
// takes cover and fires; a player who stands still is shot dead, though not before the enemies
// have had time to react; a player who kills every enemy (by calls that apply damage) ends the
// level with every death reported.
#include "RunnerFixture.h"

namespace {

const json* componentOf(const json& dump, const std::string& path, const std::string& type) {
    const json* o = objectAt(dump, path);
    if (!o) return nullptr;
    for (auto& c : (*o)["components"])
        if (c["type"] == type) return &c;
    return nullptr;
}

std::string kill(const std::string& type, const std::string& path, int damage) {
    return R"({"call": {"component": ")" + type + R"(", "op": "ApplyDamage", "args": [)" +
           std::to_string(damage) + R"(], "object": "LevelContent/Wave0/)" + path + R"("}},)";
}

} // namespace

TEST_F(Runner, TheArenaSquadFindsAStandingPlayerAndEveryKillIsReported) {
    const std::string seen = (dir / "seen.json").string();
    const std::string script =
        R"([
 {"wait_frames": 5},
 {"call": {"component": "InGameController", "op": "StartGame"}},
 {"wait_seconds": 6},
 {"dump": ")" +
        seen + R"("},)" + kill("HealthScript", "Captain", 2000) + kill("HealthScript", "Rifleman1", 2000) +
        kill("HealthScript", "Rifleman2", 2000) + kill("MachineGunEnemyHealth", "MachineGunner", 1000) + R"(
 {"until": {"scene": "FinishScene"}, "timeout_seconds": 15}])";
    write("arena.json", script);
    Result r = launch({"--scene", "EnemyArena", "--seed", "3", "--script", (dir / "arena.json").string(),
                       "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;

    json first = dumpAt(seen);
    int shots = 0;
    for (const char* agent : {"Captain", "Rifleman1", "Rifleman2"}) {
        const json* a = componentOf(first, std::string("LevelContent/Wave0/") + agent, "SquadAgent");
        ASSERT_NE(a, nullptr) << agent;
        EXPECT_TRUE((*a)["fields"]["alerted"].get<bool>()) << agent;
        EXPECT_NE((*a)["fields"]["state"], "Patrol") << agent;
        shots += (*a)["fields"]["shotsFired"].get<int>();
    }
    EXPECT_GT(shots, 0);
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "FinishScene");
    EXPECT_TRUE(end["stats"]["isCompleted"].get<bool>());
    EXPECT_EQ(end["stats"]["totalEnemyKilled"], 4);
    for (auto& l : end["log"])
        EXPECT_NE(l["level"], "error") << l["text"];
}

TEST_F(Runner, APlayerStandingStillInTheArenaIsFoundShotAndKilled) {
    const std::string early = (dir / "early.json").string();
    const std::string script = R"([
 {"wait_frames": 5},
 {"call": {"component": "InGameController", "op": "StartGame"}},
 {"wait_seconds": 0.5},
 {"dump": ")" + early + R"("},
 {"until": {"scene": "FinishScene"}, "timeout_seconds": 40}])";
    write("stand.json", script);
    Result r = launch({"--scene", "EnemyArena", "--seed", "5", "--script", (dir / "stand.json").string(),
                       "--dump", (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;

    // A fair start: nobody has hit the player within half a second of the fight opening.
    json first = dumpAt(early);
    const json* health = componentOf(first, "Player", "PlayerHealth");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ((*health)["fields"]["health"], (*health)["fields"]["maxHealth"]);

    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "FinishScene");
    EXPECT_FALSE(end["stats"]["isCompleted"].get<bool>());
    EXPECT_LE(end["stats"]["lastPlayerHealth"].get<float>(), 0.0f);
    EXPECT_EQ(end["stats"]["totalEnemyKilled"], 0);
    // A few seconds of fire, not a war of attrition (game time, the results scene included).
    EXPECT_LT(end["time"].get<double>(), 20.0);
}
