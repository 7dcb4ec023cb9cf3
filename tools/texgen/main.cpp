// Draws the tiling surface textures and their normal maps from code, the same every run.
//
//   texgen --out data/assets/textures     write NAME.png and NAME_n.png for every texture
//   texgen --check data/assets/textures   exit 1 unless the files there match what would be drawn
//   texgen --list                         print the file names
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Textures.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: texgen (--out DIR | --check DIR | --list)\n");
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
        for (auto& n : texgen::names())
            std::printf("%s.png\n%s_n.png\n", n.c_str(), n.c_str());
        return 0;
    }
    int failures = 0, files = 0;
    for (const texgen::Texture& t : texgen::drawAll())
        for (int part = 0; part < 2; ++part) {
            const engine::Bitmap& drawn = part ? t.normal : t.color;
            std::filesystem::path file = std::filesystem::path(dir) / (t.name + (part ? "_n.png" : ".png"));
            std::string error;
            ++files;
            if (mode == "out") {
                std::error_code ec;
                std::filesystem::create_directories(file.parent_path(), ec);
                if (!engine::writePng(file, drawn, error)) {
                    std::fprintf(stderr, "texgen: %s\n", error.c_str());
                    ++failures;
                }
                continue;
            }
            engine::Bitmap stored;
            if (!engine::loadImageFile(file, stored, error)) {
                std::fprintf(stderr, "texgen: %s: %s\n", file.string().c_str(), error.c_str());
                ++failures;
            } else if (!samePixels(stored, drawn)) {
                std::fprintf(stderr, "texgen: %s differs from what the tool draws (run texgen --out)\n",
                             file.string().c_str());
                ++failures;
            }
        }
    if (failures) return 1;
    std::printf("texgen: %d files %s\n", files, mode == "out" ? "written" : "match");
    return 0;
}
