/*
 * Checks the PNG round trip and the refusal of bad picture data, the texture table's path rules,
 * the parsing of the window flags, and what the built game does when it has no display. The first
 * three tests call the engine and app code directly, while the last runs the executable through a
 * shell and reads its captured output. Files go to the temp directory under names that carry the
 * process id, so two runs at once do not touch each other's files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/WindowedGame.h"
#include "engine/core/Log.h"
#include "engine/render/Bitmap.h"

using namespace engine;
using app::parseWindowArgs;
using app::runWindowed;
using app::WindowOptions;

namespace {

TEST(Bitmap, PngRoundTripsAndBadDataIsRefused) {
    auto dir = std::filesystem::temp_directory_path() / ("fieldops-image-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Bitmap img;
    img.width = 3;
    img.height = 2;
    // Six pixels of four bytes, the top row first. Pixel (1, 0) is bytes 4 to 7, so at() must give
    // 0x00FF00FF, with red in the highest byte. The last two pixels keep a colour under alpha 128
    // and 0, so the comparison below also fails if saving scales or drops colour by alpha.
    img.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0};
    std::string error;
    ASSERT_TRUE(writePng(dir / "a.png", img, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png.tmp"));
    Bitmap back;
    ASSERT_TRUE(loadImageFile(dir / "a.png", back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgba, img.rgba);
    EXPECT_EQ(back.at(1, 0), 0x00FF00FFu);
    // Outside the 3 x 2 picture at() gives 0 instead of reading past the pixels.
    EXPECT_EQ(back.at(5, 5), 0u);

    // A PNG header claiming a huge picture, random bytes, an empty file.
    std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,
                                 13,   'I', 'H', 'D', 'R',  0,    1,    0,    0, 0, 1,
                                 0,    0,   8,   6,   0,    0,    0,    0,    0, 0, 0};
    std::vector<uint8_t> junk(1000);
    // The sum wraps at 256 (11, 48, 85 ... 233, then 14), so the junk is the same on every run.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i * 37 + 11);
    for (auto* bytes : {&huge, &junk}) {
        Bitmap out;
        // Without this, the message left by the first refusal would satisfy the check for the
        // second.
        error.clear();
        EXPECT_FALSE(decodeImage(*bytes, out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.empty());
    }
    std::ofstream(dir / "empty.png").close();
    EXPECT_FALSE(loadImageFile(dir / "empty.png", back, error));
    EXPECT_FALSE(loadImageFile(dir, back, error)); // a directory
    // Writing where no file can go fails and says so.
    EXPECT_FALSE(writePng(dir / "no" / "such" / "dir.png", img, error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

TEST(TextureTable, AssetPathsStayInsideTheAssetsFolderAndFailuresReportOnce) {
    for (const char* ok : {"textures/crate.png", "a", "ui/Button (2).png", "x-y_z.jpeg"})
        EXPECT_TRUE(isSafeAssetPath(ok)) << ok;
    // Between them these cover the empty path, absolute paths, "." and ".." steps, empty steps, a
    // trailing slash, backslashes, a drive letter, a control character and a character outside the
    // accepted set.
    for (const char* bad : {"", "/etc/passwd", "../secret.png", "a/../../b", "a//b", "a/", "./a", "a\\b",
                            "c:/x", "a\nb", "a?b"})
        EXPECT_FALSE(isSafeAssetPath(bad)) << bad;

    TextureTable t("/nonexistent-root");
    LogCapture log;
    TextureId a = t.idFor("missing.png");
    // Asking again for a name gives the same id, even though nothing can be loaded from this root.
    // Only the empty path maps to the white texture.
    EXPECT_EQ(t.idFor("missing.png"), a);
    EXPECT_NE(a, kWhiteTexture);
    EXPECT_EQ(t.idFor(""), kWhiteTexture);
    EXPECT_EQ(t.image(a), nullptr);
    EXPECT_EQ(t.image(a), nullptr);
    // Two failed image() calls leave one error, so a missing texture does not fill the log frame
    // after frame.
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_EQ(t.image(t.idFor("../../etc/passwd")), nullptr);
    EXPECT_TRUE(log.contains("not a valid asset path"));
    // An id the table never handed out gives null too.
    EXPECT_EQ(t.image(12345), nullptr);
}

TEST(WindowOptions, ParsesItsOwnFlagsAndLeavesTheRest) {
    // When ok is false the loop checks only that there is an error text, so the other fields of
    // such a row are never compared.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string shot;
        int frames, width, height;
        std::vector<std::string> rest;
    };
    // With no flags the result is 1280 x 720 and 0 frames; --screenshot alone raises frames to 1.
    // --frames without --screenshot is refused, and so is a number with trailing text such as
    // "12x". Flags the parser does not know come back in rest, in order and with their values.
    const Case cases[] = {
        {{}, true, "", 0, 1280, 720, {}},
        {{"--screenshot", "a.png"}, true, "a.png", 1, 1280, 720, {}},
        {{"--screenshot", "a.png", "--frames", "30", "--width", "640", "--height", "360", "--seed", "4"},
         true,
         "a.png",
         30,
         640,
         360,
         {"--seed", "4"}},
        {{"--frames", "3"}, false, "", 0, 0, 0, {}},
        {{"--screenshot"}, false, "", 0, 0, 0, {}},
        {{"--screenshot", ""}, false, "", 0, 0, 0, {}},
        {{"--screenshot", "a.png", "--frames", "0"}, false, "", 0, 0, 0, {}},
        {{"--screenshot", "a.png", "--frames", "-2"}, false, "", 0, 0, 0, {}},
        {{"--screenshot", "a.png", "--frames", "12x"}, false, "", 0, 0, 0, {}},
        {{"--width", "99999"}, false, "", 0, 0, 0, {}},
        {{"--height", ""}, false, "", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        WindowOptions o;
        std::string error;
        std::vector<std::string> rest;
        bool ok = parseWindowArgs(c.args, o, error, rest);
        std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
        EXPECT_EQ(ok, c.ok) << what << ": " << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.screenshotPath, c.shot) << what;
        EXPECT_EQ(o.frames, c.frames) << what;
        EXPECT_EQ(o.width, c.width) << what;
        EXPECT_EQ(o.height, c.height) << what;
        EXPECT_EQ(rest, c.rest) << what;
    }
}

// The executable, started with no display, says so and points to the headless mode.
TEST(WindowedRun, WithoutADisplayTheGameSaysSoAndPointsToHeadless) {
    std::string exe = std::string(FIELDOPS_BINARY_DIR) + "/bin/fieldops";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    auto out = std::filesystem::temp_directory_path() /
               ("fieldops-nodisplay-" + std::to_string(::getpid()) + ".txt");
    // The window library's own start-up (its message bus) leaks a little under the sanitizers;
    // what is checked here is the message and the exit code.
    for (const char* env :
         {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0",
          "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:93 ASAN_OPTIONS=detect_leaks=0"}) {
        // The -u options drop display variables inherited from a desktop session. The > empties
        // the file on each pass, so the text read below belongs to this run alone, and 2>&1
        // catches the message on either stream.
        std::string cmd = std::string(env) + " '" + exe + "' > '" + out.string() + "' 2>&1";
        int status = std::system(cmd.c_str());
        ASSERT_NE(status, -1);
        // The exit code means something only if the process ended by itself; a crash by signal
        // fails here.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << env;
        std::ifstream in(out);
        // The extra parentheses keep this line from being read as a function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("cannot open a window"), std::string::npos) << text;
        EXPECT_NE(text.find("--headless"), std::string::npos) << text;
    }
    std::filesystem::remove(out);
}

} // namespace
