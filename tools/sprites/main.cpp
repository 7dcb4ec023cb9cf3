// Draws the game's sprites and icons from code, the same every run.
//
//   sprites --out data/assets/sprites     write every sprite as a PNG
//   sprites --check data/assets/sprites   exit 1 unless the files there match what would be drawn
//   sprites --list                        print the sprite paths
#include "../common/ImageTool.h"
#include "Sprites.h"

int main(int argc, char** argv) {
    std::vector<tools::ImageFile> files;
    for (auto& recipe : sprites::recipes())
        files.push_back({recipe.path + ".png", [&recipe] {
                             sprites::Canvas canvas(recipe.width, recipe.height);
                             recipe.draw(canvas);
                             return canvas.bitmap();
                         }});
    return tools::runImageTool("sprites", argc, argv, files);
}
