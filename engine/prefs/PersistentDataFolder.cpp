/*
 * Works out which folder saved data goes into and the path of the preferences file inside it. A
 * folder given outright wins; otherwise the platform's per-user location is built from the
 * organisation and application names. The answer is worked out on first request and kept in one
 * shared state, and both setters drop it so that the next request resolves again.
 */
#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"

#ifdef __EMSCRIPTEN__
#include <system_error>
#else
#include <SDL.h>
#endif

#include <optional>
#include <string>

namespace engine {

namespace fs = std::filesystem;

namespace {
struct FolderState {
    // A program that names itself nowhere still gets a folder of its own.
    std::string organisation;
    std::string application = "engine-app";
    fs::path given;
    std::optional<fs::path> resolved;
};
FolderState& folderState() {
    static FolderState s;
    return s;
}

fs::path userDataFolder() {
    const FolderState& s = folderState();
#ifdef __EMSCRIPTEN__
    // The page mounts its persistent (browser storage) file system at /save.
    std::error_code made;
    fs::path folder = fs::path("/save") / s.organisation / s.application;
    fs::create_directories(folder, made);
    return folder;
#else
    if (char* path = SDL_GetPrefPath(s.organisation.c_str(), s.application.c_str())) {
        std::string text = path;
        SDL_free(path);
        // SDL returns the path with a trailing separator, which is stripped; the size test keeps a
        // bare root such as "/" from becoming empty.
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
            text.pop_back();
        return text;
    }
    std::error_code ec;
    fs::path fallback = fs::current_path(ec) / "save";
    Log::error(std::string("no user data folder (") + SDL_GetError() + "); saving under " +
               fallback.string());
    return fallback;
#endif
}
} // namespace

void setPersistentDataFolder(const fs::path& folder) {
    folderState().given = folder;
    folderState().resolved.reset();
}

void setApplicationIdentity(std::string organisation, std::string application) {
    folderState().organisation = std::move(organisation);
    folderState().application = std::move(application);
    folderState().resolved.reset();
}

fs::path persistentDataFolder() {
    auto& s = folderState();
    if (s.resolved) return *s.resolved;
    fs::path folder = s.given.empty() ? userDataFolder() : s.given;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) Log::error("cannot create the data folder: " + ec.message(), folder.string());
    // Kept even when creating the folder failed, so the error is logged once and not on each call
    // until a setter resets it.
    s.resolved = folder;
    return folder;
}

fs::path preferencesFile() {
    return persistentDataFolder() / "prefs.db";
}

} // namespace engine
