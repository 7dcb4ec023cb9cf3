/*
 * Keeps a world's drawing settings: the quality level, the screen size and the debug lines still
 * to be drawn. The quality is read from the preferences at construction and written back when it
 * is set. At frame end the registry drops the lines whose time is over, then closes the gaps in
 * its component lists.
 */
#include "engine/view/RenderRegistry.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/view/ScreenEffects.h"

#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/ParticleSystem.h"

#include <algorithm>
#include <cmath>

namespace engine {

RenderRegistry& renderRegistry(World& world) {
    return world.system<RenderRegistry>();
}

namespace {
constexpr const char* kQualityKey = "renderQuality";
// Indexed by the QualityLevel value, so the order must follow the enum: a saved "Medium" matches
// index 1 and becomes QualityLevel(1).
constexpr const char* kQualityNames[] = {"Low", "Medium", "High"};
} // namespace

RenderRegistry::RenderRegistry() {
    std::string saved = prefs().getString(kQualityKey);
    for (int i = 0; i < 3; ++i)
        if (saved == kQualityNames[i]) m_quality = QualityLevel(i);
}

void RenderRegistry::setQuality(QualityLevel q) {
    // Clamped before it indexes the names: a value of 7 is stored as 2 and saved as "High".
    int i = std::clamp(int(q), 0, 2);
    m_quality = QualityLevel(i);
    prefs().setString(kQualityKey, kQualityNames[i]);
}

void RenderRegistry::compact() {
    cameras.compact();
    meshes.compact();
    lights.compact();
    settings.compact();
    particles.compact();
    lines.compact();
    decals.compact();
    screenEffects.compact();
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
    double d = std::isfinite(duration) && duration > 0 ? duration : 0;
    m_debugLines.push_back({from, to, color, now + d, depthTest});
}

void RenderRegistry::expireDebugLines() {
    double now = world().time().unscaledTime();
    // Inclusive, so a line of duration 0 goes at the first expiry; one added at 12 for 0.5 s goes
    // once the time reaches 12.5.
    std::erase_if(m_debugLines, [now](const DebugLine& l) { return l.until <= now; });
}

} // namespace engine
