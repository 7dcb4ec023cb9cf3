// Draws the game's sprites and icons from code, the same every run.
//
//   sprites --out data/assets/sprites     write every sprite as a PNG
//   sprites --check data/assets/sprites   exit 1 unless the files there match what would be drawn
//   sprites --list                        print the sprite paths
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Sprites.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: sprites (--out DIR | --check DIR | --list)\n");
    return 2;
}

// Equal within one step per channel: the drawing is fixed arithmetic, but a compiler may fuse
// operations differently.
bool samePixels(const engine::Bitmap& a, const engine::Bitmap& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 1) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode, dir;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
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
        for (auto& r : sprites::recipes())
            std::printf("%s.png\n", r.path.c_str());
        return 0;
    }
    int failures = 0;
    for (auto& recipe : sprites::recipes()) {
        sprites::Canvas canvas(recipe.width, recipe.height);
        recipe.draw(canvas);
        engine::Bitmap drawn = canvas.bitmap();
        std::filesystem::path file = std::filesystem::path(dir) / (recipe.path + ".png");
        std::string error;
        if (mode == "out") {
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            if (!engine::writePng(file, drawn, error)) {
                std::fprintf(stderr, "sprites: %s\n", error.c_str());
                ++failures;
            }
            continue;
        }
        engine::Bitmap stored;
        if (!engine::loadImageFile(file, stored, error)) {
            std::fprintf(stderr, "sprites: %s: %s\n", file.string().c_str(), error.c_str());
            ++failures;
        } else if (!samePixels(stored, drawn)) {
            std::fprintf(stderr, "sprites: %s differs from what the tool draws (run sprites --out)\n",
                         file.string().c_str());
            ++failures;
        }
    }
    if (failures) return 1;
    std::printf("sprites: %zu sprites %s\n", sprites::recipes().size(), mode == "out" ? "written" : "match");
    return 0;
}
