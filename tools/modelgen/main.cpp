// Makes the game's models (templates of shapes), their clips and controllers, and the turntable
// scene that shows them, the same every run.
//
//   modelgen --out data      write every file under the data folder
//   modelgen --check data    exit 1 unless the files there are what would be made (and no stray
//                            file sits in the generated folders)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "Models.h"

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr, "usage: modelgen (--out DATA_DIR | --check DATA_DIR)\n");
    return 2;
}

// Folders the generator owns entirely.
const char* const kOwned[] = {"resources/Models", "assets/anim"};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string_view mode = argv[1];
    fs::path data = argv[2];
    if (mode != "--out" && mode != "--check") return usage();

    modelgen::Files files;
    modelgen::soldiers(files);
    modelgen::weapons(files);
    modelgen::vehicles(files);
    modelgen::turntable(files);

    if (mode == "--out") {
        for (const char* owned : kOwned) {
            std::error_code ec;
            fs::remove_all(data / owned, ec);
        }
        for (auto& [rel, text] : files) {
            fs::path p = data / rel;
            fs::create_directories(p.parent_path());
            fs::path tmp = p;
            tmp += ".tmp";
            {
                std::ofstream out(tmp, std::ios::binary);
                out << text;
                if (!out) {
                    std::fprintf(stderr, "modelgen: cannot write %s\n", tmp.string().c_str());
                    return 1;
                }
            }
            fs::rename(tmp, p);
        }
        std::printf("modelgen: wrote %zu files under %s\n", files.size(), data.string().c_str());
        return 0;
    }

    int bad = 0;
    for (auto& [rel, text] : files) {
        fs::path p = data / rel;
        if (!fs::is_regular_file(p)) {
            std::fprintf(stderr, "modelgen: missing %s\n", rel.c_str());
            ++bad;
        } else if (readFile(p) != text) {
            std::fprintf(stderr, "modelgen: %s differs from what the generator makes\n", rel.c_str());
            ++bad;
        }
    }
    for (const char* owned : kOwned) {
        std::error_code ec;
        if (!fs::is_directory(data / owned, ec)) continue;
        for (auto& entry : fs::recursive_directory_iterator(data / owned)) {
            if (!entry.is_regular_file()) continue;
            std::string rel = fs::relative(entry.path(), data).generic_string();
            if (!files.count(rel)) {
                std::fprintf(stderr, "modelgen: %s is not made by the generator\n", rel.c_str());
                ++bad;
            }
        }
    }
    if (bad) {
        std::fprintf(stderr, "modelgen: %d files out of date; run modelgen --out %s\n", bad,
                     data.string().c_str());
        return 1;
    }
    std::printf("modelgen: %zu files match\n", files.size());
    return 0;
}
