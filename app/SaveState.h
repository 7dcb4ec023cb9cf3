#pragma once
// The save folder of a run: held by this process alone, with its preference store installed.
#include <memory>
#include <string>

#include "engine/prefs/PreferenceStore.h"

namespace app {

// Locks the persistent data folder and installs the store in it. Null, with the reason, when
// another process holds the folder, or (with requireStore) when the store can be neither read
// nor written. The lock is held while the result lives.
std::unique_ptr<engine::SaveFolderLock> openSaveState(bool requireStore, std::string& error);

} // namespace app
