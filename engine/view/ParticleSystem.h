#pragma once
// Particle effects drawn as camera-facing billboards. Particles leave from the object's position
// in a cone about its forward direction (spread 180 = every direction), fade from startColor to
// endColor and grow from startSize to startSize * endSizeScale over their lifetime. Simulated in
// scaled time with the system's own seeded generator, so runs repeat exactly.
//
// The texture may be a sheet of sprites in a grid: each particle shows one cell, picked at random
// among sheetFrameCount cells from sheetFrame, or played through them over its life (a flipbook).
// Systems that share a sheet and a blend mode draw together whichever cells they use.
#include <cstdint>
#include <vector>

#include "engine/core/Random.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"
#include "engine/view/Material.h"

namespace engine {

enum class ParticleBlend { Alpha, Additive };

class ParticleSystem final : public Component {
public:
    float duration = 5; // one emission cycle, seconds
    bool looping = true;
    bool playOnAwake = true;
    float emissionRate = 10; // particles per second while playing
    int burstCount = 0;      // emitted at the start of each cycle
    float startLifetime = 2;
    float lifetimeVariation = 0; // 0..1, fraction of the lifetime taken off at random
    float startSpeed = 2;
    float speedVariation = 0; // 0..1
    float startSize = 0.3f;
    float endSizeScale = 1;
    Color startColor = Color::white();
    Color endColor = Color(1, 1, 1, 0);
    float spread = 25;         // degrees from forward
    float gravityModifier = 0; // times 9.81 m/s^2 downwards
    bool worldSpace = true;    // particles stay where they were emitted when the object moves
    int maxParticles = 1000;
    int seed = 0; // 0: made from the system's place in the creation order
    ParticleBlend blend = ParticleBlend::Alpha;
    TextureRef texture; // empty: a soft round dot
    int sheetColumns = 1, sheetRows = 1;
    int sheetFrame = 0;        // the first cell, counted along rows from the top left
    int sheetFrameCount = 1;   // cells from sheetFrame
    bool sheetAnimate = false; // play the cells over each particle's life, else one at random
    float sizeVariation = 0;   // 0..1, fraction of the size taken off at random
    float startRotation = 0;   // degrees: each particle starts turned by up to this much
    float rotationSpeed = 0;   // degrees per second, either way at random
    float stretch = 0;         // seconds of motion a quad is drawn long along (sparks)
    float drag = 0;            // the fraction of speed lost per second
    float shapeRadius = 0;     // particles leave from within a ball of this radius

    static void describe(Describe<ParticleSystem>& d);

    void play();
    // Stops emitting; live particles finish their lives unless cleared.
    void stop(bool clear = false);
    void Stop() { stop(false); }
    void clear();
    void emit(int count);
    bool isPlaying() const { return m_playing; }
    // Playing, or particles still alive.
    bool isAlive() const { return m_playing || !m_particles.empty(); }
    int particleCount() const { return int(m_particles.size()); }

    struct Particle {
        Vector3 position; // world space, or local to the object
        Vector3 velocity;
        float age;
        float lifetime;
        float size = 1;     // times the system's size
        float rotation = 0; // radians, in the view plane
        float spin = 0;     // radians per second
        int frame = 0;      // cell, when not animated
    };
    const std::vector<Particle>& particles() const { return m_particles; }
    // Colour and size of a particle now.
    Color colorOf(const Particle& p) const;
    float sizeOf(const Particle& p) const;
    // The four corners of a particle's quad facing a camera with the given right and up
    // directions (counter-clockwise from the bottom left), and its cell's texture rectangle
    // (u, v of the bottom-left corner, then of the top right).
    void quad(const Particle& p, const Vector3& right, const Vector3& up, Vector3 corners[4],
              Vector4& uv) const;
    // out(corners, uv, colour) for every live particle, as quad() gives them; what is the same
    // for all of them is worked out once.
    template <class Out>
    void forEachQuad(const Vector3& right, const Vector3& up, Out&& out) const;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onUpdate() override;
    // Advances by dt seconds (onUpdate does this with the frame's scaled time).
    void simulate(float dt);

private:
    template <class T>
    friend class RenderList;
    // What every particle's quad shares in a frame.
    struct QuadFrame {
        Vector3 right, up;
        Matrix4x4 toWorld; // for particles local to the object
        Quaternion rotation;
        float stretch;
        int cols, cells, first, frames;
        float w, h;
    };
    QuadFrame quadFrame(const Vector3& right, const Vector3& up) const;
    void quadOf(const QuadFrame& f, const Particle& p, Vector3 corners[4], Vector4& uv) const;
    void emitOne();
    int capacity() const;
    int m_registryIndex = -1;
    std::vector<Particle> m_particles;
    Random m_random;
    float m_cycleTime = 0;
    float m_emitDebt = 0;
    bool m_playing = false;
    bool m_burstDone = false;
};

// A quad laid on a surface (bullet holes, scorch marks): size in the object's x and y, facing
// against its forward, so aim forward into the surface. Drawn blended over the geometry.
class Decal final : public Component {
public:
    Material material;
    Vector2 size = Vector2(1, 1);

    static void describe(Describe<Decal>& d);
    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

// A ribbon through points that always faces the camera (tracers, laser sights, trails).
class LineRenderer final : public Component {
public:
    std::vector<Vector3> positions;
    bool useWorldSpace = true;
    bool loop = false;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor = Color::white();
    Color endColor = Color::white();
    bool additive = false;

    static void describe(Describe<LineRenderer>& d);
    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

template <class Out>
void ParticleSystem::forEachQuad(const Vector3& right, const Vector3& up, Out&& out) const {
    const QuadFrame f = quadFrame(right, up);
    Vector3 corners[4];
    Vector4 uv;
    for (const Particle& p : m_particles) {
        quadOf(f, p, corners, uv);
        out(corners, uv, colorOf(p));
    }
}

} // namespace engine

FIELDOPS_ENUM(engine::ParticleBlend, {0, "Alpha"}, {1, "Additive"});
