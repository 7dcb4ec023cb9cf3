// Loading reads the members of each object in the order the file writes them; what a level becomes
// must not depend on that order.
#include "tests/e2e/RunnerFixture.h"

namespace {
// Every object of the document with its members in the opposite order; arrays keep theirs.
nlohmann::ordered_json reversed(const nlohmann::ordered_json& j) {
    // The order of array elements is part of the data, so they stay in place, but objects inside
    // them are still turned round.
    if (j.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (auto& e : j)
            out.push_back(reversed(e));
        return out;
    }
    if (!j.is_object()) return j;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // ordered_json keeps members in the order of insertion, so adding them from last to first
    // reverses them: {"a": 1, "b": 2} becomes {"b": 2, "a": 1}. The pointers refer into j, which
    // is not changed meanwhile.
    std::vector<std::pair<std::string, const nlohmann::ordered_json*>> members;
    for (auto it = j.begin(); it != j.end(); ++it)
        members.emplace_back(it.key(), &*it);
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        out[it->first] = reversed(*it->second);
    return out;
}
} // namespace

TEST_F(Runner, ALevelIsTheSameWhateverTheOrderOfTheKeysInItsFiles) {
    const fs::path data = std::string(FIELDOPS_SOURCE_DIR) + "/data";
    const fs::path turned = dir / "data";
    size_t rewritten = 0;
    // The iterator yields a folder before what is in it, so each subfolder has its copy by the
    // time its files are written.
    for (auto& entry : fs::recursive_directory_iterator(data)) {
        fs::path to = turned / fs::relative(entry.path(), data);
        if (entry.is_directory()) {
            fs::create_directories(to);
        } else if (entry.path().extension() == ".json") {
            std::ofstream(to, std::ios::binary)
                << reversed(nlohmann::ordered_json::parse(slurp(entry.path())));
            ++rewritten;
        } else {
            // Files of other kinds have no keys to turn round, so a link to the original serves
            // both runs.
            fs::create_symlink(entry.path(), to);
        }
    }
    // Without this the comparison could pass merely because hardly any file had been rewritten.
    ASSERT_GT(rewritten, 100u);
    for (const char* scene :
         {"Startup", "MainMenuUI", "MissionN1_Level1", "MissionN1_Level5", "WeaponsRange"}) {
        std::vector<std::string> dumps;
        for (const fs::path& folder : {data, turned}) {
            // Both runs start without a save, so nothing stored by the first can change what the
            // second loads.
            fs::remove_all(dir / "save");
            fs::path dump = dir / "dump.json";
            Result r = run({"--headless", "--data", folder.string(), "--save-dir", (dir / "save").string(),
                            "--scene", scene, "--frames", "3", "--dump", dump.string()});
            ASSERT_EQ(r.code, 0) << scene << ": " << r.err;
            json state = dumpAt(dump);
            // Two nearly empty dumps would also be equal, so the scene must really have loaded.
            ASSERT_GT(state["objects"].size(), 10u) << scene;
            dumps.push_back(state.dump());
        }
        EXPECT_EQ(dumps[0], dumps[1]) << scene << ": the same hash and every object and field alike";
    }
}
