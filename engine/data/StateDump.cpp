/*
 * Turns live objects into JSON for comparing or inspecting state. dumpObjects walks each scene
 * from its root objects down and writes an entry per object, letting the registered fields of each
 * component visit a JsonWriter; dumpFields does the same for a single component. Both hand the
 * writer one shared callback that decides how a reference to another object or component is
 * spelled. Nothing in the world is changed.
 */
#include "engine/data/StateDump.h"

#include "engine/data/JsonArchive.h"
#include "engine/data/Resources.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {
// The returned callback holds a bare pointer to the Resources system, so it must not outlive the
// world it was made for.
JsonWriter::RefWriter referenceWriter(World& world) {
    Resources* resources = world.findSystem<Resources>();
    return [resources](HandleId id, const RefInfo& info) -> OrderedJson {
        const SceneObject* object = nullptr;
        if (info.kind == RefKind::Component) {
            if (auto* c = static_cast<Component*>(detail::lookupHandle(id, HandleKind::Component)))
                object = &c->object();
        } else {
            object = static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object));
        }
        if (object && resources) {
            std::string tmpl = resources->templatePathOf(*object);
            if (!tmpl.empty()) {
                OrderedJson out = {{"template", tmpl}};
                // A template's root has no parent, so its path alone identifies it; anything below
                // also needs its own object path.
                if (object->transform().parent()) out["object"] = object->path();
                return out;
            }
        }
        // Reached for ordinary scene objects, for handles that no longer resolve, and when the
        // world has no Resources system.
        return JsonWriter::defaultReference(id, info);
    };
}
} // namespace

OrderedJson dumpFields(World& world, Component& component) {
    // Starting from an explicit object makes a component without fields come out as {} and not
    // null.
    OrderedJson fields = OrderedJson::object();
    auto refs = referenceWriter(world);
    for (const FieldInfo& field : component.type().fields()) {
        JsonWriter writer(fields[field.name], refs);
        field.visit(component, writer);
    }
    return fields;
}

OrderedJson dumpObjects(World& world) {
    OrderedJson objects = OrderedJson::array();
    auto refs = referenceWriter(world);
    for (Scene* scene : world.scenes()) {
        std::string sceneName = scene->name();
        for (SceneObject* root : scene->rootObjects()) {
            std::vector<SceneObject*> order{root};
            for (size_t i = 0; i < order.size(); ++i) {
                // Depth first in child order.
                SceneObject& o = *order[i];
                auto& children = o.transform().children();
                std::vector<SceneObject*> kids;
                for (Transform* t : children)
                    kids.push_back(&t->object());
                // Children go right behind their parent: for A with children B and C, and D under
                // B, the list grows from A to A B C to A B D C. The insert may reallocate the
                // list, but o refers to the object itself and stays valid.
                order.insert(order.begin() + long(i) + 1, kids.begin(), kids.end());

                OrderedJson components = OrderedJson::array();
                for (auto& c : o.components()) {
                    OrderedJson fields = OrderedJson::object();
                    for (const FieldInfo& field : c->type().fields()) {
                        JsonWriter writer(fields[field.name], refs);
                        field.visit(*c, writer);
                    }
                    components.push_back({{"type", c->type().name()},
                                          {"enabled", c->enabled()},
                                          {"fields", std::move(fields)}});
                }
                // The placement is state too: a replay that ends with an object elsewhere differs.
                const Transform& t = o.transform();
                const Vector3 p = t.localPosition(), s = t.localScale();
                // Written as four quaternion numbers, unlike the three of a scene file's rotation.
                const Quaternion q = t.localRotation();
                OrderedJson placement = {
                    {"position", {floatToJson(p.x), floatToJson(p.y), floatToJson(p.z)}},
                    {"rotation", {floatToJson(q.x), floatToJson(q.y), floatToJson(q.z), floatToJson(q.w)}},
                    {"scale", {floatToJson(s.x), floatToJson(s.y), floatToJson(s.z)}}};
                objects.push_back({{"path", o.path()},
                                   {"scene", sceneName},
                                   {"active", o.activeInHierarchy()},
                                   {"transform", std::move(placement)},
                                   {"components", std::move(components)}});
            }
        }
    }
    return objects;
}

} // namespace engine
