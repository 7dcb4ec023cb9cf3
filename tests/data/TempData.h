/*
 * Creates a uniquely named folder under the system's temporary directory and makes it the engine's
 * data directory for as long as the object lives. The constructor saves the previous directory,
 * and the destructor puts it back before deleting the folder, so nested instances must end in the
 * reverse order of their creation.
 */
#pragma once
// A data folder of its own for a test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/data/DataFiles.h"

class TempData {
public:
    TempData() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fieldops-data-XXXXXX").string();
        // mkdtemp fills in the X's within the string's own buffer, so afterwards pattern holds the
        // name of the folder it made.
        if (!mkdtemp(pattern.data())) std::abort();
        m_dir = pattern;
        m_previous = engine::dataDirectory();
        engine::setDataDirectory(m_dir);
    }
    ~TempData() {
        engine::setDataDirectory(m_previous);
        // With an error_code a failed removal is reported there; thrown from a destructor, it
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempData(const TempData&) = delete;
    TempData& operator=(const TempData&) = delete;

    // Writes <dir>/<rel>, making folders on the way.
    void write(std::string_view rel, std::string_view text) const {
        auto path = m_dir / std::string(rel);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void remove(std::string_view rel) const { std::filesystem::remove(m_dir / std::string(rel)); }
    const std::filesystem::path& dir() const { return m_dir; }
    std::string file(std::string_view rel) const { return (m_dir / std::string(rel)).string(); }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
};
