// A picture of where a script leads: `--screenshot FILE --script S` runs the script as the headless
// runner does, draws every frame offscreen and writes the frame the script ends on.
#include "RunnerFixture.h"

namespace {

// Width and height from a PNG's header chunk.
bool pngSize(const std::string& png, int& width, int& height) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return false;
    auto be = [&](size_t at) {
        return int((uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) |
                   uint8_t(png[at + 3]));
    };
    width = be(16);
    height = be(20);
    return true;
}

// The GL driver's own start-up allocations look leaked once the window library unloads it: under
// the leak checker the drawn runs leave them alone.
struct DriverLeaksIgnored {
    std::string saved;
    bool had = false;
    DriverLeaksIgnored() {
        const char* asan = std::getenv("ASAN_OPTIONS");
        had = asan != nullptr;
        saved = asan ? asan : "";
        setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    }
    ~DriverLeaksIgnored() {
        if (had)
            setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
};

} // namespace

TEST_F(Runner, AScriptedRunIsDrawnAndItsLastFrameWritten) {
    DriverLeaksIgnored driver;
    const std::string data = std::string(FIELDOPS_SOURCE_DIR) + "/data";
    fs::path script = write("menu.json", std::string("[") + kConsent + R"(,
        {"until": {"active": "Canvas/MainMenuScreen/PlayButton"}, "timeout_seconds": 20}])");
    fs::path shot = dir / "menu.png";
    Result r = runDrawn({"--screenshot", shot.string(), "--width", "320", "--height", "180", "--data", data,
                         "--save-dir", (dir / "save").string(), "--script", script.string(), "--dump",
                         (dir / "end.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    int w = 0, h = 0;
    ASSERT_TRUE(pngSize(slurp(shot), w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(end["scene"], "MainMenuUI");
    bool wrote = false;
    for (auto& line : end["log"])
        wrote = wrote || line["text"].get<std::string>().starts_with("Wrote " + shot.string() + " after ");
    EXPECT_TRUE(wrote);

    // Refused before anything runs, or when the script fails: no picture then.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* reason;
    } cases[] = {
        {{"--frames", "5"}, 2, "with --script the picture is the frame the script ends on"},
        {{"--record", (dir / "r.rec").string()}, 2, "--record and --replay do not go with --screenshot"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            "--screenshot", (dir / "no.png").string(), "--data", data, "--script", script.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result bad = run(args);
        EXPECT_EQ(bad.code, c.code) << c.reason;
        EXPECT_NE(bad.err.find(c.reason), std::string::npos) << bad.err;
    }
    fs::path broken = write("broken.json", R"([{"click": "Canvas/NoSuchButton"}])");
    Result failed = runDrawn({"--screenshot", (dir / "no.png").string(), "--data", data, "--save-dir",
                              (dir / "save2").string(), "--script", broken.string()});
    EXPECT_EQ(failed.code, 2) << failed.err;
    EXPECT_FALSE(fs::exists(dir / "no.png"));
}
