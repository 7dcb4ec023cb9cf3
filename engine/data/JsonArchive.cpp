/*
 * Reads engine values out of a parsed JSON document and writes them back as JSON, as the two sides
 * of one archive interface. Both walk the tree with a stack of node pointers: beginField and
 * beginElement push the child, the value methods work on the top, and the matching end call pops
 * it. The reader collects errors in the shared ReadContext and carries on, mostly leaving a value
 * it cannot read unchanged, so one pass reports many mistakes. Ids within a file are resolved
 * through LocalIds, which has to be filled before the references are read.
 */
#include "engine/data/JsonArchive.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cxxabi.h>

#include "engine/scene/Describe.h"
#include "engine/scene/Event.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {
std::string kindOf(const JsonValue& node) {
    switch (node.kind()) {
    case JsonValue::Kind::Null:
        return "null";
    case JsonValue::Kind::Boolean:
        return "a boolean";
    case JsonValue::Kind::String:
        return "a string";
    case JsonValue::Kind::Integer:
    case JsonValue::Kind::Unsigned:
        return "an integer";
    case JsonValue::Kind::Float:
        return "a number with a fraction";
    case JsonValue::Kind::Array:
        return "an array";
    case JsonValue::Kind::Object:
        return "an object";
    }
    return "something else";
}

// A number as the error messages have always shown it.
std::string numberText(const JsonValue& node) {
    return node.toJson().dump();
}

std::string inQuotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out.empty() ? "none" : out;
}

// Turns a compiler type name into the bare name for messages, so engine::Camera becomes Camera. If
// demangling fails, the raw name is used.
std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    // The demangler allocates its result with malloc, so it is released with free; a null pointer
    // is fine there.
    std::free(text);
    size_t colon = out.rfind("::");
    return colon == std::string::npos ? out : out.substr(colon + 2);
}

std::string kindName(const RefInfo& info) {
    switch (info.kind) {
    case RefKind::Object:
        return "an object";
    case RefKind::Transform:
        return "a transform";
    case RefKind::Component:
        return "a " + demangled(info.typeName);
    }
    return "an object";
}

// Takes components in the object's own order, so with two that fit, the first wins. Without an
// accepts test nothing fits.
Component* firstAccepted(const SceneObject& object, const RefInfo& info) {
    for (auto& c : object.components())
        if (info.accepts && info.accepts(c.get())) return c.get();
    return nullptr;
}

bool hexDigit(char c, int& v) {
    if (c >= '0' && c <= '9') return v = c - '0', true;
    if (c >= 'a' && c <= 'f') return v = c - 'a' + 10, true;
    if (c >= 'A' && c <= 'F') return v = c - 'A' + 10, true;
    return false;
}
} // namespace

// ---------------------------------------------------------------- reader

size_t LocalIds::slotOf(std::string_view id, size_t hash) const {
    // Linear probing: starts at the hash and steps on until it meets the id or a free slot, which
    // an empty key marks. The mask works only while the table size is a power of two, and the loop
    // ends only because add keeps at least half of the slots free.
    size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (!m_slots[i].key.empty() && (m_slots[i].hash != hash || m_slots[i].key != id))
        i = (i + 1) & mask;
    return i;
}

const LocalIds::Entry* LocalIds::find(std::string_view id) const {
    if (m_slots.empty() || id.empty()) return nullptr;
    const Slot& s = m_slots[slotOf(id, std::hash<std::string_view>{}(id))];
    return s.key.empty() ? nullptr : &s.entry;
}

std::pair<const LocalIds::Entry*, bool> LocalIds::add(std::string_view id, Entry entry) {
    // Grows before the table would be more than half full: 64 slots take 32 entries, and the 33rd
    // doubles them to 128. Old entries are placed anew because their slot depends on the mask.
    // Growth moves the slots, so entry pointers returned earlier must not be kept across an add.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (!s.key.empty()) m_slots[slotOf(s.key, s.hash)] = s;
    }
    size_t hash = std::hash<std::string_view>{}(id);
    Slot& s = m_slots[slotOf(id, hash)];
    // A repeated id keeps its first entry; the false tells the caller about the duplicate.
    if (!s.key.empty()) return {&s.entry, false};
    s = {hash, id, entry};
    ++m_count;
    return {&s.entry, true};
}

std::string ReadContext::pointer(const JsonValue& at) {
    if (!root) return {};
    // The index of places is built when a pointer is first asked for, so a document read without
    // errors does not pay for it.
    if (!m_places) m_places = std::make_unique<JsonPlaces>(*root);
    return m_places->pointer(at);
}

JsonReader::JsonReader(ReadContext& context, const JsonValue& node) : m_context(context) {
    // Frames point into the document, which must therefore outlive the reader or its next reset.
    m_frames.push_back(&node);
}

void JsonReader::reset(const JsonValue& node) {
    m_frames.clear();
    m_records.clear();
    m_frames.push_back(&node);
}

void JsonReader::wrongKind(std::string_view wanted) {
    error("expected " + std::string(wanted) + ", got " + kindOf(top()));
}

void JsonReader::value(bool& v) {
    if (top().isBoolean())
        v = top().boolean();
    else
        wrongKind("a boolean");
}

// Takes only the two integer kinds; a Float node is an error. The range is tested at full 64-bit
// width before narrowing, so 2147483648 is reported instead of wrapping, and v keeps its old
// value.
void JsonReader::value(int& v) {
    const JsonValue& n = top();
    if (n.kind() == JsonValue::Kind::Unsigned) {
        uint64_t u = n.asUnsigned();
        if (u > uint64_t(INT_MAX))
            return error("the integer " + std::to_string(u) + " is beyond the 32-bit range");
        v = int(u);
    } else if (n.kind() == JsonValue::Kind::Integer) {
        int64_t i = n.asInteger();
        if (i < INT_MIN || i > INT_MAX)
            return error("the integer " + std::to_string(i) + " is beyond the 32-bit range");
        v = int(i);
    } else {
        wrongKind("an integer");
    }
}

// The common path for float input. It accepts the two infinity strings that floatToJson writes,
// and reports its errors at the node passed in, which may be an element below the top frame.
bool JsonReader::numberAt(const JsonValue& n, float& out) {
    if (n.isString()) {
        std::string_view s = n.string();
        if (s == "Infinity") return out = INFINITY, true;
        if (s == "-Infinity") return out = -INFINITY, true;
    }
    if (!n.isNumber()) {
        m_context.error(n, "expected a number, got " + kindOf(n));
        return false;
    }
    double d = n.number();
    // Tested as a double, since converting an out-of-range value to float is undefined; 1e39 is
    // refused here.
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) {
        m_context.error(n, "the number " + numberText(n) + " is beyond the float range");
        return false;
    }
    out = float(d);
    return true;
}

void JsonReader::value(float& v) {
    float f;
    if (numberAt(top(), f)) v = f;
}

void JsonReader::value(double& v) {
    const JsonValue& n = top();
    // Numbers keep full double precision and range; only other nodes go through numberAt, which
    // supplies the infinities and the error.
    if (n.isNumber()) {
        v = n.number();
    } else {
        float f;
        if (numberAt(n, f)) v = f;
    }
}

void JsonReader::value(std::string& v) {
    if (top().isString())
        v = top().string();
    else
        wrongKind("a string");
}

bool JsonReader::readFloats(float* out, size_t count, std::string_view what) {
    const JsonValue& n = top();
    if (!n.isArray() || n.size() != count) {
        error("expected " + std::string(what) + ", got " +
              (n.isArray() ? "an array of " + std::to_string(n.size()) : kindOf(n)));
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < count; ++i)
        ok = numberAt(n[i], out[i]) && ok;
    return ok;
}

void JsonReader::value(Vector2& v) {
    float f[2];
    if (readFloats(f, 2, "[x, y]")) v = {f[0], f[1]};
}

void JsonReader::value(Vector3& v) {
    float f[3];
    if (readFloats(f, 3, "[x, y, z]")) v = {f[0], f[1], f[2]};
}

void JsonReader::value(Vector4& v) {
    float f[4];
    if (readFloats(f, 4, "[x, y, z, w]")) v = {f[0], f[1], f[2], f[3]};
}

void JsonReader::value(Quaternion& v) {
    const JsonValue& n = top();
    float f[4];
    // The length picks the meaning: three numbers are Euler angles in degrees, four are a
    // quaternion.
    if (n.isArray() && n.size() == 3) {
        if (readFloats(f, 3, "[x, y, z]")) v = Quaternion::euler(f[0], f[1], f[2]);
        return;
    }
    if (!readFloats(f, 4, "[x, y, z] Euler degrees or a quaternion [x, y, z, w]")) return;
    Quaternion q{f[0], f[1], f[2], f[3]};
    // Summed in double so that squares of large floats do not overflow. The negated test also
    // catches a NaN length, and the finite test catches infinite components. The result is scaled
    // to unit length: [0, 0, 0, 2] becomes [0, 0, 0, 1].
    double len = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    if (!(len > 1e-6) || !std::isfinite(len)) return error("a rotation quaternion cannot have zero length");
    v = Quaternion{float(q.x / len), float(q.y / len), float(q.z / len), float(q.w / len)};
}

void JsonReader::value(Color& v) {
    const JsonValue& n = top();
    if (n.isString()) {
        std::string_view s = n.string();
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
            float c[4] = {0, 0, 0, 1};
            bool ok = true;
            // Takes two digits a turn, with i / 2 as the channel: "#FF8000" gives 1, 128/255 and
            // 0, and alpha keeps its preset 1. Nine characters add a fourth turn for alpha.
            for (size_t i = 0; i + 1 < s.size(); i += 2) {
                int hi = 0, lo = 0;
                ok = ok && hexDigit(s[i + 1], hi) && hexDigit(s[i + 2], lo);
                c[i / 2] = float(hi * 16 + lo) / 255.0f;
            }
            if (ok) {
                v = {c[0], c[1], c[2], c[3]};
                return;
            }
        }
        return error("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got " + inQuotes(s));
    }
    float f[4] = {0, 0, 0, 1};
    if (n.isArray() && n.size() == 3) {
        if (readFloats(f, 3, "[r, g, b]")) v = {f[0], f[1], f[2], 1};
        return;
    }
    if (readFloats(f, 4, "a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\"")) v = {f[0], f[1], f[2], f[3]};
}

void JsonReader::value(AnimationCurve& v) {
    const JsonValue& n = top();
    if (!n.isArray()) return wrongKind("an array of keys");
    // Keys are gathered in a local curve, so v changes only when the whole array is good. Errors
    // set ok to false and the loop goes on, to report the remaining keys as well.
    AnimationCurve curve;
    bool ok = true;
    for (size_t i = 0; i < n.size(); ++i) {
        const JsonValue& k = n[i];
        if (!k.isObject()) {
            m_context.error(k, "expected a key {\"time\", \"value\", \"inTangent\", \"outTangent\"}, got " +
                                   kindOf(k));
            ok = false;
            continue;
        }
        Keyframe key;
        for (const JsonMember& m : k.members()) {
            // Maps the key's name to the member it fills; a null slot means the name is unknown.
            // Tangents left out keep the defaults of Keyframe.
            float* slot = m.key == "time"         ? &key.time
                          : m.key == "value"      ? &key.value
                          : m.key == "inTangent"  ? &key.inTangent
                          : m.key == "outTangent" ? &key.outTangent
                                                  : nullptr;
            if (!slot) {
                m_context.error(m.value, "unknown field " + inQuotes(m.key) +
                                             " (fields: time, value, inTangent, outTangent)");
                ok = false;
            } else if (!numberAt(m.value, *slot)) {
                ok = false;
            }
        }
        if (!k.contains("time") || !k.contains("value")) {
            m_context.error(k, "a key needs a time and a value");
            // Needed because numberAt lets infinities through, and an infinite time is no usable
            // place on a curve.
            ok = false;
        } else if (!std::isfinite(key.time)) {
            m_context.error(*k.find("time"), "a key's time must be finite");
            ok = false;
        }
        curve.keys.push_back(key);
    }
    if (!ok) return;
    // Files may list keys in any order. Sorting puts equal times side by side, so comparing
    // neighbours is enough to find a duplicate.
    curve.sortKeys();
    for (size_t i = 1; i < curve.keys.size(); ++i)
        if (curve.keys[i].time == curve.keys[i - 1].time)
            return error("two keys at the time " + std::to_string(curve.keys[i].time));
    v = std::move(curve);
}

void JsonReader::value(OpArg& v) {
    const JsonValue& n = top();
    if (n.isNull()) {
        v = std::monostate{};
    } else if (n.isBoolean()) {
        // The JSON kind alone decides which type the argument holds. Integers are tested before
        // numbers in general, so 3 is stored as an int and 3.5 as a float.
        v = n.boolean();
    } else if (n.isInteger()) {
        int i = 0;
        // The int reader returns nothing, so an unchanged error count is the sign that it
        // succeeded.
        size_t before = m_context.errors.size();
        value(i);
        if (m_context.errors.size() == before) v = i;
    } else if (n.isNumber()) {
        float f;
        if (numberAt(n, f)) v = f;
    } else if (n.isString()) {
        v = std::string(n.string());
    } else if (n.isObject() && n.size() == 1 && n.contains("object")) {
        // reference reads the top frame, so the inner id is pushed for the call and popped after
        // it. If it cannot be resolved, the error is already recorded and the argument holds a
        // reference with an empty id.
        m_frames.push_back(n.find("object"));
        HandleId id;
        reference(id, refInfo<SceneObject>());
        m_frames.pop_back();
        v = Ref<SceneObject>::fromId(id);
    } else {
        error("expected an argument: null, a boolean, a number, a string or {\"object\": id}, got " +
              kindOf(n));
    }
}

void JsonReader::enumeration(int& v, std::span<const EnumName> names) {
    const JsonValue& n = top();
    std::string_view s = n.string();
    if (n.isString())
        for (auto& e : names)
            if (e.name == s) {
                v = e.value;
                return;
            }
    // Collected only after the search has failed, so a matching name builds no list.
    std::vector<std::string> all;
    for (auto& e : names)
        all.emplace_back(e.name);
    if (!n.isString()) return error("expected one of the names " + joinNames(all) + ", got " + kindOf(n));
    for (auto& e : names)
        if (e.name == s) {
            v = e.value;
            return;
        }
    error("unknown name " + inQuotes(s) + " (names: " + joinNames(all) + ")");
}

// Turns an id written in the file into a handle that suits the field. An object field takes only
// an object's id, while a component field takes a component's id or the id of an object that
// carries a fitting component. id is set only on success.
bool JsonReader::resolveLocal(const JsonValue& n, HandleId& id, const RefInfo& info) {
    std::string_view key = n.string();
    const LocalIds::Entry* it = m_context.ids.find(key);
    if (!it) {
        error("no object or component has the id " + inQuotes(key) + " in this file");
        return false;
    }
    HandleId target = it->handle;
    // The entry does not say which kind it names, so the handle is looked up as both.
    auto* object = static_cast<SceneObject*>(detail::lookupHandle(target, HandleKind::Object));
    auto* component = static_cast<Component*>(detail::lookupHandle(target, HandleKind::Component));
    if (info.kind != RefKind::Component) {
        if (!object) {
            error(inQuotes(key) + " is a component; the field takes " + kindName(info));
            return false;
        }
        id = target;
        return true;
    }
    if (component) {
        if (!info.accepts || !info.accepts(component)) {
            error(inQuotes(key) + " is a " + component->type().name() + "; the field takes " +
                  kindName(info));
            return false;
        }
        id = target;
        return true;
    }
    if (object) {
        // Naming the object is enough for a component field: its first component that fits is
        // used.
        if (Component* c = firstAccepted(*object, info)) {
            id = c->handle();
            return true;
        }
        error("the object " + inQuotes(key) + " has no component that the field takes (" + kindName(info) +
              ")");
    }
    return false;
}

// Accepts null, an id from this file, or {"template": path}. Null clears the reference, while a
// failed lookup leaves id as it was.
void JsonReader::reference(HandleId& id, const RefInfo& info) {
    const JsonValue& n = top();
    if (n.isNull()) {
        id = {};
        return;
    }
    if (n.isString()) {
        HandleId found;
        if (resolveLocal(n, found, info)) id = found;
        return;
    }
    if (const JsonValue* t = n.find("template"); n.size() == 1 && t && t->isString()) {
        std::string_view path = t->string();
        if (!m_context.loadTemplate) return m_context.error(*t, "templates cannot be referenced here");
        // The loader is given the node along with the path; when it returns null, no further error
        // is added here.
        SceneObject* tmpl = m_context.loadTemplate(path, *t);
        if (!tmpl) return;
        if (info.kind != RefKind::Component) {
            id = tmpl->handle();
            return;
        }
        if (Component* c = firstAccepted(*tmpl, info)) {
            id = c->handle();
            return;
        }
        return m_context.error(*t, "the template " + inQuotes(path) +
                                       " has no component that the field takes (" + kindName(info) + ")");
    }
    error("expected the id of " + kindName(info) + ", null or {\"template\": path}, got " + kindOf(n));
}

void JsonReader::assetPath(std::string& path, std::string_view kind) {
    const JsonValue& n = top();
    if (n.isNull()) {
        path.clear();
        return;
    }
    if (!n.isString()) return wrongKind("the path of " + std::string(kind) + " asset");
    std::string_view p = n.string();
    // Checked before any branch uses the path, so a name such as "../x" never gets as far as a
    // loader or the file system.
    if (!isSafeDataPath(p)) return error(inQuotes(p) + " is not a usable asset path");
    if (kind == "template") {
        // The kind selects the check: templates and registered asset types are loaded now, before
        // serialize for Asset<T> looks the record up, while for any other kind it is enough that
        // the file exists.
        if (!m_context.loadTemplate) return error("templates cannot be referenced here");
        if (!m_context.loadTemplate(p, top())) return;
    } else if (const AssetType* type = AssetTypes::find(kind)) {
        if (!m_context.loadAsset) return error("data assets cannot be referenced here");
        if (!m_context.loadAsset(p, *type, top())) return;
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(assetFile(p), ec))
            return error("no " + std::string(kind) + " asset " + inQuotes(p) + " (looked for " +
                         assetFile(p).string() + ")");
    }
    // Reached only when the asset was found, so a failed read keeps the previous path.
    path = p;
}

// The size passed in matters only to writers. Returning 0 for a wrong kind gives the caller no
// elements to visit after the error.
size_t JsonReader::beginList(size_t) {
    const JsonValue& n = top();
    if (!n.isArray()) {
        wrongKind("an array");
        return 0;
    }
    return n.size();
}

void JsonReader::beginElement(size_t index) {
    const JsonValue& n = top();
    m_frames.push_back(&n[index]);
}

void JsonReader::endElement() {
    m_frames.pop_back();
}

void JsonReader::endList() {}

void JsonReader::beginRecord() {
    bool valid = top().isObject();
    if (!valid) wrongKind("an object");
    // Pushed even for a wrong kind, so that endRecord always has a scope to pop. The frame index
    // is kept because that frame is where fields are looked up and unknown keys are checked.
    m_records.push_back({m_frames.size() - 1, valid, {}});
}

bool JsonReader::beginField(std::string_view name) {
    RecordScope& scope = m_records.back();
    // Noted before the lookup, so a field missing from the file still appears among the known
    // names in error messages.
    scope.seen.emplace_back(name);
    if (!scope.valid) return false;
    const JsonValue* field = m_frames[scope.frame]->find(name);
    // A missing field is no error; the caller's value keeps its default. False means that no frame
    // was pushed, so endField may follow only a true result.
    if (!field) return false;
    m_frames.push_back(field);
    return true;
}

void JsonReader::endField() {
    m_frames.pop_back();
}

void JsonReader::endRecord() {
    RecordScope scope = std::move(m_records.back());
    m_records.pop_back();
    if (!scope.valid) return;
    // Any key that no beginField asked for is reported, which catches misspellings. With the
    // fields damage and numberbullet, a key "dmg" gives: unknown field "dmg" (fields: damage,
    // numberbullet).
    for (const JsonMember& m : m_frames[scope.frame]->members())
        if (std::find(scope.seen.begin(), scope.seen.end(), m.key) == scope.seen.end())
            m_context.error(m.value,
                            "unknown field " + inQuotes(m.key) + " (fields: " + joinNames(scope.seen) + ")");
}

// Checks a binding against its target while the file is being read, so that a wrong name is
// reported with its place in the file. It needs the call's members already filled in and the
// binding's node on top, and it stops at the first problem.
void JsonReader::boundCall(const BoundCall& call) {
    const JsonValue& n = top();
    if (!n.isObject()) return;
    auto has = [&](const char* key) {
        const JsonValue* v = n.find(key);
        return v && !v->isNull();
    };
    if (!has("target")) return error("an event binding needs a target");
    SceneObject* target = call.target.get();
    if (!target) return; // its reference error is reported already
    if (call.op.empty()) return error("an event binding needs an operation (\"op\")");
    if (call.component.empty()) {
        if (call.op != "SetActive")
            return error("objects have only the operation SetActive; name a \"component\" for " +
                         inQuotes(call.op));
        // With passEventArgument set, the stored argument is not checked, here or for component
        // operations below.
        if (!call.passEventArgument && !std::holds_alternative<bool>(call.arg))
            return error("SetActive takes a boolean argument");
        return;
    }
    const ComponentType* type = ComponentType::find(call.component);
    if (!type) return error("unknown component type " + inQuotes(call.component));
    bool present = false;
    // Type records are compared by address, so the target must carry exactly the named type.
    for (auto& c : target->components())
        present = present || &c->type() == type;
    if (!present) return error("the target " + inQuotes(target->name()) + " has no " + call.component);
    const OpInfo* op = type->findOp(call.op);
    if (!op) {
        std::vector<std::string> ops;
        for (auto& o : type->ops())
            ops.push_back(o.name);
        return error(call.component + " has no operation " + inQuotes(call.op) +
                     " (operations: " + joinNames(ops) + ")");
    }
    OpArg converted;
    // Only whether the conversion works matters here; the converted value is dropped.
    if (!call.passEventArgument && !detail::convertOpArg(call.arg, op->arg, converted))
        error(call.component + "." + call.op + " takes " + std::string(toString(op->arg)) +
              "; the argument does not fit");
}

// ---------------------------------------------------------------- writer

JsonWriter::JsonWriter(OrderedJson& out, RefWriter refs) : m_refs(std::move(refs)) {
    // The writer fills the caller's document in place, so out must outlive it.
    m_stack.push_back(&out);
}

// Used when no RefWriter was given. An object is written as its path, a component as its object's
// path plus its type name, and a handle that no longer resolves as null.
OrderedJson JsonWriter::defaultReference(HandleId id, const RefInfo& info) {
    if (info.kind == RefKind::Component) {
        auto* c = static_cast<Component*>(detail::lookupHandle(id, HandleKind::Component));
        if (!c) return nullptr;
        return OrderedJson{{"object", c->object().path()}, {"component", c->type().name()}};
    }
    auto* o = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object));
    if (!o) return nullptr;
    return o->path();
}

void JsonWriter::value(bool& v) {
    top() = v;
}
void JsonWriter::value(int& v) {
    top() = v;
}
void JsonWriter::value(float& v) {
    top() = floatToJson(v);
}
void JsonWriter::value(double& v) {
    // Finite doubles are written at full precision; the narrowing to float touches only NaN and
    // infinities, which become strings.
    top() = std::isfinite(v) ? OrderedJson(v) : floatToJson(float(v));
}
void JsonWriter::value(std::string& v) {
    top() = v;
}
void JsonWriter::value(Vector2& v) {
    top() = OrderedJson::array({floatToJson(v.x), floatToJson(v.y)});
}
void JsonWriter::value(Vector3& v) {
    top() = OrderedJson::array({floatToJson(v.x), floatToJson(v.y), floatToJson(v.z)});
}
void JsonWriter::value(Vector4& v) {
    top() = OrderedJson::array({floatToJson(v.x), floatToJson(v.y), floatToJson(v.z), floatToJson(v.w)});
}
void JsonWriter::value(Quaternion& v) {
    top() = OrderedJson::array({floatToJson(v.x), floatToJson(v.y), floatToJson(v.z), floatToJson(v.w)});
}
void JsonWriter::value(Color& v) {
    top() = OrderedJson::array({floatToJson(v.r), floatToJson(v.g), floatToJson(v.b), floatToJson(v.a)});
}
void JsonWriter::value(AnimationCurve& v) {
    OrderedJson keys = OrderedJson::array();
    for (auto& k : v.keys)
        keys.push_back({{"time", floatToJson(k.time)},
                        {"value", floatToJson(k.value)},
                        {"inTangent", floatToJson(k.inTangent)},
                        {"outTangent", floatToJson(k.outTangent)}});
    top() = std::move(keys);
}
void JsonWriter::value(OpArg& v) {
    OrderedJson& out = top();
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            // Floats, references and vectors need their own forms; the last branch stores the
            // types that JSON takes directly. The {"object": ...} wrapper keeps a reference
            // distinct from a plain string argument.
            if constexpr (std::is_same_v<A, std::monostate>)
                out = nullptr;
            else if constexpr (std::is_same_v<A, float>)
                out = floatToJson(a);
            else if constexpr (std::is_same_v<A, Ref<SceneObject>>) {
                RefInfo info = refInfo<SceneObject>();
                out = OrderedJson{{"object", m_refs ? m_refs(a.id(), info) : defaultReference(a.id(), info)}};
            } else if constexpr (std::is_same_v<A, Vector2>)
                out = OrderedJson::array({floatToJson(a.x), floatToJson(a.y)});
            else if constexpr (std::is_same_v<A, Vector3>)
                out = OrderedJson::array({floatToJson(a.x), floatToJson(a.y), floatToJson(a.z)});
            else if constexpr (std::is_same_v<A, Vector4> || std::is_same_v<A, Quaternion>)
                out = OrderedJson::array(
                    {floatToJson(a.x), floatToJson(a.y), floatToJson(a.z), floatToJson(a.w)});
            else
                out = a;
        },
        v);
}
void JsonWriter::enumeration(int& v, std::span<const EnumName> names) {
    for (auto& e : names)
        if (e.value == v) {
            top() = std::string(e.name);
            return;
        }
    // A value without a name is written as its number, so it still shows in the output.
    top() = v;
}
void JsonWriter::reference(HandleId& id, const RefInfo& info) {
    // A RefWriter given to the constructor replaces the default form entirely.
    top() = m_refs ? m_refs(id, info) : defaultReference(id, info);
}
void JsonWriter::assetPath(std::string& path, std::string_view) {
    // Null stands for "no asset", which the reader turns back into an empty path.
    top() = path.empty() ? OrderedJson(nullptr) : OrderedJson(path);
}
size_t JsonWriter::beginList(size_t size) {
    // Set before any element comes, so an empty list is written as [] and not as null.
    top() = OrderedJson::array();
    return size;
}
void JsonWriter::beginElement(size_t) {
    // Adds a null placeholder for the value methods to overwrite. Growing the array may move its
    // elements, so this pointer must be popped by endElement before the next element begins.
    top().push_back(nullptr);
    m_stack.push_back(&top().back());
}
void JsonWriter::endElement() {
    m_stack.pop_back();
}
void JsonWriter::endList() {}
void JsonWriter::beginRecord() {
    // Makes a record without fields come out as {}.
    top() = OrderedJson::object();
}
bool JsonWriter::beginField(std::string_view name) {
    OrderedJson& record = top();
    // Creates the member if it is new. An ordered object stores its members in a vector, so adding
    // a later one may move this one; endField has to pop it first.
    m_stack.push_back(&record[std::string(name)]);
    // Unlike the reader, the writer takes each field, so endField must always follow.
    return true;
}
void JsonWriter::endField() {
    m_stack.pop_back();
}
void JsonWriter::endRecord() {}

} // namespace engine
