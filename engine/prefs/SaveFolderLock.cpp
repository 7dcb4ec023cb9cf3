#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/prefs/PreferenceStore.h"

namespace engine {

namespace {
// The lock is on a file of its own, so it never gets in the way of the database's own locking.
constexpr const char* kLockName = ".lock";
} // namespace

std::unique_ptr<SaveFolderLock> SaveFolderLock::acquire(const std::filesystem::path& folder,
                                                        std::string& error, std::string* warning) {
    const std::filesystem::path file = folder / kLockName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // A folder nobody can write to cannot have a second writer either.
        if (warning)
            *warning = "cannot make the lock " + file.string() + " (" + std::strerror(errno) +
                       "); the save folder is not locked";
        return std::unique_ptr<SaveFolderLock>(new SaveFolderLock(-1));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        char pid[32] = {};
        ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        std::string holder = n > 0 ? std::string(pid, size_t(n)) : std::string();
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
            holder.pop_back();
        ::close(fd);
        if (err != EWOULDBLOCK) { // a file system without locks: nothing better can be done
            if (warning)
                *warning = "cannot lock the save folder " + folder.string() + ": " + std::strerror(err);
            return std::unique_ptr<SaveFolderLock>(new SaveFolderLock(-1));
        }
        error = "the save folder " + folder.string() + " is in use by another process" +
                (holder.empty() ? std::string() : " (process " + holder + ")") +
                "; two processes on one save folder would lose each other's progress";
        return nullptr;
    }
    // Who holds it, for the message another process shows.
    std::string self = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, self.data(), self.size(), 0);
    return std::unique_ptr<SaveFolderLock>(new SaveFolderLock(fd));
}

SaveFolderLock::~SaveFolderLock() {
    if (m_fd >= 0) ::close(m_fd); // closing releases the lock
}

} // namespace engine
