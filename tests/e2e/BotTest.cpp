// The autoplay bot driven from a runner script: it takes the level from its objective panel through
// the input device only, and its step is checked like every other.
#include "RunnerFixture.h"

namespace {

const char* const kToLevelOne = R"(,
    {"until": {"scene": "MainMenuUI"}}, {"wait_frames": 2},
    {"click": "Canvas/MainMenuScreen/PlayButton"}, {"wait_frames": 20},
    {"click": "Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level1"})";

} // namespace

TEST_F(Runner, TheBotStartsTheLevelAndReportsWhenItRunsOutOfTime) {
    fs::path script = write("bot.json", std::string("[") + kConsent + kToLevelOne + R"(,
        {"bot": {"until": "levelEnd", "timeout_seconds": 5}}])");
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
        {R"({"bot": 3})", "expected {\"until\": \"levelEnd\""},
    };
    for (const Case& c : cases) {
        fs::path script = write("bad.json", std::string("[") + c.step + "]");
        Result r = launch({"--script", script.string()});
        EXPECT_EQ(r.code, 2) << c.step;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.step << ": " << r.err;
    }
}
