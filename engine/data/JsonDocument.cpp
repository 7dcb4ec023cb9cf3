/*
 * Turns JSON text into a tree of small values that point into memory owned by the document, and
 * finds the place of a value in that tree again for error messages. read or parse fills the stored
 * text, and parseStored resets the arena and runs JsonParser over it. The parser leaves plain
 * strings as views of the text and puts decoded strings and closed containers into the arena.
 * Parsing a document again therefore invalidates values taken from it before. JsonPlaces works
 * from the addresses of the finished values, so values carry no parent links.
 */
#include "engine/data/JsonDocument.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "engine/core/FloatChars.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Line and column (both from 1) of a byte offset.
std::string lineAndColumn(std::string_view text, size_t offset) {
    // An error at the end of the text is reported just past its last byte.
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

// Which bytes are blank between tokens, and which stand for themselves inside a string: one look-up
// per byte in the loops that read most of a data file (its indentation, its keys).
struct ByteClasses {
    bool space[256] = {};
    bool plain[256] = {};
    constexpr ByteClasses() {
        for (unsigned char c : {' ', '\n', '\r', '\t'})
            space[c] = true;
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr ByteClasses kBytes;

// Blocks that only grow until the document goes; each a little larger than the one before, so a
// document takes a handful of allocations whatever its size.
class Arena {
public:
    // Frees every block, so anything still pointing into the arena dangles afterwards. The first
    // block is at least 4096 bytes, however short the text.
    void reset(size_t firstBlock) {
        m_blocks.clear();
        m_next = nullptr;
        m_left = 0;
        m_blockSize = firstBlock < 4096 ? 4096 : firstBlock;
    }

    template <class T>
    T* copy(const T* from, size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (count == 0) return nullptr;
        void* to = allocate(count * sizeof(T), alignof(T));
        std::memcpy(to, from, count * sizeof(T));
        return static_cast<T*>(to);
    }

private:
    void* allocate(size_t bytes, size_t align) {
        // Bytes to skip so the piece starts at a multiple of align: an address ending 5 past a
        // multiple of 8 gives (8 - 5) % 8 = 3. The outer modulo turns a full step of 8 into 0 when
        // the address is already aligned.
        size_t pad = (align - reinterpret_cast<uintptr_t>(m_next) % align) % align;
        if (!m_next || m_left < bytes + pad) {
            // A request larger than the usual block gets a block of its own size. Whatever was
            // left in the previous block is abandoned.
            size_t size = bytes > m_blockSize ? bytes : m_blockSize;
            m_blocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
            m_next = m_blocks.back().get(); // aligned for any scalar
            m_left = size;
            pad = 0;
            // Doubling stops once a block size reaches 16 MiB, so 4096 is followed by 8192, 16384
            // and so on, while a first block already past the limit just repeats its size.
            if (m_blockSize < (size_t(1) << 24)) m_blockSize *= 2;
        }
        std::byte* p = m_next + pad;
        m_next = p + bytes;
        m_left -= bytes + pad;
        return p;
    }

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte* m_next = nullptr;
    size_t m_left = 0;
    size_t m_blockSize = 4096;
};

} // namespace

// Lives on the heap behind the document's pointer. Moving a document thus leaves the text and
// arena where they are, even a short text held inside the string object itself, and the views into
// them stay valid.
struct JsonDocument::Storage {
    std::string text;
    Arena arena;
};

// One pass over the text, without recursion: a stack of the open arrays and objects, whose values
// wait in two scratch lists (elements, members) until their container closes and they move to the
// arena in one piece. Strict where a data file must be: one value, no key twice in an object, no
// NUL byte, numbers a double holds, nesting within kMaxJsonDepth.
class JsonParser {
public:
    JsonParser(std::string_view text, Arena& arena, const std::string& file, std::vector<LoadError>& errors)
        : m_text(text), m_p(text.data()), m_end(text.data() + text.size()), m_arena(arena), m_file(file),
          m_errors(errors) {}

    // The outer loop reads the start of one value, and the inner loop attaches a finished value to
    // its container. For [1,[2]] the inner loop stores 1 and leaves at the comma, then stores 2,
    // closes the inner array, stores that as an element, closes the outer array and finds the
    // stack empty. False means reading stopped; true can still come with repeated keys added to
    // the errors.
    bool parse(JsonValue& root) {
        for (;;) {
            skipSpace();
            if (m_p == m_end) return syntax("expected a value, found the end of the text");
            char c = *m_p;
            JsonValue v;
            if (c == '{' || c == '[') {
                const bool array = c == '[';
                // Tested before the push, so exactly kMaxJsonDepth open containers are allowed and
                // one more is refused.
                if (m_stack.size() >= kMaxJsonDepth)
                    return syntax("arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) +
                                  " levels");
                ++m_p;
                // The start index marks where this container's values begin in the shared scratch
                // list; entries before it belong to containers further out.
                m_stack.push_back(Frame{array, array ? m_values.size() : m_members.size(), 0, 0, nullptr});
                skipSpace();
                // An empty container has to be caught here, because after this point a value or a
                // key is required. That same requirement is what refuses "[1,]".
                if (m_p != m_end && *m_p == (array ? ']' : '}')) {
                    ++m_p;
                    v = close();
                } else {
                    if (!array && !member(m_stack.back())) return false;
                    continue; // the first element
                }
            } else if (!scalar(v)) {
                return false;
            }
            // After a value: place it, close what is complete, then find the next slot.
            for (;;) {
                // With no container open the value is the whole document, so a bare scalar is
                // accepted as a root and only blanks may follow it.
                if (m_stack.empty()) {
                    root = v;
                    skipSpace();
                    if (m_p == m_end) return true;
                    if (*m_p == '\0') return syntax("a NUL byte (data files are text)");
                    return syntax("unexpected text after the value");
                }
                Frame& top = m_stack.back();
                if (top.array) {
                    m_values.push_back(v);
                    ++top.count;
                } else {
                    // The member is found by index, not by pointer, since nested objects push onto
                    // m_members and may reallocate it while this value is being read.
                    m_members[top.slot].value = v;
                }
                skipSpace();
                if (m_p == m_end)
                    return syntax(top.array ? "the array is not closed" : "the object is not closed");
                char next = *m_p;
                if (next == ',') {
                    ++m_p;
                    skipSpace();
                    if (!top.array && !member(top)) return false;
                    break;
                }
                if (next == (top.array ? ']' : '}')) {
                    ++m_p;
                    // close pops the frame that top refers to, so top must not be used after this.
                    // The closed container becomes the value that the next turn places in its
                    // parent.
                    v = close();
                    continue;
                }
                if (next == '\0') return syntax("a NUL byte (data files are text)");
                return syntax(top.array ? "expected ',' or ']'" : "expected ',' or '}'");
            }
        }
    }

private:
    // Past this many members an object's keys go into a set, so the check for a repeated key stays
    // linear in the object's size.
    static constexpr size_t kKeysScanned = 16;

    // One open array or object. keys stays null for arrays and for objects with few members, and
    // its views remain good because keys lie in the text or the arena, not in m_members.
    struct Frame {
        bool array;
        size_t start; // of its values in m_values or m_members
        size_t count; // elements so far (arrays)
        size_t slot;  // the member being read (objects)
        std::unique_ptr<std::unordered_set<std::string_view>> keys;
    };

    // The innermost open container, closed: its values move to the arena.
    JsonValue close() {
        Frame& top = m_stack.back();
        JsonValue v;
        if (top.array) {
            size_t n = m_values.size() - top.start;
            v.m_kind = JsonValue::Kind::Array;
            v.m_size = uint32_t(n);
            v.m_elements = m_arena.copy(m_values.data() + top.start, n);
            m_values.resize(top.start);
        } else {
            size_t n = m_members.size() - top.start;
            v.m_kind = JsonValue::Kind::Object;
            v.m_size = uint32_t(n);
            v.m_members = m_arena.copy(m_members.data() + top.start, n);
            m_members.resize(top.start);
        }
        m_stack.pop_back();
        return v;
    }

    // The JSON pointer of the value being read.
    std::string pointer() const {
        std::string p;
        for (const Frame& f : m_stack)
            p = f.array ? appendPointer(p, f.count) : appendPointer(p, m_members[f.slot].key);
        return p;
    }

    // Reports the current position m_p, so callers must leave it at the offending byte. It returns
    // false so that a caller can fail in the same statement.
    bool syntax(const std::string& reason) {
        m_errors.push_back(
            {m_file, "",
             "not valid JSON at " + lineAndColumn(m_text, size_t(m_p - m_text.data())) + ": " + reason});
        return false;
    }

    void skipSpace() {
        while (m_p != m_end && kBytes.space[(unsigned char)*m_p])
            ++m_p;
    }

    // A key and its colon, making the member whose value comes next; a key seen before in the
    // object is an error (reading goes on, to name every one).
    bool member(Frame& top) {
        if (m_p == m_end || *m_p != '"')
            return syntax(m_p != m_end && *m_p == '}' ? "a comma before '}'" : "expected a key in quotes");
        ++m_p;
        std::string_view key;
        if (!string(key)) return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':') return syntax("expected ':' after the key");
        ++m_p;
        bool repeated = false;
        if (top.keys) {
            repeated = !top.keys->insert(key).second;
        } else {
            for (size_t i = top.start; i < m_members.size() && !repeated; ++i)
                repeated = m_members[i].key == key;
            // The key being added counts too: with 15 members stored, the sixteenth key gives 15 +
            // 1 >= 16 and the set is built from all of them. Later keys then cost one insertion
            // each, which also tells whether the key was there.
            if (!repeated && m_members.size() - top.start + 1 >= kKeysScanned) {
                top.keys = std::make_unique<std::unordered_set<std::string_view>>();
                for (size_t i = top.start; i < m_members.size(); ++i)
                    top.keys->insert(m_members[i].key);
                top.keys->insert(key);
            }
        }
        // A repeated key still gets its slot, so its value has somewhere to go while parsing
        // continues. parseStored rejects the document afterwards because an error was added.
        top.slot = m_members.size();
        m_members.push_back({key, JsonValue()});
        if (repeated)
            m_errors.push_back(
                {m_file, pointer(), "the key \"" + std::string(key) + "\" appears twice in one object"});
        return true;
    }

    // Picks the kind from the first byte. null leaves v as it was constructed, and c keeps that
    // first byte after literal has moved on, which is how true and false are told apart.
    bool scalar(JsonValue& v) {
        char c = *m_p;
        if (c == '"') {
            ++m_p;
            std::string_view s;
            if (!string(s)) return false;
            v.m_kind = JsonValue::Kind::String;
            v.m_chars = s.data();
            v.m_size = uint32_t(s.size());
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        if (literal("true") || literal("false")) {
            v.m_kind = JsonValue::Kind::Boolean;
            v.m_bool = c == 't';
            return true;
        }
        if (literal("null")) return true;
        if (c == '\0') return syntax("a NUL byte (data files are text)");
        return syntax("expected a value");
    }

    // Matches a prefix and moves past it only on success. In "truex" the word is accepted, and the
    // leftover x is then refused by the caller as unexpected text.
    bool literal(std::string_view word) {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }

    // Checks the JSON grammar by hand first, because the conversion functions alone would not
    // enforce it, and then converts the same characters. Whole numbers stay exact where they fit:
    // 7 becomes Unsigned and -7 Integer, while 7.0 and 7e0 become Float.
    bool number(JsonValue& v) {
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
            // Stopping at 100000 keeps a very long exponent from overflowing; the largest result
            // is 99999 * 10 + 9 = 999999.
            for (const char* d = e; d != m_p && exponent < 100000; ++d)
                exponent = exponent * 10 + (*d - '0');
            if (minus) exponent = -exponent;
        }
        // A whole number that does not fit its integer type falls through and is read as a double,
        // with the loss of precision that brings.
        if (integer) {
            if (!negative) {
                auto r = std::from_chars(start, m_p, v.m_unsigned);
                if (r.ec == std::errc()) return v.m_kind = JsonValue::Kind::Unsigned, true;
            } else {
                auto r = std::from_chars(start, m_p, v.m_integer);
                if (r.ec == std::errc()) return v.m_kind = JsonValue::Kind::Integer, true;
            }
        }
        double d = 0;
        auto r = floatFromChars(start, m_p, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small for a double reads as zero; too large has no value to read.
            size_t lead = 0;
            while (lead < intDigits && intStart[lead] == '0')
                ++lead;
            // Decides which way the range was left. 1e400 has one leading digit, so 1 + 400 = 401
            // and it is an error; 1e-400 gives 1 - 400 = -399 and becomes zero with its sign kept.
            long magnitude = long(intDigits - lead) + exponent;
            if (magnitude > 0) {
                m_errors.push_back({m_file, pointer(),
                                    "the number " + std::string(start, size_t(m_p - start)) + " at " +
                                        lineAndColumn(m_text, size_t(start - m_text.data())) +
                                        " is beyond the range of a double"});
                return false;
            }
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return syntax("not a number");
        }
        v.m_kind = JsonValue::Kind::Float;
        v.m_float = d;
        return true;
    }

    // After the opening quote, up to and past the closing one; UTF-8 checked. A string without
    // escapes is a view into the text; one with escapes is decoded into the arena.
    bool string(std::string_view& out) {
        const char* start = m_p;
        bool decoding = false;
        for (;;) {
            const char* run = m_p;
            while (m_p != m_end && kBytes.plain[(unsigned char)*m_p])
                ++m_p;
            if (decoding) m_decoded.append(run, size_t(m_p - run));
            if (m_p == m_end) return syntax("the string is not closed");
            unsigned char c = (unsigned char)*m_p;
            if (c == '"') {
                if (decoding) {
                    // The decoded text has to move to the arena, because m_decoded is reused by
                    // the next string with an escape.
                    out = {m_arena.copy(m_decoded.data(), m_decoded.size()), m_decoded.size()};
                } else {
                    out = {start, size_t(m_p - start)};
                }
                ++m_p;
                return true;
            }
            if (c == '\\') {
                if (!decoding) {
                    decoding = true;
                    // Takes over everything before the first escape, which until now was just a
                    // range of the text.
                    m_decoded.assign(start, size_t(m_p - start));
                }
                if (!escape(m_decoded)) return false;
                continue;
            }
            if (c == 0) return syntax("a NUL byte (data files are text)");
            if (c < 0x20)
                return syntax("a control character in a string (write it as an escape such as \\n)");
            // Just bytes from 0x80 up get this far, so this is the start of a multi-byte character
            // or an error.
            size_t length = utf8Length();
            if (length == 0) return syntax("not UTF-8 text");
            if (decoding) m_decoded.append(m_p, length);
            m_p += length;
        }
    }

    // The length of the well-formed UTF-8 sequence at m_p (shortest form, no surrogates, at most
    // U+10FFFF); 0 when it is not one.
    size_t utf8Length() const {
        unsigned char c = (unsigned char)*m_p;
        int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c >= 0xF5) length = 0;
        // The length test comes before the following bytes are read, so a sequence cut off by the
        // end of the text is refused without reading past it.
        if (length == 0 || m_end - m_p < length) return 0;
        uint32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (int i = 1; i < length; ++i) {
            unsigned char k = (unsigned char)m_p[i];
            if ((k & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (k & 0x3F);
        }
        // Refuses longer forms than needed, such as E0 80 80, which decodes to 0 and is below
        // 0x800. Two-byte forms need no such test, since lead bytes C0 and C1 were already
        // excluded.
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        return size_t(length);
    }

    // Moves m_p only when all four digits are good, so an error points at the first of them.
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

    // Called with m_p on the backslash; appends the character as UTF-8 and leaves m_p after the
    // escape.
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
            // Steps back so the error names the unknown letter itself.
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
    Arena& m_arena;
    const std::string& m_file;
    std::vector<LoadError>& m_errors;
    std::vector<Frame> m_stack;
    // Shared by all open arrays, with the innermost one's elements at the end; m_members does the
    // same for objects.
    std::vector<JsonValue> m_values;
    std::vector<JsonMember> m_members;
    std::string m_decoded;
};

// ---------------------------------------------------------------- values

double JsonValue::number() const {
    switch (m_kind) {
    case Kind::Unsigned:
        return double(m_unsigned);
    case Kind::Integer:
        return double(m_integer);
    case Kind::Float:
        return m_float;
    default:
        return 0;
    }
}

std::span<const JsonValue> JsonValue::elements() const {
    return m_kind == Kind::Array ? std::span<const JsonValue>(m_elements, m_size)
                                 : std::span<const JsonValue>();
}

std::span<const JsonMember> JsonValue::members() const {
    return m_kind == Kind::Object ? std::span<const JsonMember>(m_members, m_size)
                                  : std::span<const JsonMember>();
}

// Compares keys one by one in file order, and gives nullptr for a value that is not an object, as
// members() is then empty.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (const JsonMember& m : members())
        if (m.key == key) return &m.value;
    return nullptr;
}

namespace {
// Containers come back empty here; toJson fills them in.
Json scalarToJson(const JsonValue& v) {
    switch (v.kind()) {
    case JsonValue::Kind::Boolean:
        return v.boolean();
    case JsonValue::Kind::Unsigned:
        return v.asUnsigned();
    case JsonValue::Kind::Integer:
        return v.asInteger();
    case JsonValue::Kind::Float:
        return v.number();
    case JsonValue::Kind::String:
        return std::string(v.string());
    case JsonValue::Kind::Array:
        return Json::array();
    case JsonValue::Kind::Object:
        return Json::object();
    default:
        return nullptr;
    }
}
} // namespace

// Walks the tree with its own stack in place of recursion, each entry remembering which child
// comes next. A child is first created in its parent and then, if it has content, pushed to be
// filled in place.
Json JsonValue::toJson() const {
    Json out = scalarToJson(*this);
    struct Open {
        const JsonValue* from;
        Json* to;
        size_t next;
    };
    std::vector<Open> open;
    if (size() > 0) open.push_back({this, &out, 0});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.from->size()) {
            open.pop_back();
            continue;
        }
        // Advanced before the push below, which may move the stack's entries and leave top
        // dangling.
        size_t i = top.next++;
        const JsonValue* child;
        Json* slot;
        if (top.from->isArray()) {
            child = &top.from->m_elements[i];
            auto& array = top.to->get_ref<Json::array_t&>();
            if (i == 0) array.reserve(top.from->size());
            slot = &array.emplace_back(scalarToJson(*child));
        } else {
            const JsonMember& m = top.from->m_members[i];
            child = &m.value;
            slot = &top.to->get_ref<Json::object_t&>()
                        .try_emplace(std::string(m.key), scalarToJson(*child))
                        .first->second;
        }
        // The parent's slot stays put while its children fill: a sibling comes only after.
        if (child->size() > 0) open.push_back({child, slot, 0});
    }
    return out;
}

// ---------------------------------------------------------------- places

JsonPlaces::JsonPlaces(const JsonValue& root) : m_root(&root) {
    std::vector<const JsonValue*> open{&root};
    while (!open.empty()) {
        const JsonValue* v = open.back();
        open.pop_back();
        if (v->size() == 0) continue;
        if (v->isArray()) {
            auto e = v->elements();
            m_spans.push_back({uintptr_t(e.data()), uintptr_t(e.data() + e.size()), v});
            for (const JsonValue& c : e)
                open.push_back(&c);
        } else {
            auto m = v->members();
            m_spans.push_back({uintptr_t(m.data()), uintptr_t(m.data() + m.size()), v});
            for (const JsonMember& c : m)
                open.push_back(&c.value);
        }
    }
    std::sort(m_spans.begin(), m_spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
}

// Finds the range holding the value, steps to that container and repeats until the root. In {"a":
// [1, 2]} the value 2 gives index 1 in the array, then member 0 of the root, and reading the steps
// backwards gives /a/1. The result is empty for the root itself and for a value from elsewhere.
std::string JsonPlaces::pointer(const JsonValue& value) const {
    // From the value up to the root, then written from the root down.
    std::vector<std::pair<const JsonValue*, size_t>> steps; // container, index in it
    const JsonValue* at = &value;
    while (at != m_root) {
        uintptr_t a = uintptr_t(at);
        // Finds the first range starting after the address; the one before it is the sole
        // candidate, and the address must also lie below its end.
        auto it = std::upper_bound(m_spans.begin(), m_spans.end(), a,
                                   [](uintptr_t x, const Span& s) { return x < s.begin; });
        if (it == m_spans.begin() || a >= (--it)->end) return {};
        const JsonValue* container = it->container;
        if (container->isArray()) {
            if ((a - it->begin) % sizeof(JsonValue) != 0) return {};
            steps.push_back({container, (a - it->begin) / sizeof(JsonValue)});
        } else {
            size_t index = (a - it->begin) / sizeof(JsonMember);
            // The division finds the member that covers the address, but the address counts only
            // if it is exactly that member's value.
            if (&container->members()[index].value != at) return {};
            steps.push_back({container, index});
        }
        at = container;
    }
    std::string p;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s)
        p = s->first->isArray() ? appendPointer(p, s->second)
                                : appendPointer(p, s->first->members()[s->second].key);
    return p;
}

// ---------------------------------------------------------------- documents

JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

bool JsonDocument::parse(std::string_view text, const std::string& file, std::vector<LoadError>& errors) {
    if (!m_storage) m_storage = std::make_unique<Storage>();
    m_storage->text.assign(text);
    return parseStored(file, errors);
}

// Expects the text in m_storage already. The root is cleared first, since the arena reset frees
// what it pointed to, and is set again only on success, so a failed parse leaves an empty root.
bool JsonDocument::parseStored(const std::string& file, std::vector<LoadError>& errors) {
    m_root = JsonValue();
    const std::string& text = m_storage->text;
    // JsonValue keeps sizes in 32 bits, and this limit is what makes the parser's narrowing casts
    // lossless.
    if (text.size() > UINT32_MAX) {
        errors.push_back({file, "", "is 4 GiB or larger, too large to read"});
        return false;
    }
    // A data file's values take about as much room as its text.
    m_storage->arena.reset(text.size());
    // The caller may pass a list that already holds errors from other files, so success means that
    // none were added here.
    size_t before = errors.size();
    JsonParser parser(text, m_storage->arena, file, errors);
    JsonValue root;
    if (!parser.parse(root) || errors.size() != before) return false;
    m_root = root;
    return true;
}

bool JsonDocument::read(const fs::path& path, std::vector<LoadError>& errors) {
    m_root = JsonValue();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        errors.push_back({path.string(), "", "no such file"});
        return false;
    }
    if (!m_storage) m_storage = std::make_unique<Storage>();
    // Read in one piece, into a buffer of the file's size: no growing copies of a large text.
    std::string& text = m_storage->text;
    text.clear();
    std::ifstream in(path, std::ios::binary);
    uintmax_t size = fs::file_size(path, ec);
    if (!ec && in) {
        text.resize(size_t(size));
        in.read(text.data(), std::streamsize(size));
        // Drops the unfilled end if the file gave fewer bytes than its reported size.
        text.resize(size_t(in.gcount()));
        // A file that grew while read: the rest too.
        char more[4096];
        // The last, partly filled block makes read fail, yet its bytes count; the gcount test
        // keeps them, and the next turn gets none and ends the loop.
        while (in.read(more, sizeof more) || in.gcount() > 0)
            text.append(more, size_t(in.gcount()));
    }
    if (ec || in.bad()) {
        errors.push_back({path.string(), "", "cannot be read"});
        return false;
    }
    return parseStored(path.string(), errors);
}

} // namespace engine
