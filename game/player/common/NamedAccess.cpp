/*
 * Finds components by type name and reads, writes or calls their members by name. A search
 * resolves the type, then walks the active objects until one carries it; NamedInstance keeps that
 * result while it stays usable. Each readField and writeField overload funnels into access, which
 * looks up the first name of the path and lets a PathArchive follow the rest through the field's
 * own visit. The archive copies one value in or out and reports whether it did.
 */
#include "game/player/common/NamedAccess.h"

#include <variant>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace game {

using namespace engine;

Component* findComponentByTypeName(std::string_view typeName) {
    World* world = World::current();
    const ComponentType* type = ComponentType::find(typeName);
    if (!world || !type) return nullptr;
    Component* found = nullptr;
    world->visitActive([&](SceneObject& o) {
        for (auto& c : o.components())
            if (&c->type() == type) {
                found = c.get();
                // Ends the visit, so the first match in visiting order wins.
                return false;
            }
        return true;
    });
    return found;
}

Component* NamedInstance::get() {
    // A cached component on a deactivated object is passed over too, and the search below may then
    // find another instance.
    if (Component* c = m_cached.get(); c && c->object().activeInHierarchy()) return c;
    Component* c = findComponentByTypeName(m_typeName);
    // A failed search stores null, so the next call searches again.
    m_cached = c;
    return c;
}

namespace {

using Slot = std::variant<bool*, int*, float*, Quaternion*, HandleId*, std::string*>;

// Walks one field path. Only the fields along the path are visited (beginField answers false for
// the others), so reading leaves everything else untouched and nothing is allocated on the way.
class PathArchive final : public Archive {
public:
    PathArchive(std::string_view rest, Slot slot, bool write) : m_rest(rest), m_slot(slot), m_write(write) {}
    bool matched() const { return m_matched; }

    // The direction is seen from the component: writing a field means the component reads from the
    // archive, so this answers true when m_write is set.
    bool reading() const override { return m_write; }
    void value(bool& v) override { take(v); }
    void value(int& v) override { take(v); }
    void value(float& v) override { take(v); }
    void value(double&) override {}
    void value(std::string& v) override { take(v); }
    void value(Vector2&) override {}
    void value(Vector3&) override {}
    void value(Vector4&) override {}
    void value(Quaternion& v) override { take(v); }
    void value(Color&) override {}
    void value(AnimationCurve&) override {}
    void value(OpArg&) override {}
    void enumeration(int& v, std::span<const EnumName>) override { take(v); }
    void reference(HandleId& id, const RefInfo&) override { take(id); }
    void assetPath(std::string& path, std::string_view) override { take(path); }
    size_t beginList(size_t) override { return 0; } // lists are not walked
    void beginElement(size_t) override {}
    void endElement() override {}
    void endList() override {}
    void beginRecord() override { ++m_depth; }
    // For "m_MouseLook.m_CameraTargetRot", access has used the first name and m_rest is
    // "m_CameraTargetRot". Entering the record makes m_depth 1 while m_descended is 0, so the
    // names are compared; on the match m_rest becomes empty and m_descended 1, and the value that
    // follows is taken.
    bool beginField(std::string_view name) override {
        // Only the next name of the path, and only at the depth it belongs to.
        if (m_depth != m_descended + 1 || m_done) return false;
        std::string_view head = m_rest.substr(0, m_rest.find('.'));
        if (name != head) return false;
        m_rest = head.size() < m_rest.size() ? m_rest.substr(head.size() + 1) : std::string_view{};
        ++m_descended;
        return true;
    }
    void endField() override {
        --m_descended;
        // The named field has been visited, so fields after it are refused.
        m_done = true;
    }
    void endRecord() override { --m_depth; }

private:
    template <class V>
    void take(V& v) {
        // A value counts only when the whole path is used up and it is not inside a deeper record;
        // the first one wins.
        if (!m_rest.empty() || m_depth != m_descended || m_matched) return;
        // The types must agree exactly: a bool slot on an int field copies nothing, and m_matched
        // stays false.
        if (auto* p = std::get_if<V*>(&m_slot)) {
            if (m_write)
                v = **p;
            else
                **p = v;
            m_matched = true;
        }
    }
    std::string_view m_rest;
    Slot m_slot;
    bool m_write;
    int m_depth = 0;     // records entered
    int m_descended = 0; // path names entered
    bool m_matched = false;
    bool m_done = false;
};

bool access(Component& c, std::string_view path, Slot slot, bool write) {
    std::string_view head = path.substr(0, path.find('.'));
    const FieldInfo* field = c.type().findField(head);
    if (!field) return false;
    std::string_view rest = head.size() < path.size() ? path.substr(head.size() + 1) : std::string_view{};
    PathArchive ar(rest, slot, write);
    field->visit(c, ar);
    return ar.matched();
}

} // namespace

bool readField(Component& c, std::string_view path, bool& out) {
    return access(c, path, &out, false);
}
bool readField(Component& c, std::string_view path, int& out) {
    return access(c, path, &out, false);
}
bool readField(Component& c, std::string_view path, float& out) {
    return access(c, path, &out, false);
}
bool readField(Component& c, std::string_view path, Quaternion& out) {
    return access(c, path, &out, false);
}
bool readField(Component& c, std::string_view path, HandleId& out) {
    return access(c, path, &out, false);
}
bool readField(Component& c, std::string_view path, std::string& out) {
    return access(c, path, &out, false);
}
bool writeField(Component& c, std::string_view path, bool value) {
    return access(c, path, &value, true);
}
bool writeField(Component& c, std::string_view path, const Quaternion& value) {
    // Slot holds pointers to non-const values, so the const argument is copied first.
    Quaternion v = value;
    return access(c, path, &v, true);
}

bool callIfDeclared(Component& c, std::string_view op, std::span<const OpArg> args, OpArg* result) {
    const OpInfo* info = c.type().findOp(op, args.size());
    if (!info || info->args.size() != args.size()) return false;
    return invokeOp(c, op, args, result);
}

} // namespace game
