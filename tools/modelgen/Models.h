#pragma once
// The game's models and clips, as files relative to the data folder.
#include <map>
#include <string>

#include "Gen.h"

namespace modelgen {

// Relative path ("resources/Models/Soldier.json") -> file contents.
using Files = std::map<std::string, std::string>;

void soldiers(Files& out);
void weapons(Files& out);
void vehicles(Files& out);
void turntable(Files& out);

// Shared by the generators.
struct Showcase {
    std::string model;      // template path the scene copies, "Models/Soldier"
    std::string controller; // asset path of the showcase controller
    Vector3 at;             // where it stands in the turntable scene
    float scale = 1;
};
std::vector<Showcase>& showcases();
// A controller that plays the states one after another, each for `loops` loops, round and round.
J showcaseController(const std::vector<std::pair<std::string, std::string>>& stateClips, float loops);
// The template files by path, to copy a model inline into the turntable scene.
const J& templateOf(const Files& files, const std::string& path);

} // namespace modelgen
