#pragma once
// Runs the fieldops program (or another of the build's programs) as a child process with a
// temporary folder of its own, and reads what it wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/prefs/PreferenceStore.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

inline namespace e2e {

struct Result {
    int code = -1;
    std::string out, err;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Runner : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fieldops-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    Result run(std::vector<std::string> args, const std::string& program = "fieldops") {
        std::string exe = std::string(FIELDOPS_BINARY_DIR) + "/bin/" + program;
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Result r;
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    fs::path write(const std::string& rel, const std::string& text) {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // A run that opens the window. The GL driver's own start-up allocations look leaked once the
    // window library unloads it, so under the leak checker such a run leaves leaks alone (headless
    // runs of the same code are checked in full).
    Result runDrawn(std::vector<std::string> args) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string saved = asan ? asan : "";
        setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        Result r = run(std::move(args));
        if (asan)
            setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        return r;
    }

    // A launch with the shipped data and a save folder of this test.
    Result launch(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--headless", "--data", std::string(FIELDOPS_SOURCE_DIR) + "/data",
                                         "--save-dir", (dir / "save").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    json dumpAt(const fs::path& p) {
        json j = json::parse(slurp(p), nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << "the dump is not JSON";
        return j;
    }
};

// The first launch as a player makes it: consent, then the start-up loading spawns the services.
inline const char* const kConsent = R"({"wait_frames": 1}, {"click": "Canvas/ConsentPanel/Box/AcceptButton"},
    {"until": {"active": "PersistentServices/StoreManager"}})";

inline const json* objectAt(const json& dump, const std::string& path) {
    for (auto& o : dump["objects"])
        if (o["path"] == path) return &o;
    return nullptr;
}

} // namespace e2e
