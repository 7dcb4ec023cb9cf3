#pragma once
// Persistent key-value preferences: 32-bit ints, 32-bit floats and strings.
// Reads come from memory (loaded once at open); every write is committed to the database file
// before the call returns, so it survives a crash of the process.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// The alternative index is the stored kind: int, float, string.
using PrefValue = std::variant<std::int32_t, float, std::string>;

struct PrefEntry {
    std::string key;
    PrefValue value;
};

// What a store opened on a file can do with it.
enum class PrefsAccess {
    ReadWrite, // its values were read and changes are saved
    ReadOnly,  // its values were read; changes are kept in memory until saving works again
    None,      // nothing could be read and nothing can be saved (changes kept in memory)
};

class PreferenceStore {
public:
    // Never fails. A database that opens but whose check finds damage (not a database, a broken
    // page, a layout or value that is not the store's) is moved aside under a dated name, logged,
    // and the store starts empty. A file that cannot be opened or written (a read-only or full
    // disk, a locked file, something else in the journal's place) is never moved or changed: its
    // values are read if they can be, the failure is logged, and saving is retried with each write.
    static std::unique_ptr<PreferenceStore> openFile(const std::filesystem::path& dbFile);
    static std::unique_ptr<PreferenceStore> inMemory();

    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // An absent key reads the caller's default; a key stored with another kind reads 0, 0 or "".
    std::int32_t getInt(std::string_view key, std::int32_t def = 0) const;
    float getFloat(std::string_view key, float def = 0.f) const;
    std::string getString(std::string_view key, std::string_view def = {}) const;
    bool hasKey(std::string_view key) const;

    // The value is kept in memory either way; false means it could not be saved (logged once per
    // kind of failure; saving is retried with the next write).
    bool setInt(std::string_view key, std::int32_t value);
    bool setFloat(std::string_view key, float value);
    bool setString(std::string_view key, std::string_view value);
    bool deleteKey(std::string_view key);
    bool deleteAll();

    // Every key with its kind and value, sorted by key.
    std::vector<PrefEntry> entries() const;

    // Empty for an in-memory store.
    const std::filesystem::path& file() const;
    // ReadWrite for an in-memory store; for a file, as of the last open or write.
    PrefsAccess access() const;
    // Why the file is not being read or saved; empty when it is.
    const std::string& problem() const;
    // Transactions committed to the file so far (each one disk sync).
    std::uint64_t commits() const;

    struct Impl;

private:
    friend class PrefsTransaction;
    explicit PreferenceStore(std::unique_ptr<Impl> impl);
    bool setValue(std::string_view key, PrefValue value);
    std::unique_ptr<Impl> m_impl;
};

// Writes made while one is open are saved together, in one transaction, when the outermost one
// ends; until then they are in memory (reads see them). The store must outlive it.
class PrefsTransaction {
public:
    explicit PrefsTransaction(PreferenceStore& store);
    ~PrefsTransaction();
    PrefsTransaction(const PrefsTransaction&) = delete;
    PrefsTransaction& operator=(const PrefsTransaction&) = delete;

private:
    PreferenceStore& m_store;
};

// An exclusive hold of a save folder by this process, so that two processes never write one
// store; released when destroyed or when the process ends.
class SaveFolderLock {
public:
    // Null, with the reason, when another process holds the folder. A folder where no lock can be
    // made (read-only) gives a lock that holds nothing, with the reason in `warning`.
    static std::unique_ptr<SaveFolderLock> acquire(const std::filesystem::path& folder, std::string& error,
                                                   std::string* warning = nullptr);
    ~SaveFolderLock();
    SaveFolderLock(const SaveFolderLock&) = delete;
    SaveFolderLock& operator=(const SaveFolderLock&) = delete;

private:
    explicit SaveFolderLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// The process-wide store that game code uses: in memory until the application installs one.
// Do not hold the reference across setPrefs.
PreferenceStore& prefs();
void setPrefs(std::unique_ptr<PreferenceStore> store); // null goes back to a fresh in-memory store

// Where saved state lives: the folder given here (the command line's save folder; empty goes back
// to the default), otherwise the user's data folder. Created if missing.
void setPersistentDataFolder(const std::filesystem::path& folder);
std::filesystem::path persistentDataFolder();
// persistentDataFolder() / "prefs.db"
std::filesystem::path preferencesFile();
// The program's organisation and name, under which the user's data folder is made (e.g.
// ~/.local/share/<organisation>/<application>); set by the program before the folder is first used.
void setApplicationIdentity(std::string organisation, std::string application);

} // namespace engine
