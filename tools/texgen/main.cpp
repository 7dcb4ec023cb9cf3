// Draws the tiling surface textures and their normal maps from code, the same every run.
//
//   texgen --out data/assets/textures     write NAME.png and NAME_n.png for every texture
//   texgen --check data/assets/textures   exit 1 unless the files there match what would be drawn
//   texgen --list                         print the file names
#include "../common/ImageTool.h"
#include "Textures.h"

int main(int argc, char** argv) {
    // A normal map is drawn with its colour map, so all are drawn once, and only when asked for.
    std::vector<texgen::Texture> drawn;
    auto texture = [&drawn](const std::string& name) -> engine::Bitmap {
        if (drawn.empty()) drawn = texgen::drawAll();
        for (const texgen::Texture& t : drawn)
            if (t.name == name) return t.color;
        return {};
    };
    auto normal = [&drawn, &texture](const std::string& name) -> engine::Bitmap {
        texture(name);
        for (const texgen::Texture& t : drawn)
            if (t.name == name) return t.normal;
        return {};
    };
    std::vector<tools::ImageFile> files;
    for (const std::string& name : texgen::names()) {
        files.push_back({name + ".png", [&texture, name] { return texture(name); }});
        files.push_back({name + "_n.png", [&normal, name] { return normal(name); }});
    }
    return tools::runImageTool("texgen", argc, argv, files);
}
