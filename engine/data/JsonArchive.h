#pragma once
// The JSON reader and writer of component fields and records.
//
// Field values in data files:
//   bool, int, float, string     JSON booleans, integers (no fraction), numbers, strings; a float
//                                may also be "Infinity" or "-Infinity"
//   Vector2/3/4                  [x, y] / [x, y, z] / [x, y, z, w]
//   Quaternion                   [x, y, z] Euler degrees, or [x, y, z, w]
//   Color                        [r, g, b] or [r, g, b, a], each 0..1, or "#RRGGBB" / "#RRGGBBAA"
//   AnimationCurve               [{"time": t, "value": v, "inTangent": a, "outTangent": b}, ...]
//                                (tangents optional)
//   enum                         its name as a string
//   list                         a JSON array
//   record                       a JSON object of its fields; absent fields keep their defaults
//   object/transform/component   the local "id" of an object or component in the same file, null
//                                for none, or {"template": "resource/path"} for a template (a
//                                component reference then names the template's root component)
//   asset path                   "path/under/assets" (or a resource path for templates)
//   operation argument           null, a boolean, an integer, a number, a string, or
//                                {"object": "id"}
//   event binding                {"target": id, "component": "Type", "op": "Name", "arg": ...,
//                                 "passEventArgument": false}
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/data/Asset.h"
#include "engine/data/Json.h"
#include "engine/data/JsonDocument.h"
#include "engine/scene/Archive.h"

namespace engine {

// The local ids of a file, viewing its document. One flat table with each key's hash beside it:
// looking an id up in a large level is one probe into the table, not a walk through allocated nodes.
class LocalIds {
public:
    struct Entry {
        HandleId handle;
        const JsonValue* at; // where the id is given
    };
    // nullptr when the file gives no such id.
    const Entry* find(std::string_view id) const;
    // Adds an id (not empty); when the file gave it already, the first entry and false.
    std::pair<const Entry*, bool> add(std::string_view id, Entry entry);

private:
    struct Slot {
        size_t hash = 0;
        std::string_view key; // empty: a free slot
        Entry entry{};
    };
    size_t slotOf(std::string_view id, size_t hash) const;
    std::vector<Slot> m_slots; // a power of two, at most half full
    size_t m_count = 0;
};

// What a reader needs from the file being loaded.
struct ReadContext {
    std::string file;
    // The file's document: errors at one of its values name the value's place in it.
    const JsonValue* root = nullptr;
    std::vector<LoadError> errors;
    // Objects and components share one namespace.
    LocalIds ids;
    // Loads {"template": path}; returns nullptr after adding its errors. Unset: templates refused.
    std::function<SceneObject*(std::string_view path, const JsonValue& at)> loadTemplate;
    // Loads a data asset of a record type; false after adding its errors. Unset: assets refused.
    std::function<bool(std::string_view path, const AssetType& type, const JsonValue& at)> loadAsset;

    void error(std::string pointer, std::string reason) {
        errors.push_back({file, std::move(pointer), std::move(reason)});
    }
    void error(const JsonValue& at, std::string reason) { error(pointer(at), std::move(reason)); }
    // The JSON pointer of a value of the document ("" for one elsewhere).
    std::string pointer(const JsonValue& at);

private:
    std::unique_ptr<JsonPlaces> m_places;
};

class JsonReader final : public Archive {
public:
    // Reads `node`, a value of the context's document.
    JsonReader(ReadContext& context, const JsonValue& node);
    // Reads another value, keeping what the reader has allocated.
    void reset(const JsonValue& node);

    bool reading() const override { return true; }
    void value(bool& v) override;
    void value(int& v) override;
    void value(float& v) override;
    void value(double& v) override;
    void value(std::string& v) override;
    void value(Vector2& v) override;
    void value(Vector3& v) override;
    void value(Vector4& v) override;
    void value(Quaternion& v) override;
    void value(Color& v) override;
    void value(AnimationCurve& v) override;
    void value(OpArg& v) override;
    void enumeration(int& v, std::span<const EnumName> names) override;
    void reference(HandleId& id, const RefInfo& info) override;
    void assetPath(std::string& path, std::string_view kind) override;
    size_t beginList(size_t size) override;
    void beginElement(size_t index) override;
    void endElement() override;
    void endList() override;
    void beginRecord() override;
    bool beginField(std::string_view name) override;
    void endField() override;
    void endRecord() override;
    void boundCall(const BoundCall& call) override;
    void invalid(std::string_view reason) override { error(std::string(reason)); }

private:
    struct RecordScope {
        size_t frame;
        bool valid;
        std::vector<std::string> seen;
    };
    const JsonValue& top() const { return *m_frames.back(); }
    void error(std::string reason) { m_context.error(top(), std::move(reason)); }
    void wrongKind(std::string_view wanted);
    bool readFloats(float* out, size_t count, std::string_view what);
    bool numberAt(const JsonValue& node, float& out);
    bool resolveLocal(const JsonValue& node, HandleId& id, const RefInfo& info);

    ReadContext& m_context;
    std::vector<const JsonValue*> m_frames;
    std::vector<RecordScope> m_records;
};

class JsonWriter final : public Archive {
public:
    // How a reference appears in the output; the default writes the object's path ("Root/Child"),
    // and {"object": path, "component": type} for a component.
    using RefWriter = std::function<OrderedJson(HandleId id, const RefInfo& info)>;
    explicit JsonWriter(OrderedJson& out, RefWriter refs = {});

    static OrderedJson defaultReference(HandleId id, const RefInfo& info);

    bool reading() const override { return false; }
    void value(bool& v) override;
    void value(int& v) override;
    void value(float& v) override;
    void value(double& v) override;
    void value(std::string& v) override;
    void value(Vector2& v) override;
    void value(Vector3& v) override;
    void value(Vector4& v) override;
    void value(Quaternion& v) override;
    void value(Color& v) override;
    void value(AnimationCurve& v) override;
    void value(OpArg& v) override;
    void enumeration(int& v, std::span<const EnumName> names) override;
    void reference(HandleId& id, const RefInfo& info) override;
    void assetPath(std::string& path, std::string_view kind) override;
    size_t beginList(size_t size) override;
    void beginElement(size_t index) override;
    void endElement() override;
    void endList() override;
    void beginRecord() override;
    bool beginField(std::string_view name) override;
    void endField() override;
    void endRecord() override;

private:
    OrderedJson& top() { return *m_stack.back(); }
    std::vector<OrderedJson*> m_stack;
    RefWriter m_refs;
};

} // namespace engine
