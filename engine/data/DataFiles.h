#pragma once
// Where game data lives and how its files are named:
//   <data>/scenes/<scene name>.json       scenes, loaded by name
//   <data>/resources/<path>.json          templates, loaded by resource path ("PrefabUI/PausePanel")
//   <data>/assets/<path>[.json]           data assets (records), sprites, sounds, settings
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A file that does not load: which file, where in it (a JSON pointer, empty for the whole file or
// for a syntax error, which names line and column in the reason) and why.
struct LoadError {
    std::string file;
    std::string pointer;
    std::string reason;
    // "file: /pointer: reason", or "file: reason" without a pointer.
    std::string text() const;
};

// The process-wide data folder; "data" under the working directory until set.
void setDataDirectory(const std::filesystem::path& dir);
const std::filesystem::path& dataDirectory();

// Scene names and resource paths are '/'-separated relative names made of letters, digits, spaces
// and "._-()"; no empty part, no "." or "..". Anything else could reach outside the data folder.
bool isSafeDataPath(std::string_view path);

std::filesystem::path sceneFile(std::string_view name);
std::filesystem::path templateFile(std::string_view path);
// The asset file for a path: the path as given when that file exists, else with ".json".
std::filesystem::path assetFile(std::string_view path);

} // namespace engine
