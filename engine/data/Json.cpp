/*
 * Parses JSON text or files into a plain Json tree, turns floats into JSON numbers, builds JSON
 * pointers and writes text files. Parsing is left to JsonDocument, and the tree is copied out only
 * once the whole text has passed, so a failed parse leaves the caller's value as it was.
 * writeTextFile follows links to the real target, then replaces a regular or new file through a
 * temporary one and writes straight into other things, folders excepted.
 */
#include "engine/data/Json.h"

#include "engine/core/FloatChars.h"
#include "engine/data/JsonDocument.h"
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "engine/core/Numbers.h"

namespace engine {

namespace fs = std::filesystem;

bool parseJson(std::string_view text, const std::string& file, Json& out, std::vector<LoadError>& errors) {
    JsonDocument doc;
    if (!doc.parse(text, file, errors)) return false;
    out = doc.root().toJson();
    return true;
}

bool readJsonFile(const fs::path& path, Json& out, std::vector<LoadError>& errors) {
    JsonDocument doc;
    if (!doc.read(path, errors)) return false;
    out = doc.root().toJson();
    return true;
}

OrderedJson floatToJson(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The shortest float text, read back as a double, prints the same in JSON.
    std::string text = floatToString(v);
    // For 0.1f the text is "0.1" and the double nearest to that is returned; widening the float
    // itself would give 0.10000000149011612.
    double d = 0;
    auto res = floatFromChars(text.data(), text.data() + text.size(), d);
    if (res.ec != std::errc()) d = double(v);
    return d;
}

std::string appendPointer(std::string_view pointer, std::string_view key) {
    std::string out(pointer);
    out += '/';
    for (char ch : key) {
        // The tilde is escaped too, or the key "a~1b" would read back as "a/b".
        if (ch == '~')
            out += "~0";
        else if (ch == '/')
            out += "~1";
        else
            out += ch;
    }
    return out;
}

std::string appendPointer(std::string_view pointer, size_t index) {
    return std::string(pointer) + "/" + std::to_string(index);
}

namespace {
std::string systemError(int err) {
    return std::error_code(err, std::generic_category()).message();
}

bool writeAll(int fd, std::string_view text) {
    size_t done = 0;
    // One write may take only part of the text, so the next goes on from done; an interrupted call
    // is tried again.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A pipe or a device takes the text as it is written; there is nothing to replace.
bool writeThrough(const fs::path& target, const fs::path& shown, std::string_view text, std::string& error) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot write " + shown.string() + ": " + systemError(errno);
        return false;
    }
    bool ok = writeAll(fd, text);
    // Saved at once, because close may overwrite errno. A failing close is reported only when the
    // write itself succeeded.
    int err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) error = "cannot write " + shown.string() + ": " + systemError(err);
    return ok;
}

// The text into a new file beside the target, then renamed over it: a crash leaves the old file or
// the new one, never half of one.
bool replaceAtomically(const fs::path& target, const fs::path& shown, std::string_view text,
                       std::string& error) {
    // The process id keeps two processes off the same temporary name, and staying beside the
    // target keeps the rename within one file system.
    fs::path tmp = target;
    tmp += ".tmp" + std::to_string(::getpid());
    // O_EXCL: never write through something already standing at the temporary name.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write " + tmp.string() + ": " + systemError(errno);
        return false;
    }
    // The text must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        error = "cannot write " + tmp.string() + ": " + systemError(err);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        error = "cannot replace " + shown.string() + ": " + systemError(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
} // namespace

bool writeTextFile(const fs::path& path, std::string_view text, std::string& error) {
    // Symbolic links are followed to what they name, so the link stays a link.
    fs::path target = path;
    // Each turn looks at one path without following it. A link moves target one step on, and the
    // hop limit ends a circle of links.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) break; // a new file
            error = "cannot write " + path.string() + ": " + systemError(errno);
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops >= 40) {
                error = "cannot write " + path.string() + ": too many levels of symbolic links";
                return false;
            }
            std::error_code ec;
            fs::path link = fs::read_symlink(target, ec);
            if (ec) {
                error = "cannot write " + path.string() + ": " + ec.message();
                return false;
            }
            target = link.is_absolute() ? link : target.parent_path() / link;
            continue;
        }
        if (S_ISREG(st.st_mode)) break;
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + path.string() + ": it is a folder";
            return false;
        }
        return writeThrough(target, path, text, error);
    }
    return replaceAtomically(target, path, text, error);
}

} // namespace engine
