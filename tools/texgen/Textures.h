#pragma once
// Tiling surface textures drawn from code: each a colour picture and a matching normal map, both
// seamless across their edges so a material can repeat them.
#include <string>
#include <vector>

#include "engine/render/Bitmap.h"

namespace texgen {

struct Texture {
    std::string name; // "concrete": written as concrete.png and concrete_n.png
    engine::Bitmap color;
    engine::Bitmap normal;
};

inline constexpr int kSize = 256;

// Every texture, drawn the same on every run.
std::vector<Texture> drawAll();
std::vector<std::string> names();

} // namespace texgen
