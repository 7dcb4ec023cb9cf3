/*
 * Holds the one data folder and turns scene names, resource paths and asset paths into file paths
 * below it. The path builders join what they are given without checking it; isSafeDataPath is the
 * separate test to run first on a name that comes from data.
 */
#include "engine/data/DataFiles.h"

namespace engine {

namespace fs = std::filesystem;

namespace {
fs::path& dataDir() {
    static fs::path dir = "data";
    return dir;
}
} // namespace

std::string LoadError::text() const {
    if (pointer.empty()) return file + ": " + reason;
    return file + ": " + pointer + ": " + reason;
}

void setDataDirectory(const fs::path& dir) {
    dataDir() = dir;
}

const fs::path& dataDirectory() {
    return dataDir();
}

bool isSafeDataPath(std::string_view path) {
    if (path.empty() || path.size() > 400) return false;
    size_t start = 0;
    // The <= gives a trailing slash one more turn: in "a/" the second part starts at 2, is empty
    // and is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (part.front() == ' ' || part.back() == ' ') return false;
        for (char ch : part) {
            bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      ch == ' ' || ch == '.' || ch == '_' || ch == '-' || ch == '(' || ch == ')';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

fs::path sceneFile(std::string_view name) {
    return dataDir() / "scenes" / (std::string(name) + ".json");
}

fs::path templateFile(std::string_view path) {
    return dataDir() / "resources" / (std::string(path) + ".json");
}

fs::path assetFile(std::string_view path) {
    fs::path exact = dataDir() / "assets" / std::string(path);
    // With an error code, a failed lookup counts as "not there" instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) return exact;
    return dataDir() / "assets" / (std::string(path) + ".json");
}

} // namespace engine
