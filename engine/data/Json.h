#pragma once
// Reading JSON files strictly (a key twice in one object is an error, not "the last one wins") and
// writing numbers the way the rest of the engine prints them.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/DataFiles.h"

namespace engine {

// Read documents; written ones keep their keys in the order written, so dumps read in declaration order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Arrays and objects nest at most this deep in a data file, a script or any JSON the engine reads.
inline constexpr size_t kMaxJsonDepth = 256;

// False, with errors naming `file` (the name shown in messages), when the text is not one JSON
// value, repeats a key in an object, holds a NUL byte or a number beyond the range of a double, or
// nests deeper than kMaxJsonDepth. Parsing takes time linear in the text and no recursion.
bool parseJson(std::string_view text, const std::string& file, Json& out, std::vector<LoadError>& errors);
// Reads and parses; a missing or unreadable file is an error too.
bool readJsonFile(const std::filesystem::path& path, Json& out, std::vector<LoadError>& errors);

// A float as the JSON number with the shortest text that reads back to it (0.1f gives 0.1, not
// 0.100000001); NaN and infinities, which JSON has no number for, as "NaN", "Infinity", "-Infinity".
OrderedJson floatToJson(float v);

// "/a/b~1c" for the pointer "/a" plus the key "b/c".
std::string appendPointer(std::string_view pointer, std::string_view key);
std::string appendPointer(std::string_view pointer, size_t index);

// Writes a file the way a person asking for output at a path expects: a regular file (or a new
// one) is replaced atomically, through a temporary file renamed over it, so a crash never leaves
// half a file; a pipe or a device is written to as it stands; a symbolic link is followed and
// what it names is written by the same rule, the link itself left in place.
bool writeTextFile(const std::filesystem::path& path, std::string_view text, std::string& error);

} // namespace engine
