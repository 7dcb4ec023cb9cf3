/*
 * Locks the save folder first, then opens the preference store and installs it, handing the lock
 * to the caller on success.
 */
#include "app/SaveState.h"

#include "engine/core/Log.h"

namespace app {

std::unique_ptr<engine::SaveFolderLock> openSaveState(bool requireStore, std::string& error) {
    std::string warning;
    auto lock = engine::SaveFolderLock::acquire(engine::persistentDataFolder(), error, &warning);
    if (!lock) return nullptr;
    if (!warning.empty()) engine::Log::warning(warning);
    auto store = engine::PreferenceStore::openFile(engine::preferencesFile());
    // Without requireStore an unusable store is still installed and the run goes on; with it, this
    // return also releases the lock.
    if (requireStore && store->access() == engine::PrefsAccess::None) {
        error = "the saved state at " + store->file().string() + " can be neither read nor written (" +
                store->problem() + ")";
        return nullptr;
    }
    engine::setPrefs(std::move(store));
    return lock;
}

} // namespace app
