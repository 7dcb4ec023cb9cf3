/*
 * Holds what a world's drawing reads: component lists, the screen size, debug lines with an expiry
 * time, and overlay callbacks sorted by order. Debug lines are stamped and expired on the same
 * unscaled clock. Overlays are put in place on insertion, so drawing only walks them in order.
 */
#include "engine/render/RenderRegistry.h"

#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

namespace engine {

RenderRegistry& renderRegistry(World& world) {
    return world.system<RenderRegistry>();
}

void RenderRegistry::compact() {
    cameras.compact();
    meshes.compact();
    lights.compact();
    settings.compact();
    particles.compact();
    lines.compact();
    decals.compact();
}

void RenderRegistry::setScreenSize(Vector2 size) {
    // A minimised window reports 0 x 0; keep a usable size so aspect ratios stay finite.
    if (!(size.x >= 1) || !std::isfinite(size.x)) size.x = 1;
    if (!(size.y >= 1) || !std::isfinite(size.y)) size.y = 1;
    m_screen = size;
}

void RenderRegistry::drawLine(const Vector3& from, const Vector3& to, const Color& color, float duration,
                              bool depthTest) {
    double now = world().time().unscaledTime();
    // A duration of zero, below zero or NaN gives until == now, so the line goes at the next
    // expireDebugLines, which tests with <=.
    double d = std::isfinite(duration) && duration > 0 ? duration : 0;
    m_debugLines.push_back({from, to, color, now + d, depthTest});
}

void RenderRegistry::expireDebugLines() {
    double now = world().time().unscaledTime();
    std::erase_if(m_debugLines, [now](const DebugLine& l) { return l.until <= now; });
}

int RenderRegistry::addOverlay(int order, Overlay overlay) {
    int id = ++m_nextOverlay;
    OverlayEntry e{id, order, std::move(overlay)};
    // A new entry goes after those of equal order: with orders 0, 0, 5 a new 0 lands at index 2
    // and draws over the earlier two.
    auto at = std::upper_bound(m_overlays.begin(), m_overlays.end(), order,
                               [](int o, const OverlayEntry& x) { return o < x.order; });
    m_overlays.insert(at, std::move(e));
    return id;
}

void RenderRegistry::removeOverlay(int id) {
    std::erase_if(m_overlays, [id](const OverlayEntry& e) { return e.id == id; });
}

void RenderRegistry::drawOverlays(UiBatch& batch) const {
    // Ids, not iterators: an overlay may add or remove overlays while drawing.
    std::vector<int> ids;
    ids.reserve(m_overlays.size());
    for (auto& e : m_overlays)
        ids.push_back(e.id);
    for (int id : ids) {
        auto it = std::find_if(m_overlays.begin(), m_overlays.end(),
                               [id](const OverlayEntry& e) { return e.id == id; });
        // An id whose entry was removed by an earlier overlay is skipped; an overlay added
        // meanwhile waits for the next call.
        if (it == m_overlays.end() || !it->draw) continue;
        Overlay draw = it->draw; // the entry may go away while it runs
        draw(batch);
    }
}

} // namespace engine
