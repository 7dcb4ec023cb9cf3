#include "engine/data/Json.h"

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

#include "engine/core/Numbers.h"

namespace engine {

namespace fs = std::filesystem;

namespace {
// Tracks where the parser is, to name the place of a repeated key.
struct Place {
    bool array = false;
    long index = -1;
    std::string key;
    std::set<std::string> keys;
};

std::string pointerOf(const std::vector<Place>& stack) {
    std::string p;
    for (const Place& place : stack)
        if (&place != &stack.back())
            p = place.array ? appendPointer(p, size_t(place.index)) : appendPointer(p, place.key);
    return p;
}

// Line and column (both from 1) of a byte offset.
std::string lineAndColumn(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}
} // namespace

bool parseJson(std::string_view text, const std::string& file, Json& out, std::vector<LoadError>& errors) {
    std::vector<Place> stack;
    size_t before = errors.size();
    auto onEvent = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        auto enterValue = [&] {
            if (!stack.empty() && stack.back().array) ++stack.back().index;
        };
        switch (event) {
        case Json::parse_event_t::object_start:
            enterValue();
            stack.push_back(Place{});
            break;
        case Json::parse_event_t::array_start:
            enterValue();
            {
                Place place;
                place.array = true;
                stack.push_back(std::move(place));
            }
            break;
        case Json::parse_event_t::key:
            if (!stack.empty()) {
                Place& top = stack.back();
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second) {
                    std::string where = pointerOf(stack);
                    errors.push_back({file, appendPointer(where, top.key),
                                      "the key \"" + top.key + "\" appears twice in one object"});
                }
            }
            break;
        case Json::parse_event_t::value:
            enterValue();
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!stack.empty()) stack.pop_back();
            break;
        }
        return true;
    };
    try {
        out = Json::parse(text.begin(), text.end(), onEvent);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // The library's text starts "[json.exception.parse_error.101] parse error at line 1, ...: ".
        size_t colon = what.find(": ", what.find("parse error"));
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        errors.push_back(
            {file, "",
             "not valid JSON at " + lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + reason});
        return false;
    }
    return errors.size() == before;
}

bool readJsonFile(const fs::path& path, Json& out, std::vector<LoadError>& errors) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        errors.push_back({path.string(), "", "no such file"});
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
        errors.push_back({path.string(), "", "cannot be read"});
        return false;
    }
    return parseJson(text.str(), path.string(), out, errors);
}

OrderedJson floatToJson(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The shortest float text, read back as a double, prints the same in JSON.
    std::string text = floatToString(v);
    double d = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    if (res.ec != std::errc()) d = double(v);
    return d;
}

std::string appendPointer(std::string_view pointer, std::string_view key) {
    std::string out(pointer);
    out += '/';
    for (char ch : key) {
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
    int err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) error = "cannot write " + shown.string() + ": " + systemError(err);
    return ok;
}

// The text into a new file beside the target, then renamed over it: a crash leaves the old file or
// the new one, never half of one.
bool replaceAtomically(const fs::path& target, const fs::path& shown, std::string_view text,
                       std::string& error) {
    fs::path tmp = target;
    tmp += ".tmp" + std::to_string(::getpid());
    // O_EXCL: never write through something already standing at the temporary name.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write " + tmp.string() + ": " + systemError(errno);
        return false;
    }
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
