#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Paint.h"

namespace sprites {

struct Recipe {
    std::string path; // under the sprites folder, ".png"
    int width, height;
    std::function<void(Canvas&)> draw;
};

const std::vector<Recipe>& recipes();
// The on-screen controls' pieces and icons (sprites/touch/...).
void addTouchSprites(std::vector<Recipe>& recipes);
// The effects' sprite sheet (sprites/fx/effects).
void addEffectSprites(std::vector<Recipe>& recipes);

} // namespace sprites
