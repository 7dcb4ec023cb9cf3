#pragma once
// A parsed JSON text that is only read, the form loading uses. One document owns a copy of its text
// and an arena holding every value, the members of each object in the order written, and the
// strings an escape changes (other strings are views into the text). Freeing it is freeing a few
// blocks, where a generic tree frees every node on its own: loading a level spent more time there
// than reading its file.
//
// The parser is the one the engine reads every JSON with (parseJson builds the generic tree from a
// document): strict where a data file must be, with each refusal naming the file, the place and the
// reason.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/DataFiles.h"
#include "engine/data/Json.h"

namespace engine {

struct JsonMember;

// One value of a document; it stays valid as long as its document.
class JsonValue {
public:
    // Integers without a fraction or exponent are Unsigned when they are not negative, Integer
    // when they are; one a 64-bit integer cannot hold is a Float, as every number with a fraction.
    enum class Kind : uint8_t { Null, Boolean, Unsigned, Integer, Float, String, Array, Object };

    JsonValue() : m_unsigned(0) {}

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isBoolean() const { return m_kind == Kind::Boolean; }
    bool isNumber() const {
        return m_kind == Kind::Unsigned || m_kind == Kind::Integer || m_kind == Kind::Float;
    }
    bool isInteger() const { return m_kind == Kind::Unsigned || m_kind == Kind::Integer; }
    bool isString() const { return m_kind == Kind::String; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isObject() const { return m_kind == Kind::Object; }

    // Each reads its own kind; another kind reads as false, 0 or "".
    bool boolean() const { return m_kind == Kind::Boolean && m_bool; }
    uint64_t asUnsigned() const { return m_kind == Kind::Unsigned ? m_unsigned : 0; }
    int64_t asInteger() const { return m_kind == Kind::Integer ? m_integer : 0; }
    // Any number as a double.
    double number() const;
    std::string_view string() const {
        return m_kind == Kind::String ? std::string_view(m_chars, m_size) : std::string_view();
    }

    // Elements of an array or members of an object; 0 for anything else.
    size_t size() const { return isArray() || isObject() ? m_size : 0; }
    std::span<const JsonValue> elements() const;
    std::span<const JsonMember> members() const;
    // The element at `index` of an array (which must be within size()).
    const JsonValue& operator[](size_t index) const { return elements()[index]; }
    // The member of an object with this key; nullptr when there is none or this is no object.
    // Linear in the members: the objects of data files are small and read by a few fixed keys.
    const JsonValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // The same value as the generic tree, for the code that needs one; without recursion.
    Json toJson() const;

private:
    friend class JsonParser;
    union {
        bool m_bool;
        uint64_t m_unsigned;
        int64_t m_integer;
        double m_float;
        const char* m_chars;
        const JsonValue* m_elements;
        const JsonMember* m_members;
    };
    uint32_t m_size = 0;
    Kind m_kind = Kind::Null;
};

struct JsonMember {
    std::string_view key;
    JsonValue value;
};

// Where values stand inside a root, as JSON pointers: readers keep values, not the text of their
// places, and ask for a place only for an error. The first question indexes the containers (one
// pass); each answer then costs a search per level.
class JsonPlaces {
public:
    explicit JsonPlaces(const JsonValue& root);
    // "/a/0/b~1c" for a value inside the root; "" for the root itself and for a value elsewhere.
    std::string pointer(const JsonValue& value) const;

private:
    struct Span {
        uintptr_t begin, end; // the container's elements or members
        const JsonValue* container;
    };
    const JsonValue* m_root;
    std::vector<Span> m_spans; // by begin
};

class JsonDocument {
public:
    JsonDocument();
    ~JsonDocument();
    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;

    // Replaces the document with the text's value. False, with errors naming `file` (the name shown
    // in messages), when the text is not one JSON value, repeats a key in an object, holds a NUL
    // byte or a number beyond the range of a double, nests deeper than kMaxJsonDepth, or is 4 GiB
    // or more; the document then holds null. Time linear in the text, no recursion.
    bool parse(std::string_view text, const std::string& file, std::vector<LoadError>& errors);
    // Reads and parses; a missing or unreadable file is an error too.
    bool read(const std::filesystem::path& path, std::vector<LoadError>& errors);

    const JsonValue& root() const { return m_root; }

private:
    struct Storage;
    bool parseStored(const std::string& file, std::vector<LoadError>& errors);
    std::unique_ptr<Storage> m_storage;
    JsonValue m_root;
};

} // namespace engine
