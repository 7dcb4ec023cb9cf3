// The front end through the runner, driven by clicks only, as a player would: first launch,
// consent, free cash, the store, the mission selection and the first level.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Runs the built fieldops program headless as a child process and judges it by the files it leaves
// behind. The fixture first assembles a data folder from links to the shipped one plus a few files
// of its own, so settings can change without touching the source tree. The child then works
// through a click script inside the same temporary folder, and the test reads one dump from the
// store, one from the end of the run and the analytics file.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that cannot be opened gives an empty string, which json::parse then rejects by throwing,
// so a dump that was never written fails the test.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct MenuRun : ::testing::Test {
    fs::path dir, data;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fieldops-menu-run-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir
        // is taken from it afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The shipped data, with the simulated ad network switched on (so free cash can be earned
        // by clicks) and a stand-in for the first level until its scene is in the data.
        fs::path shipped = fs::path(FIELDOPS_SOURCE_DIR) / "data";
        data = dir / "data";
        // These two are real folders because files are written into them below; through a folder
        // link those writes would land in the shipped data.
        fs::create_directories(data / "scenes");
        fs::create_directories(data / "settings");
        for (auto& e : fs::directory_iterator(shipped))
            if (e.path().filename() != "scenes" && e.path().filename() != "settings")
                fs::create_directory_symlink(e.path(), data / e.path().filename());
        for (auto& e : fs::directory_iterator(shipped / "scenes"))
            fs::create_symlink(e.path(), data / "scenes" / e.path().filename());
        json settings = json::parse(slurp(shipped / "settings" / "services.json"));
        settings["ads"]["simulateRewardedVideo"] = true;
        std::ofstream(data / "settings" / "services.json") << settings.dump(2);
        if (!fs::exists(data / "scenes" / "MissionN1_Level1.json"))
            std::ofstream(data / "scenes" / "MissionN1_Level1.json")
                << R"({"objects": [{"name": "StandInLevel", "components": []}]})";
    }
    void TearDown() override {
        std::error_code ec;
        // remove_all deletes the links themselves and not what they point to; the error_code form
        // keeps a failed clean-up from throwing.
        fs::remove_all(dir, ec);
    }
    // Returns the exit code, 128 plus the signal number if the child was killed, or -1 if it never
    // started.
    int run(std::vector<std::string> args, std::string& err) {
        std::string exe = std::string(FIELDOPS_BINARY_DIR) + "/bin/fieldops";
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, so args must not change from here until the
        // spawn.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        fs::path errFile = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Relative paths in the child resolve against dir, where the test later looks for
        // store.json.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        int code = -1;
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        err = slurp(errFile);
        return code;
    }
};

} // namespace

TEST_F(MenuRun, FirstLaunchToTheFirstLevelByClicksAlone) {
    fs::path script =
        fs::path(FIELDOPS_SOURCE_DIR) / "tests" / "e2e" / "scripts" / "first_launch_to_level.json";
    std::string err;
    ASSERT_EQ(run({"--headless", "--data", data.string(), "--save-dir", (dir / "save").string(), "--script",
                   script.string(), "--dump", (dir / "end.json").string()},
                  err),
              0)
        << err;

    json store = json::parse(slurp(dir / "store.json"));
    EXPECT_EQ(store["scene"], "MainMenuUI");
    // 150 to start, 200 twice for the videos, 500 for the SMG.
    EXPECT_EQ(store["prefs"]["TotalCoins"], 50);
    EXPECT_EQ(store["prefs"]["SMG"], "Purchase");
    EXPECT_EQ(store["prefs"]["_Equiped"], "SMG");
    EXPECT_EQ(store["prefs"]["PrivacyPolicy"], "Consented");

    json end = json::parse(slurp(dir / "end.json"));
    EXPECT_EQ(end["scene"], "MissionN1_Level1");
    EXPECT_EQ(end["prefs"]["_Equiped"], "SMG");
    std::vector<std::string> texts;
    for (auto& l : end["log"])
        texts.push_back(l["text"]);
    auto said = [&](const std::string& t) {
        for (auto& s : texts)
            if (s.find(t) != std::string::npos) return true;
        return false;
    };
    // Levels count from zero here: the first level is curLvl_0.
    EXPECT_TRUE(said("TotalActiveLevels__curMission_MissionN1 curLvl_0"));
    for (auto& l : end["log"])
        EXPECT_NE(l["level"], "error") << l["text"];
    // The analytics of the run: the splash and the menu.
    std::string analytics = slurp(dir / "save" / "analytics.jsonl");
    // The quotes are part of the search, so a longer event name does not match.
    EXPECT_NE(analytics.find("\"Splash:Loading\""), std::string::npos);
    EXPECT_NE(analytics.find("\"MainMenu:Loaded\""), std::string::npos);
}
