/*
 * Forwards a component's requests to the world its object belongs to: enabling goes to the world
 * itself, routines and delayed calls to its scheduler, always with this component as the owner.
 * All of it goes through m_object, so none of it may be called before the component is attached.
 */
#include "engine/scene/Component.h"

#include "engine/core/Log.h"
#include "engine/scene/RoutineScheduler.h"
#include "engine/scene/World.h"

namespace engine {

Transform& Component::transform() const {
    return m_object->transform();
}
World& Component::world() const {
    return m_object->world();
}
const Time& Component::time() const {
    return m_object->world().time();
}

// Before creation or on an inactive object only the flag changes and no hook runs. The check of
// m_running avoids enabling or disabling twice when the state already matches.
void Component::setEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    if (!m_created || !m_object->activeInHierarchy()) return;
    if (enabled && !m_running)
        world().enableComponent(*this);
    else if (!enabled && m_running)
        world().disableComponent(*this);
}

// On an inactive object the routine is dropped unrun and an empty handle returned.
RoutineHandle Component::startRoutine(Routine routine, std::string_view name) {
    if (!m_object->activeInHierarchy()) {
        Log::error("cannot start a routine on " + type().name() + ": its object is inactive",
                   m_object->path());
        return {};
    }
    return world().routines().start(*this, std::move(routine), name);
}

void Component::stopRoutine(RoutineHandle handle) {
    world().routines().stop(handle);
}
void Component::stopRoutine(std::string_view name) {
    world().routines().stop(*this, name);
}
void Component::stopAllRoutines() {
    world().routines().stopAll(*this);
}

void Component::invoke(std::string_view op, float delay) {
    world().routines().invoke(*this, op, delay, 0);
}
void Component::invokeRepeating(std::string_view op, float delay, float rate) {
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (!(rate > 0)) {
        Log::warning("repeating call of '" + std::string(op) + "' needs a rate above 0; called once",
                     m_object->path());
        rate = 0;
    }
    world().routines().invoke(*this, op, delay, rate);
}
void Component::cancelInvoke(std::string_view op) {
    world().routines().cancelInvoke(*this, op);
}
void Component::cancelInvoke() {
    world().routines().cancelInvoke(*this, {});
}
bool Component::isInvoking(std::string_view op) const {
    return world().routines().isInvoking(*this, op);
}

} // namespace engine
