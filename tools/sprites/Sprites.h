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

} // namespace sprites
