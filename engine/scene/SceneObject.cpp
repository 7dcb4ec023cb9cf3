/*
 * Implements scene objects: their state setters, their path in the hierarchy, adding components
 * and sending operations to them by name. A component is fully linked to its object and given a
 * handle before the world is told to create and enable it. Messages go through the components in
 * the order they were added, and broadcasts then go down the children. Paths can be built as a
 * string or written into a caller's buffer, which logAbout() uses to log without a heap string.
 */
#include "engine/scene/SceneObject.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"

namespace engine {

SceneObject::SceneObject(World& world, std::string name)
    : m_world(&world), m_name(std::move(name)), m_transform(*this) {}

SceneObject::~SceneObject() = default;

void SceneObject::setLayer(int layer) {
    if (layer < 0 || layer > 31) {
        Log::error("layer " + std::to_string(layer) + " is outside 0..31", m_name);
        return;
    }
    m_layer = layer;
}

void SceneObject::setActive(bool active) {
    if (m_activeSelf == active) return;
    m_activeSelf = active;
    m_world->refreshHierarchy(*this);
}

Scene& SceneObject::scene() const {
    const SceneObject* root = this;
    while (root->m_transform.parent())
        root = &root->m_transform.parent()->object();
    return *root->m_scene;
}

std::string SceneObject::path() const {
    std::string p = m_name;
    for (const Transform* t = m_transform.parent(); t; t = t->parent())
        p = t->object().name() + "/" + p;
    return p;
}

std::string_view SceneObject::path(std::span<char> buffer) const {
    const size_t n = buffer.size();
    size_t at = n;
    bool cut = false;
    for (const SceneObject* o = this; o;) {
        const Transform* parent = o->m_transform.parent();
        const std::string_view name = o->m_name;
        // The name and its leading slash are reserved together. Testing first also keeps the
        // unsigned `at` from going below zero.
        if (name.size() + (parent ? 1 : 0) > at) {
            cut = true;
            break;
        }
        at -= name.size();
        name.copy(buffer.data() + at, name.size());
        if (parent) buffer[--at] = '/';
        o = parent ? &parent->object() : nullptr;
    }
    if (cut) {
        constexpr std::string_view mark = "...";
        if (n < mark.size()) return {};
        // Room for the mark: whole names go from the top, the leaf's start last of all.
        while (at < mark.size()) {
            // With 12 bytes, "Root/Child/Leaf" stops at "/Child/Leaf", which leaves 1 byte free.
            // Dropping "/Child" moves `at` to 7, and the result is ".../Leaf". If no further slash
            // is found, the mark overwrites the start of the leaf.
            size_t next = at + 1;
            while (next < n && buffer[next] != '/')
                ++next;
            at = next < n ? next : mark.size();
        }
        at -= mark.size();
        mark.copy(buffer.data() + at, mark.size());
    }
    // The view points into the caller's buffer and is good only as long as that buffer is.
    return std::string_view(buffer.data() + at, n - at);
}

void logAbout(LogLevel level, std::string_view text, const SceneObject& context) {
    if (!Log::enabled(level)) return;
    char buffer[512];
    Log::write(level, text, context.path(buffer));
}

Component& SceneObject::addComponent(const ComponentType& type) {
    Component* c = tryAddComponent(type);
    if (!c) throw std::logic_error("component type " + type.name() + " cannot be created");
    return *c;
}

Component* SceneObject::tryAddComponent(const ComponentType& type) {
    auto owned = type.create();
    if (!owned) {
        Log::error("component type " + type.name() + " cannot be created (abstract)", path());
        return nullptr;
    }
    Component& c = *owned;
    c.m_object = this;
    c.m_type = &type;
    c.m_sequence = m_world->nextComponentSequence();
    c.m_handle = HandleTable::allocate(HandleKind::Component, &c);
    m_components.push_back(std::move(owned));
    // On an inactive object the component is only attached; the create and enable steps are not
    // done here.
    if (m_activeInHierarchy) {
        m_world->createComponent(c);
        // The flags are read again because createComponent() may have changed them or already set
        // the component running.
        if (m_activeInHierarchy && c.m_enabled && !c.m_running) m_world->enableComponent(c);
    }
    return &c;
}

int SceneObject::sendMessage(std::string_view op, const OpArg& arg, bool requireReceiver) {
    int receivers = 0;
    // Index loop: a receiver may add components.
    for (size_t i = 0; i < m_components.size(); ++i) {
        Component& c = *m_components[i];
        const OpInfo* info = c.type().findOp(op);
        if (!info) continue;
        ++receivers;
        invokeOp(c, op, arg);
    }
    if (receivers == 0 && requireReceiver)
        Log::error("message '" + std::string(op) + "' has no receiver", path());
    return receivers;
}

int SceneObject::broadcastMessage(std::string_view op, const OpArg& arg, bool requireReceiver) {
    int receivers = sendMessage(op, arg, false);
    // Children are asked with requireReceiver off, so a missing receiver is reported once, by the
    // object the broadcast started from, and only if the whole tree had none.
    for (size_t i = 0; i < m_transform.children().size(); ++i)
        receivers += m_transform.children()[i]->object().broadcastMessage(op, arg, false);
    if (receivers == 0 && requireReceiver)
        Log::error("message '" + std::string(op) + "' has no receiver", path());
    return receivers;
}

} // namespace engine
