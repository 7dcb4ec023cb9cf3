/*
 * Draws each listed image in memory, then either writes it as a PNG under a folder or compares it
 * with the file already there. Arguments settle the mode first, and listing returns before
 * anything is drawn. Failures are counted rather than ending the loop, so one run reports every
 * bad file before it returns 1; a bad command line returns 2.
 */
#include "ImageTool.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tools {

namespace {

// Equal within one step per channel: the drawing is fixed arithmetic, but a compiler may fuse
// operations differently.
bool samePixels(const engine::Bitmap& a, const engine::Bitmap& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
    // Equal sizes were established above, so one index serves both buffers. A channel of 200
    // matches 201 but not 202.
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 1) return false;
    return true;
}

} // namespace

int runImageTool(const char* tool, int argc, char** argv, const std::vector<ImageFile>& files) {
    auto usage = [&] {
        std::fprintf(stderr, "usage: %s (--out DIR | --check DIR | --list)\n", tool);
        return 2;
    };
    std::string mode, dir;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // A flag given last, with no folder after it, fails this test and ends in the usage
        // message. When modes are repeated, the last one wins.
        if ((a == "--out" || a == "--check") && i + 1 < argc) {
            mode = a.substr(2);
            dir = argv[++i];
        } else if (a == "--list") {
            mode = "list";
        } else {
            return usage();
        }
    }
    if (mode.empty()) return usage();
    if (mode == "list") {
        for (const ImageFile& f : files)
            std::printf("%s\n", f.path.c_str());
        return 0;
    }
    int failures = 0;
    for (const ImageFile& f : files) {
        engine::Bitmap drawn = f.draw();
        std::filesystem::path file = std::filesystem::path(dir) / f.path;
        std::string error;
        if (mode == "out") {
            // The error code is not read here; a folder that could not be made shows up as a
            // failed write just below.
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            if (!engine::writePng(file, drawn, error)) {
                std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
                ++failures;
            }
            continue;
        }
        engine::Bitmap stored;
        if (!engine::loadImageFile(file, stored, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", tool, file.string().c_str(), error.c_str());
            ++failures;
        } else if (!samePixels(stored, drawn)) {
            std::fprintf(stderr, "%s: %s differs from what the tool draws (run %s --out)\n", tool,
                         file.string().c_str(), tool);
            ++failures;
        }
    }
    if (failures) return 1;
    std::printf("%s: %zu files %s\n", tool, files.size(), mode == "out" ? "written" : "match");
    return 0;
}

} // namespace tools
