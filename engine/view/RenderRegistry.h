#pragma once
// What there is to draw: the enabled cameras, renderers, lights, particle systems and lines, kept
// as they enable and disable themselves, and the screen they are drawn to. Holds no graphics
// state: it exists in headless runs too (cameras read the screen size from it), and the game may
// use everything in this folder; only the renderer (engine/render) is off limits to it.
#include <functional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Handle.h"
#include "engine/scene/World.h"
#include "engine/view/Light.h"

namespace engine {

class Camera;
class MeshRenderer;
class Light;
class RenderSettings;
class ParticleSystem;
class LineRenderer;
class Decal;
class ScreenEffects;

// Enabled components of one kind, in enable order. Members keep their slot index, so adding and
// removing are constant time; removal leaves a hole that compact() closes (once per frame).
template <class T>
class RenderList {
public:
    void add(T& item) {
        if (item.m_registryIndex >= 0) return;
        item.m_registryIndex = int(m_items.size());
        m_items.push_back(detail::handleOf(static_cast<const Component*>(&item)));
    }
    void remove(T& item) {
        int i = item.m_registryIndex;
        item.m_registryIndex = -1;
        if (i < 0 || size_t(i) >= m_items.size()) return;
        m_items[size_t(i)] = HandleId{};
        ++m_holes;
    }
    void compact() {
        if (m_holes == 0) return;
        size_t j = 0;
        for (size_t i = 0; i < m_items.size(); ++i)
            if (T* t = (*this)[i]) {
                t->m_registryIndex = int(j);
                m_items[j++] = m_items[i];
            }
        m_items.resize(j);
        m_holes = 0;
    }
    size_t size() const { return m_items.size(); }
    // Null for a hole, or a member destroyed without its disable hook (never in a normal frame).
    T* operator[](size_t i) const { return Ref<T>::fromId(m_items[i]).get(); }

private:
    std::vector<HandleId> m_items;
    size_t m_holes = 0;
};

struct DebugLine {
    Vector3 from, to;
    Color color;
    double until; // unscaled time; drawn in the frame it was added at least
    bool depthTest;
};

class RenderRegistry final : public WorldSystem {
public:
    // After the renderer (which draws in its own onFrameEnd): drops finished lines, closes holes.
    int order() const override { return 1000; }
    void onFrameEnd() override {
        expireDebugLines();
        compact();
    }

    RenderList<Camera> cameras;
    RenderList<MeshRenderer> meshes;
    RenderList<Light> lights;
    RenderList<RenderSettings> settings;
    RenderList<ParticleSystem> particles;
    RenderList<LineRenderer> lines;
    RenderList<Decal> decals;
    RenderList<ScreenEffects> screenEffects;

    // Drawable size in pixels; the default is the reference landscape screen for headless runs.
    Vector2 screenSize() const { return m_screen; }
    void setScreenSize(Vector2 size);

    // A line drawn for `duration` seconds of unscaled time (one frame for 0).
    void drawLine(const Vector3& from, const Vector3& to, const Color& color, float duration = 0,
                  bool depthTest = true);
    const std::vector<DebugLine>& debugLines() const { return m_debugLines; }
    // Drops the lines whose time is over; the renderer calls it after drawing a frame.
    void expireDebugLines();

    // Closes the holes left by removals in every list.
    void compact();

    RenderRegistry();

    // Picture quality for every camera of the world: the one saved in the preferences under
    // "renderQuality" ("Low", "Medium" or "High"; High when none or another text is saved).
    // Setting it saves it.
    QualityLevel quality() const { return m_quality; }
    void setQuality(QualityLevel q);

    // Bumped whenever a component enables, to order cameras by enable time.
    uint32_t nextEnableSerial() { return ++m_enableSerial; }

private:
    Vector2 m_screen = Vector2(1280, 720);
    std::vector<DebugLine> m_debugLines;
    uint32_t m_enableSerial = 0;
    QualityLevel m_quality = QualityLevel::High;
};

// Side of the shadow map at a quality level; 0: no shadows.
inline int shadowMapSize(QualityLevel q) {
    return q == QualityLevel::Low ? 0 : q == QualityLevel::Medium ? 1024 : 2048;
}

// Cascades of the sun's shadow map at a quality level: none, one over the whole shadow distance,
// or a near and a far one.
inline int shadowCascades(QualityLevel q) {
    return q == QualityLevel::Low ? 0 : q == QualityLevel::Medium ? 1 : 2;
}

// Side of each of the six faces of the one point light's shadow map; 0: none.
inline int pointShadowMapSize(QualityLevel q) {
    return q == QualityLevel::High ? 512 : 0;
}

// Multisampled anti-aliasing at a quality level: samples per pixel, 0 for none.
inline int antiAliasingSamples(QualityLevel q) {
    return q == QualityLevel::Low ? 0 : 4;
}

// Point lights a frame may use at a quality level.
inline int pointLightBudget(QualityLevel q) {
    return q == QualityLevel::Low ? 2 : q == QualityLevel::Medium ? 4 : 8;
}

// The registry of the object's world.
RenderRegistry& renderRegistry(World& world);

} // namespace engine
