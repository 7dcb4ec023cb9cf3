#include "engine/data/Json.h"

#include "engine/core/FloatChars.h"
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

namespace {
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

namespace {

// One pass over the text, without recursion: a stack of the open arrays and objects. Strict where
// a data file must be: one value, no key twice in an object, no NUL byte, numbers a double holds,
// nesting within kMaxJsonDepth.
class Parser {
public:
    Parser(std::string_view text, const std::string& file, std::vector<LoadError>& errors)
        : m_text(text), m_p(text.data()), m_end(text.data() + text.size()), m_file(file), m_errors(errors) {}

    bool parse(Json& out) {
        Json* slot = &out;
        for (;;) {
            skipSpace();
            if (m_p == m_end) return syntax("expected a value, found the end of the text");
            char c = *m_p;
            if (c == '{' || c == '[') {
                const bool array = c == '[';
                if (m_stack.size() >= kMaxJsonDepth)
                    return syntax("arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) +
                                  " levels");
                ++m_p;
                *slot = array ? Json::array() : Json::object();
                m_stack.push_back(Frame{slot, array, 0, {}});
                skipSpace();
                if (m_p != m_end && *m_p == (array ? ']' : '}')) {
                    ++m_p;
                    m_stack.pop_back();
                } else {
                    slot = array ? &slot->get_ref<Json::array_t&>().emplace_back() : member(m_stack.back());
                    if (!slot) return false;
                    continue; // the first element
                }
            } else if (!scalar(*slot)) {
                return false;
            }
            // After a value: close what is complete, then find the next slot.
            for (;;) {
                if (m_stack.empty()) {
                    skipSpace();
                    if (m_p == m_end) return true;
                    if (*m_p == '\0') return syntax("a NUL byte (data files are text)");
                    return syntax("unexpected text after the value");
                }
                Frame& top = m_stack.back();
                skipSpace();
                if (m_p == m_end)
                    return syntax(top.array ? "the array is not closed" : "the object is not closed");
                char next = *m_p;
                if (next == ',') {
                    ++m_p;
                    skipSpace();
                    if (top.array) {
                        slot = &top.container->get_ref<Json::array_t&>().emplace_back();
                        ++top.index;
                    } else if (!(slot = member(top))) {
                        return false;
                    }
                    break;
                }
                if (next == (top.array ? ']' : '}')) {
                    ++m_p;
                    m_stack.pop_back();
                    continue;
                }
                if (next == '\0') return syntax("a NUL byte (data files are text)");
                return syntax(top.array ? "expected ',' or ']'" : "expected ',' or '}'");
            }
        }
    }

private:
    struct Frame {
        Json* container;
        bool array;
        size_t index = 0;
        std::string key;
    };

    // The JSON pointer of the value being read inside the first `depth` open containers.
    std::string pointer(size_t depth = SIZE_MAX) const {
        std::string p;
        for (size_t i = 0; i < m_stack.size() && i < depth; ++i)
            p = m_stack[i].array ? appendPointer(p, m_stack[i].index) : appendPointer(p, m_stack[i].key);
        return p;
    }

    bool syntax(const std::string& reason) {
        m_errors.push_back(
            {m_file, "",
             "not valid JSON at " + lineAndColumn(m_text, size_t(m_p - m_text.data())) + ": " + reason});
        return false;
    }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // A key, its colon, and the slot for its value; a key seen before in the object is an error
    // and its value is read into a slot that is thrown away.
    Json* member(Frame& top) {
        if (m_p == m_end || *m_p != '"') {
            syntax(m_p != m_end && *m_p == '}' ? "a comma before '}'" : "expected a key in quotes");
            return nullptr;
        }
        ++m_p;
        if (!string(top.key)) return nullptr;
        skipSpace();
        if (m_p == m_end || *m_p != ':') {
            syntax("expected ':' after the key");
            return nullptr;
        }
        ++m_p;
        auto& object = top.container->get_ref<Json::object_t&>();
        auto [it, inserted] = object.try_emplace(top.key);
        if (inserted) return &it->second;
        m_errors.push_back({m_file, pointer(), "the key \"" + top.key + "\" appears twice in one object"});
        m_discarded.push_back(std::make_unique<Json>());
        return m_discarded.back().get();
    }

    bool scalar(Json& slot) {
        char c = *m_p;
        if (c == '"') {
            ++m_p;
            std::string s;
            if (!string(s)) return false;
            slot = std::move(s);
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(slot);
        if (literal("true")) return slot = true, true;
        if (literal("false")) return slot = false, true;
        if (literal("null")) return slot = nullptr, true;
        if (c == '\0') return syntax("a NUL byte (data files are text)");
        return syntax("expected a value");
    }

    bool literal(std::string_view word) {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }

    bool number(Json& slot) {
        const char* start = m_p;
        bool negative = *m_p == '-';
        if (negative) ++m_p;
        auto digits = [&] {
            const char* d = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return size_t(m_p - d);
        };
        const char* intStart = m_p;
        size_t intDigits = digits();
        if (intDigits == 0) return syntax("expected a digit");
        if (intDigits > 1 && *intStart == '0') return syntax("a number does not start with 0");
        bool integer = true;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            integer = false;
            if (digits() == 0) return syntax("expected a digit after '.'");
        }
        long exponent = 0;
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            integer = false;
            bool minus = false;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) minus = *m_p++ == '-';
            const char* e = m_p;
            if (digits() == 0) return syntax("expected a digit in the exponent");
            for (const char* d = e; d != m_p && exponent < 100000; ++d)
                exponent = exponent * 10 + (*d - '0');
            if (minus) exponent = -exponent;
        }
        std::string_view text(start, size_t(m_p - start));
        if (integer) {
            if (!negative) {
                uint64_t u = 0;
                auto r = std::from_chars(start, m_p, u);
                if (r.ec == std::errc()) return slot = u, true;
            } else {
                int64_t i = 0;
                auto r = std::from_chars(start, m_p, i);
                if (r.ec == std::errc()) return slot = i, true;
            }
        }
        double d = 0;
        auto r = floatFromChars(start, m_p, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small for a double reads as zero; too large has no value to read.
            size_t lead = 0;
            while (lead < intDigits && intStart[lead] == '0')
                ++lead;
            long magnitude = long(intDigits - lead) + exponent;
            if (magnitude > 0) {
                m_errors.push_back({m_file, pointer(),
                                    "the number " + std::string(text) + " at " +
                                        lineAndColumn(m_text, size_t(start - m_text.data())) +
                                        " is beyond the range of a double"});
                return false;
            }
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return syntax("not a number");
        }
        slot = d;
        return true;
    }

    // After the opening quote, up to and past the closing one; UTF-8 checked, escapes decoded.
    bool string(std::string& out) {
        out.clear();
        for (;;) {
            const char* run = m_p;
            while (m_p != m_end && *m_p != '"' && *m_p != '\\' && (unsigned char)(*m_p) >= 0x20 &&
                   (unsigned char)(*m_p) < 0x80)
                ++m_p;
            out.append(run, size_t(m_p - run));
            if (m_p == m_end) return syntax("the string is not closed");
            unsigned char c = (unsigned char)*m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            if (c == 0) return syntax("a NUL byte (data files are text)");
            if (c < 0x20)
                return syntax("a control character in a string (write it as an escape such as \\n)");
            if (!utf8(out)) return syntax("not UTF-8 text");
        }
    }

    bool utf8(std::string& out) {
        unsigned char c = (unsigned char)*m_p;
        int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c >= 0xF5) length = 0;
        if (length == 0 || m_end - m_p < length) return false;
        uint32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (int i = 1; i < length; ++i) {
            unsigned char k = (unsigned char)m_p[i];
            if ((k & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (k & 0x3F);
        }
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        out.append(m_p, size_t(length));
        m_p += length;
        return true;
    }

    bool hex4(uint32_t& v) {
        if (m_end - m_p < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char h = m_p[i];
            int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            v = v * 16 + uint32_t(d);
        }
        m_p += 4;
        return true;
    }

    bool escape(std::string& out) {
        ++m_p; // the backslash
        if (m_p == m_end) return syntax("the string is not closed");
        char e = *m_p++;
        switch (e) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            --m_p;
            return syntax("an unknown escape in a string");
        }
        uint32_t cp = 0;
        if (!hex4(cp)) return syntax("\\u takes four hexadecimal digits");
        if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax("a lone second half of a surrogate pair");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return syntax("a lone first half of a surrogate pair");
            m_p += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return syntax("a lone first half of a surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp == 0) return syntax("a NUL character (\\u0000) in a string");
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        return true;
    }

    std::string_view m_text;
    const char* m_p;
    const char* m_end;
    const std::string& m_file;
    std::vector<LoadError>& m_errors;
    std::vector<Frame> m_stack;
    std::vector<std::unique_ptr<Json>> m_discarded;
};

} // namespace

bool parseJson(std::string_view text, const std::string& file, Json& out, std::vector<LoadError>& errors) {
    size_t before = errors.size();
    Json doc;
    Parser parser(text, file, errors);
    if (!parser.parse(doc) || errors.size() != before) return false;
    out = std::move(doc);
    return true;
}

bool readJsonFile(const fs::path& path, Json& out, std::vector<LoadError>& errors) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        errors.push_back({path.string(), "", "no such file"});
        return false;
    }
    // Read in one piece, into a buffer of the file's size: no growing copies of a large text.
    std::string text;
    std::ifstream in(path, std::ios::binary);
    uintmax_t size = fs::file_size(path, ec);
    if (!ec && in) {
        text.resize(size_t(size));
        in.read(text.data(), std::streamsize(size));
        text.resize(size_t(in.gcount()));
        // A file that grew while read: the rest too.
        char more[4096];
        while (in.read(more, sizeof more) || in.gcount() > 0)
            text.append(more, size_t(in.gcount()));
    }
    if (ec || in.bad()) {
        errors.push_back({path.string(), "", "cannot be read"});
        return false;
    }
    return parseJson(text, path.string(), out, errors);
}

OrderedJson floatToJson(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The shortest float text, read back as a double, prints the same in JSON.
    std::string text = floatToString(v);
    double d = 0;
    auto res = floatFromChars(text.data(), text.data() + text.size(), d);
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
