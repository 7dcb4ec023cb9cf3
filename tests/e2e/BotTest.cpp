// The autoplay bot driven from a runner script: it takes a level from its objective panel through
// the input device only, wins or loses it as the fight goes, and goes on from the results; its step
// is checked like every other.
#include "RunnerFixture.h"

#include <map>

namespace {

const std::string kCatalogue = std::string(FIELDOPS_SOURCE_DIR) + "/data/resources/PersistentServices.json";

const char* const kToMissionSelection = R"(,
    {"wait_frames": 2}, {"click": "Canvas/MainMenuScreen/PlayButton"}, {"wait_frames": 20})";

std::string levelButton(int level) {
    return R"(, {"click": "Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level)" + std::to_string(level) +
           R"("})";
}

// The first mission as the catalogue lists it.
struct Mission {
    std::vector<std::string> scenes;
    std::vector<int> rewards, timers;
};

void findMission(const json& j, Mission& m) {
    if (j.is_object()) {
        if (j.value("type", "") == "MissionManager")
            for (auto& mission : j["fields"]["TotalMissions"])
                if (mission["MissionName"] == "MissionN1") {
                    m.scenes = mission["SceneName"].get<std::vector<std::string>>();
                    m.rewards = mission["reward"].get<std::vector<int>>();
                    m.timers = mission["Timer"].get<std::vector<int>>();
                }
        for (auto& v : j)
            findMission(v, m);
    } else if (j.is_array()) {
        for (auto& v : j)
            findMission(v, m);
    }
}

Mission missionOne() {
    Mission m;
    findMission(json::parse(slurp(kCatalogue)), m);
    return m;
}

// The weapon store's prices as its catalogue lists them.
void findPrices(const json& j, std::map<std::string, int>& prices) {
    if (j.is_object()) {
        if (j.value("type", "") == "WeaponsStoreController")
            for (auto& w : j["fields"]["AllWeapons"])
                prices[w["weaponName"].get<std::string>()] = w["price"].get<int>();
        for (auto& v : j)
            findPrices(v, prices);
    } else if (j.is_array()) {
        for (auto& v : j)
            findPrices(v, prices);
    }
}

std::map<std::string, int> storePrices() {
    std::map<std::string, int> prices;
    findPrices(json::parse(slurp(kCatalogue)), prices);
    return prices;
}

const char* const kShopStep = R"(, {"bot": {"until": "shopped", "timeout_seconds": 30}})";

std::string botStep(double seconds, const std::string& more = "") {
    return R"(, {"bot": {"until": "levelEnd", "timeout_seconds": )" + std::to_string(seconds) + more + "}}";
}

} // namespace

TEST_F(Runner, TheBotStartsTheLevelAndReportsWhenItRunsOutOfTime) {
    fs::path script =
        write("bot.json", std::string("[") + kConsent + R"(, {"until": {"scene": "MainMenuUI"}})" +
                              kToMissionSelection + levelButton(1) + botStep(5) + "]");
    Result r = launch({"--script", script.string(), "--dump", (dir / "end.json").string()});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("the level did not end within 5 s"), std::string::npos) << r.err;
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "MissionN1_Level1");
    // It pressed the objective panel's start itself; its time runs from there, the step's from the menu.
    const json* panel = objectAt(end, "InGameUI/ObjectivePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ((*panel)["active"], false);
    EXPECT_EQ(end["bot"]["result"], "timedOut");
    EXPECT_GT(end["bot"]["seconds"].get<double>(), 0.5);
    EXPECT_LT(end["bot"]["seconds"].get<double>(), 5.0);
    EXPECT_EQ(end["bot"]["deaths"], 0);
    EXPECT_EQ(end["bot"]["health"], "100%");
}

TEST_F(Runner, ABotStepThatIsNotValidIsRefusedBeforeTheRun) {
    struct Case {
        const char* step;
        const char* reason;
    } cases[] = {
        {R"({"bot": {"until": "forever"}})", "the bot plays \"until\": \"levelEnd\""},
        {R"({"bot": {"until": "levelEnd", "timeout_seconds": -1}})", "timeout_seconds is a number"},
        {R"({"bot": {"until": "levelEnd", "speed": 2}})", "unexpected key \"speed\" in bot"},
        {R"({"bot": {"until": "levelEnd", "results": "later"}})",
         "\"results\" is \"stop\", \"next\" or \"home\""},
        {R"({"bot": {"until": "levelEnd", "fire": 0}})", "\"fire\" is true or false"},
        {R"({"bot": 3})", "expected {\"until\": \"levelEnd\""},
    };
    for (const Case& c : cases) {
        fs::path script = write("bad.json", std::string("[") + c.step + "]");
        Result r = launch({"--script", script.string()});
        EXPECT_EQ(r.code, 2) << c.step;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.step << ": " << r.err;
    }
}

// The first level from the menu, won within the catalogue's time for it whatever the seed; with
// "next" the bot goes on to level 2 from the results, and its run replays to the same state.
TEST_F(Runner, TheBotWinsTheFirstLevelForEverySeedAndItsRunReplays) {
    const Mission mission = missionOne();
    ASSERT_GE(mission.timers.size(), 2u);
    const double limit = mission.timers[0];
    struct Case {
        const char* seed;
        bool next;
    } cases[] = {{"1", true}, {"2", false}, {"4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("seed ") + c.seed);
        fs::remove_all(dir / "save");
        fs::path script =
            write("win.json", std::string("[") + kConsent + R"(, {"until": {"scene": "MainMenuUI"}})" +
                                  kToMissionSelection + levelButton(1) +
                                  botStep(limit, c.next ? R"(, "results": "next")" : "") + "]");
        fs::path rec = dir / "win.rec";
        Result r = launch({"--seed", c.seed, "--script", script.string(), "--record", rec.string(), "--dump",
                           (dir / "end.json").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        json end = dumpAt(dir / "end.json");
        const json& bot = end["bot"];
        EXPECT_EQ(bot["result"], "won") << bot;
        EXPECT_LT(bot["seconds"].get<double>(), limit);
        EXPECT_GE(bot["kills"].get<int>(), end["stats"]["totalEnemyKilled"].get<int>());
        EXPECT_GT(end["stats"]["totalEnemyKilled"].get<int>(), 0);
        EXPECT_TRUE(end["stats"]["isCompleted"].get<bool>());
        EXPECT_GE(bot["shots"].get<int>(), bot["hits"].get<int>());
        EXPECT_GT(bot["hits"].get<int>(), 0);
        EXPECT_EQ(bot["deaths"], 0);
        EXPECT_NE(bot["health"], "0%");
        if (!c.next) {
            EXPECT_EQ(end["scene"], "FinishScene");
            continue;
        }
        // Past the results by their next-level button, the reward paid on the way.
        EXPECT_EQ(end["scene"], mission.scenes[1]);
        EXPECT_EQ(end["prefs"]["MissionN1"], 1);
        Result again = run({"--headless", "--data", std::string(FIELDOPS_SOURCE_DIR) + "/data", "--replay",
                            rec.string(), "--dump", (dir / "again.json").string()});
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(dumpAt(dir / "again.json")["hash"], end["hash"]);
    }
}

// A bot that never fires, in the arena of enemies that do: the player dies and the level is lost.
TEST_F(Runner, ABotThatNeverFiresLosesTheArena) {
    fs::path script = write("lose.json", R"([{"wait_frames": 5},
        {"call": {"component": "InGameController", "op": "StartGame"}})" +
                                             botStep(60, R"(, "fire": false)") + "]");
    Result r = launch({"--scene", "EnemyArena", "--seed", "5", "--script", script.string(), "--dump",
                       (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "FinishScene");
    EXPECT_EQ(end["bot"]["result"], "lost");
    EXPECT_EQ(end["bot"]["deaths"], 1);
    EXPECT_EQ(end["bot"]["shots"], 0);
    EXPECT_EQ(end["bot"]["kills"], 0);
    EXPECT_EQ(end["bot"]["health"], "0%");
    EXPECT_FALSE(end["stats"]["isCompleted"].get<bool>());
    EXPECT_NE(objectAt(end, "FinishCanvas/MissionFailed"), nullptr);
}

// The weapon store visited from the main menu by its buttons: with nothing it can afford it buys
// nothing; with one gun it buys the cheapest second one as a reserve and equips its own again; with
// cash for a weapon it rates above its own it buys that and carries it first.
TEST_F(Runner, TheBotBuysInTheWeaponStoreThroughItsButtons) {
    const std::map<std::string, int> prices = storePrices();
    ASSERT_TRUE(prices.count("SMG") && prices.count("Sniper Rifle"));
    auto visit = [&](int coins, const std::string& dump) {
        std::string s = R"(, {"call": {"component": "StoreManager", "op": "addCoins", "args": [)" +
                        std::to_string(coins) +
                        R"(]}}, {"load": "MainMenuUI"}, {"until": {"scene": "MainMenuUI"}})";
        return s + kShopStep + R"(, {"dump": ")" + (dir / dump).string() + R"("})";
    };
    fs::path script =
        write("shop.json", std::string("[") + kConsent + R"(, {"until": {"scene": "MainMenuUI"}})" +
                               visit(0, "none.json") + visit(450, "spare.json") +
                               visit(prices.at("Sniper Rifle"), "better.json") + "]");
    Result r = launch({"--script", script.string()});
    ASSERT_EQ(r.code, 0) << r.err;

    json none = dumpAt(dir / "none.json");
    EXPECT_EQ(none["bot"]["result"], "shopped");
    EXPECT_EQ(none["bot"]["bought"], json::array());
    EXPECT_EQ(none["bot"]["cashAfter"], none["bot"]["cashBefore"]);
    const int start = none["prefs"]["TotalCoins"];

    json spare = dumpAt(dir / "spare.json");
    EXPECT_EQ(spare["bot"]["bought"], json::array({"SMG"}));
    EXPECT_EQ(spare["bot"]["cashBefore"], start + 450);
    EXPECT_EQ(spare["prefs"]["TotalCoins"], start + 450 - prices.at("SMG"));
    EXPECT_EQ(spare["prefs"]["SMG"], "Purchase");
    EXPECT_EQ(spare["prefs"]["_Equiped"], "Assault Rifle");

    json better = dumpAt(dir / "better.json");
    EXPECT_EQ(better["bot"]["bought"], json::array({"Sniper Rifle"}));
    EXPECT_EQ(better["prefs"]["TotalCoins"], start + 450 - prices.at("SMG"));
    EXPECT_EQ(better["bot"]["cashAfter"], better["prefs"]["TotalCoins"]);
    EXPECT_EQ(better["prefs"]["Sniper Rifle"], "Purchase");
    EXPECT_EQ(better["prefs"]["_Equiped"], "Sniper Rifle");
    EXPECT_EQ(better["scene"], "MainMenuUI");
}

// The first mission from the main menu, its first `levels` levels: each chosen there, won, paid on
// the results screen the bot leaves by "home", and the next one open; the saved cash, experience
// and progress are what the catalogue's rewards add up to. With `shop`, the bot visits the weapon
// store after each level, and the cash is less what it bought there at the catalogue's prices.
class MissionRun : public Runner {
protected:
    void playMission(size_t levels, const std::string& seed = "", bool shop = false) {
        const Mission mission = missionOne();
        const std::map<std::string, int> prices = storePrices();
        ASSERT_GE(mission.scenes.size(), levels);
        std::string script = std::string("[") + kConsent + R"(, {"until": {"scene": "MainMenuUI"}})" +
                             R"(, {"dump": ")" + (dir / "start.json").string() + R"("})";
        auto dumpFile = [&](const char* kind, size_t i) {
            return dir / (kind + std::to_string(i + 1) + ".json");
        };
        for (size_t i = 0; i < levels; ++i) {
            script += kToMissionSelection + levelButton(int(i) + 1) +
                      botStep(mission.timers[i], R"(, "results": "home")") + R"(, {"dump": ")" +
                      dumpFile("level", i).string() + R"("})";
            if (shop)
                script += kShopStep + std::string(R"(, {"dump": ")") + dumpFile("shop", i).string() + R"("})";
        }
        std::vector<std::string> args = {"--script", write("mission.json", script + "]").string()};
        if (!seed.empty()) args.insert(args.end(), {"--seed", seed});
        // A fresh save, and no dumps left from an earlier run to pass for this one's.
        fs::remove_all(dir / "save");
        for (size_t i = 0; i < levels; ++i) {
            fs::remove(dumpFile("level", i));
            fs::remove(dumpFile("shop", i));
        }
        Result r = launch(args);
        EXPECT_EQ(r.code, 0) << r.err;

        json start = dumpAt(dir / "start.json");
        // An absent key reads as 0.
        int coins = start["prefs"].value("TotalCoins", 0), xp = start["prefs"].value("TotalXP", 0);
        for (size_t i = 0; i < levels; ++i) {
            SCOPED_TRACE(mission.scenes[i]);
            fs::path dump = dir / ("level" + std::to_string(i + 1) + ".json");
            ASSERT_TRUE(fs::exists(dump)) << "the run stopped before this level";
            json after = dumpAt(dump);
            ASSERT_EQ(after["bot"]["result"], "won") << after["bot"];
            EXPECT_EQ(after["scene"], "MainMenuUI");
            EXPECT_EQ(after["stats"]["lastLevelNo"], int(i));
            coins += mission.rewards[i];
            xp += mission.rewards[i];
            EXPECT_EQ(after["prefs"]["TotalCoins"], coins);
            EXPECT_EQ(after["prefs"]["TotalXP"], xp);
            grenades += after["bot"]["grenades"].get<int>();
            pickups += after["bot"]["pickups"].get<int>();
            // The next level opens; the last one stays the frontier.
            EXPECT_EQ(after["prefs"]["MissionN1"], int(std::min(i + 1, mission.scenes.size() - 1)));
            if (!shop) continue;
            ASSERT_TRUE(fs::exists(dumpFile("shop", i))) << "the run stopped in the store";
            json visit = dumpAt(dumpFile("shop", i));
            const json& bot = visit["bot"];
            ASSERT_EQ(bot["result"], "shopped") << bot;
            EXPECT_EQ(bot["cashBefore"], coins);
            for (const auto& name : bot["bought"]) {
                ASSERT_TRUE(prices.count(name.get<std::string>())) << name;
                coins -= prices.at(name.get<std::string>());
                ++bought;
                EXPECT_EQ(visit["prefs"][name.get<std::string>()], "Purchase") << name;
            }
            EXPECT_EQ(bot["cashAfter"], coins);
            EXPECT_EQ(visit["prefs"]["TotalCoins"], coins);
            // What it carries first is its own.
            EXPECT_EQ(visit["prefs"][visit["prefs"]["_Equiped"].get<std::string>()], "Purchase");
            EXPECT_EQ(visit["scene"], "MainMenuUI");
        }
    }
    int bought = 0, grenades = 0, pickups = 0;
};

TEST_F(MissionRun, TheBotPlaysTheFirstTwoLevelsFromTheMenu) {
    playMission(2);
}

// The whole mission, all five levels in one run (the bot's random stream and the game's carry over
// from level to level), for three seeds in a row; one program each, so they run side by side.
class WholeMission : public MissionRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(WholeMission, TheBotWinsTheWholeFirstMissionFromTheMenu) {
    playMission(missionOne().scenes.size(), GetParam(), true);
    // The rewards of the first levels buy a second gun on the way; on the way it throws grenades at
    // groups and takes weapons lying about.
    EXPECT_GT(bought, 0);
    EXPECT_GT(grenades, 0);
    EXPECT_GT(pickups, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeMission, ::testing::Values("2", "10", "15"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Seed") + info.param;
                         });
