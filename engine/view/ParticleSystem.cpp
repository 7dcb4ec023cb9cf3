/*
 * Simulates particle effects and turns each particle into a camera-facing quad with its
 * sprite-sheet cell. Every update ages and moves the live particles first and then emits new ones,
 * so a newborn is first drawn where it was emitted. Emission runs from a cycle clock and a running
 * debt of fractional particles, both reset when play starts. Drawing changes no state: the values
 * common to a system are worked out once and then applied to each particle. Decals and lines have
 * no simulation here and are only listed for drawing while enabled.
 */
#include "engine/view/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

FIELDOPS_COMPONENT(ParticleSystem);
FIELDOPS_COMPONENT(Decal);
FIELDOPS_COMPONENT(LineRenderer);

namespace {
// The most particles one system keeps, whatever its data asks for.
constexpr int kParticleCap = 20000;

// Keeps NaN and infinity in the data out of the simulation, where one bad velocity would spoil the
// particle's position on every later step.
float finiteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}
} // namespace

void ParticleSystem::describe(Describe<ParticleSystem>& d) {
    d.field("duration", &ParticleSystem::duration)
        .field("looping", &ParticleSystem::looping)
        .field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("emissionRate", &ParticleSystem::emissionRate)
        .field("burstCount", &ParticleSystem::burstCount)
        .field("startLifetime", &ParticleSystem::startLifetime)
        .field("lifetimeVariation", &ParticleSystem::lifetimeVariation)
        .field("startSpeed", &ParticleSystem::startSpeed)
        .field("speedVariation", &ParticleSystem::speedVariation)
        .field("startSize", &ParticleSystem::startSize)
        .field("endSizeScale", &ParticleSystem::endSizeScale)
        .field("startColor", &ParticleSystem::startColor)
        .field("endColor", &ParticleSystem::endColor)
        .field("spread", &ParticleSystem::spread)
        .field("gravityModifier", &ParticleSystem::gravityModifier)
        .field("worldSpace", &ParticleSystem::worldSpace)
        .field("maxParticles", &ParticleSystem::maxParticles)
        .field("seed", &ParticleSystem::seed)
        .field("blend", &ParticleSystem::blend)
        .field("texture", &ParticleSystem::texture)
        .field("sheetColumns", &ParticleSystem::sheetColumns)
        .field("sheetRows", &ParticleSystem::sheetRows)
        .field("sheetFrame", &ParticleSystem::sheetFrame)
        .field("sheetFrameCount", &ParticleSystem::sheetFrameCount)
        .field("sheetAnimate", &ParticleSystem::sheetAnimate)
        .field("sizeVariation", &ParticleSystem::sizeVariation)
        .field("startRotation", &ParticleSystem::startRotation)
        .field("rotationSpeed", &ParticleSystem::rotationSpeed)
        .field("stretch", &ParticleSystem::stretch)
        .field("drag", &ParticleSystem::drag)
        .field("shapeRadius", &ParticleSystem::shapeRadius)
        .op("Play", &ParticleSystem::play)
        .op("Stop", &ParticleSystem::Stop)
        .op("Clear", &ParticleSystem::clear)
        .op("Emit", &ParticleSystem::emit);
}

// Worked out at each use, so maxParticles may change while playing. Lowering it removes no live
// particles; it only blocks new ones until enough have died. A negative value counts as 0.
int ParticleSystem::capacity() const {
    return std::clamp(maxParticles, 0, kParticleCap);
}

void ParticleSystem::onCreate() {
    // Unseeded systems take their seed from their place in the creation order, not from the
    // game's generator: what is only seen never moves the game's random sequence, so making
    // effects ahead of use (pools) or dropping one changes no play.
    m_random.seed(seed != 0 ? uint64_t(uint32_t(seed)) : 0x9E3779B97F4A7C15ull * (creationSequence() + 1));
    // Larger systems start with room for 4096 particles and grow only if they fill it.
    m_particles.reserve(size_t(std::min(capacity(), 4096)));
}

void ParticleSystem::onEnable() {
    renderRegistry(world()).particles.add(*this);
    // Runs on every enable, not just the first. onDisable clears the playing flag, so this play()
    // starts a new cycle.
    if (playOnAwake) play();
}

void ParticleSystem::onDisable() {
    renderRegistry(world()).particles.remove(*this);
    // A disabled effect stops where it is, as it would when its object is switched off.
    m_playing = false;
    m_particles.clear();
}

void ParticleSystem::play() {
    // Calling play() on a running system changes nothing; to restart the cycle, stop it first.
    if (m_playing) return;
    m_playing = true;
    m_cycleTime = 0;
    m_emitDebt = 0;
    m_burstDone = false;
}

void ParticleSystem::stop(bool clearParticles) {
    // The clock and debt are left as they are, since play() resets them. simulate() still moves
    // the live particles after this.
    m_playing = false;
    if (clearParticles) m_particles.clear();
}

void ParticleSystem::clear() {
    m_particles.clear();
}

void ParticleSystem::emit(int count) {
    // Works whether or not the system is playing. Negative counts emit nothing, and emitOne()
    // drops whatever exceeds the capacity.
    count = std::clamp(count, 0, kParticleCap);
    for (int i = 0; i < count; ++i)
        emitOne();
}

void ParticleSystem::emitOne() {
    // Tested before any random draw, so a full system leaves its generator untouched.
    if (int(m_particles.size()) >= capacity()) return;
    // Variation only shortens: a lifetime of 2 with variation 0.25 and a draw of 0.5 gives 2 * (1
    // - 0.125) = 1.75 s. The draw is taken even when the variation is 0. The order of draws in
    // this method fixes what a seed produces, so moving or adding one changes existing effects.
    float life = std::max(0.0f, finiteOr(startLifetime, 0)) *
                 (1 - mathf::clamp01(finiteOr(lifetimeVariation, 0)) * m_random.value());
    if (life <= 0) return;
    float speed =
        finiteOr(startSpeed, 0) * (1 - mathf::clamp01(finiteOr(speedVariation, 0)) * m_random.value());
    // A direction within the cone about +z: uniform in the cone's solid angle.
    float half = mathf::clamp(finiteOr(spread, 0), 0.0f, 180.0f) * kDeg2Rad;
    float cosMin = emath::cos(half);
    // Equal steps in z cover equal areas of the sphere. A spread of 60 gives cosMin 0.5, and a
    // draw of 0.5 gives z 0.75, about 41 degrees off the axis. A spread of 180 lets z run from -1
    // to 1.
    float z = cosMin + (1 - cosMin) * m_random.value();
    float phi = m_random.value() * 2 * kPi;
    // The max keeps rounding from handing sqrt a negative number when z is close to 1 or -1.
    float r = std::sqrt(std::max(0.0f, 1 - z * z));
    Vector3 local(r * emath::cos(phi), r * emath::sin(phi), z);
    Particle p{};
    p.age = 0;
    p.lifetime = life;
    p.size = 1 - mathf::clamp01(finiteOr(sizeVariation, 0)) * m_random.value();
    p.rotation = finiteOr(startRotation, 0) * kDeg2Rad * m_random.value();
    p.spin = finiteOr(rotationSpeed, 0) * kDeg2Rad * (m_random.value() < 0.5f ? -1.0f : 1.0f);
    const int frames = std::max(1, sheetFrameCount);
    // With 4 frames a draw of 0.6 gives int(2.4) = 2; the min guards the top end. Animated systems
    // leave 0 here, because quadOf() works out the cell from the age.
    p.frame = sheetAnimate || frames == 1 ? 0 : std::min(frames - 1, int(m_random.value() * float(frames)));
    Vector3 offset = Vector3::zero();
    if (float radius = finiteOr(shapeRadius, 0); radius > 0) {
        // Uniform in the ball: a direction and a distance weighted toward the surface.
        float oz = m_random.value() * 2 - 1, ophi = m_random.value() * 2 * kPi;
        float orr = std::sqrt(std::max(0.0f, 1 - oz * oz));
        // Volume grows with the cube of the distance, hence the cube root: a draw of 0.125 lands
        // at half the radius, within which lies one eighth of the volume.
        offset = Vector3(orr * emath::cos(ophi), orr * emath::sin(ophi), oz) *
                 (radius * emath::cbrt(m_random.value()));
    }
    if (worldSpace) {
        // The offset needs no rotation, as a ball looks the same from every side. The direction
        // does, to turn the cone from +z to the object's forward.
        p.position = transform().position() + offset;
        p.velocity = transform().rotation() * local * speed;
    } else {
        p.position = offset;
        p.velocity = local * speed;
    }
    m_particles.push_back(p);
}

void ParticleSystem::onUpdate() {
    simulate(time().deltaTime());
}

void ParticleSystem::simulate(float dt) {
    // A paused frame, with dt 0, neither ages nor emits anything, and a pending burst waits.
    if (!std::isfinite(dt) || dt <= 0) return;
    // Age and move the live ones; swap-remove keeps this free of allocation.
    Vector3 gravity(0, -9.81f * finiteOr(gravityModifier, 0), 0);
    // Local particles are later turned by the object's rotation, so gravity is turned the opposite
    // way first and still pulls down in the world.
    if (!worldSpace) gravity = Quaternion::inverse(transform().rotation()) * gravity;
    // Drag 0.5 over a step of 0.02 s keeps 0.99 of the velocity. The outer max matters for steps
    // longer than a second, which could otherwise reverse the motion.
    const float keep = std::max(0.0f, 1 - mathf::clamp01(finiteOr(drag, 0)) * dt);
    for (size_t i = 0; i < m_particles.size();) {
        Particle& p = m_particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The last particle takes the dead one's slot and i stays put, so the moved one is
            // still updated in this pass. The order of particles is therefore not kept.
            p = m_particles.back();
            m_particles.pop_back();
            continue;
        }
        p.velocity = (p.velocity + gravity * dt) * keep;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
        ++i;
    }
    if (!m_playing) return;
    // The burst comes before the steady emission, so it gets first call on the remaining capacity.
    if (!m_burstDone) {
        m_burstDone = true;
        emit(burstCount);
    }
    float rate = std::max(0.0f, finiteOr(emissionRate, 0));
    float cycle = std::max(0.0f, finiteOr(duration, 0));
    float emitFor = dt;
    // A one-shot system emits only up to its end: with duration 5, clock 4.95 and dt 0.1, it emits
    // for 0.05 s.
    if (!looping && m_cycleTime + dt > cycle) emitFor = std::max(0.0f, cycle - m_cycleTime);
    // Carries fractions between frames. At 10 per second and dt 0.016 each step adds 0.16, so the
    // first particle comes on the seventh step.
    m_emitDebt += rate * emitFor;
    // Never more than the capacity in one frame, however long the frame.
    int n = int(std::min(m_emitDebt, float(capacity())));
    m_emitDebt -= float(n);
    // Drops a backlog too big to catch up. With capacity 1000, a debt of 2500 emits 1000 and
    // forgets the other 1500, while a debt of 1500 keeps 500 for the next step.
    if (m_emitDebt > float(capacity())) m_emitDebt = 0;
    for (int i = 0; i < n; ++i)
        emitOne();
    m_cycleTime += dt;
    if (cycle > 0 && m_cycleTime >= cycle) {
        if (looping) {
            // Keeps the overshoot so that cycles don't drift: 5.02 s into a 5 s cycle becomes
            // 0.02. The next burst fires on the following step, and a step spanning several cycles
            // still yields just one.
            m_cycleTime = std::fmod(m_cycleTime, cycle);
            m_burstDone = false;
        } else {
            m_playing = false;
        }
    } else if (cycle <= 0 && !looping) {
        // A one-shot with no duration gives its burst and ends in the same step. A looping one
        // plays on with its steady rate but never bursts again.
        m_playing = false;
    }
}

Color ParticleSystem::colorOf(const Particle& p) const {
    float t = p.lifetime > 0 ? p.age / p.lifetime : 1;
    return Color::lerp(startColor, endColor, t);
}

float ParticleSystem::sizeOf(const Particle& p) const {
    float t = p.lifetime > 0 ? p.age / p.lifetime : 1;
    // The factors multiply: start size 0.3, particle size 0.8 and an end scale of 2 at half life
    // give 0.3 * 0.8 * 1.5 = 0.36.
    return std::max(0.0f, finiteOr(startSize, 0) * p.size * mathf::lerp(1, finiteOr(endSizeScale, 1), t));
}

ParticleSystem::QuadFrame ParticleSystem::quadFrame(const Vector3& right, const Vector3& up) const {
    QuadFrame f;
    f.right = right;
    f.up = up;
    const Transform& t = transform();
    // World-space particles already hold final positions. Local ones follow the object's whole
    // matrix, though their quad size comes from sizeOf() alone and ignores its scale.
    f.toWorld = worldSpace ? Matrix4x4::identity() : t.localToWorldMatrix();
    f.rotation = worldSpace ? Quaternion::identity() : t.rotation();
    f.stretch = std::max(0.0f, finiteOr(stretch, 0));
    // At least one column and one row, so the cell sizes below never divide by zero.
    f.cols = std::clamp(sheetColumns, 1, 64);
    const int rows = std::clamp(sheetRows, 1, 64);
    f.cells = f.cols * rows;
    f.first = sheetFrame;
    f.frames = sheetAnimate ? std::max(1, sheetFrameCount) : 1;
    f.w = 1.0f / float(f.cols);
    f.h = 1.0f / float(rows);
    return f;
}

void ParticleSystem::quadOf(const QuadFrame& f, const Particle& p, Vector3 corners[4], Vector4& uv) const {
    const Vector3 centre = worldSpace ? p.position : f.toWorld.multiplyPoint3x4(p.position);
    const float half = sizeOf(p) * 0.5f;
    // The quad's own axes in the view plane: turned by the particle's rotation, or along its
    // motion when stretched, then drawn longer by how far it moves in `stretch` seconds.
    float ax = 1, ay = 0, along = half;
    if (p.rotation != 0) {
        ax = emath::cos(p.rotation);
        ay = emath::sin(p.rotation);
    }
    // Stretching overrides the rotation set above, but only when the particle visibly moves across
    // the view. One flying straight at the camera has no direction there to divide out, and keeps
    // its turned square.
    if (f.stretch > 0) {
        const Vector3 v = worldSpace ? p.velocity : f.rotation * p.velocity;
        const float vx = Vector3::dot(v, f.right), vy = Vector3::dot(v, f.up);
        const float speed = std::sqrt(vx * vx + vy * vy);
        if (speed > 1e-4f) {
            ax = vx / speed;
            ay = vy / speed;
            // With half 0.1, speed 10 and stretch 0.02 this is 0.2, so the quad is 0.4 long: its
            // own 0.2 plus 0.2 of motion.
            along = half + speed * f.stretch * 0.5f;
        }
    }
    const Vector3 a = (f.right * ax + f.up * ay) * along;
    // Perpendicular to a in the view plane and never lengthened. With ax 1 and ay 0, a points
    // right and b up, which puts corner 0 at the bottom left.
    const Vector3 b = (f.up * ax - f.right * ay) * half;
    corners[0] = centre - a - b;
    corners[1] = centre + a - b;
    corners[2] = centre + a + b;
    corners[3] = centre - a + b;

    int cell = p.frame;
    if (f.frames > 1) {
        const float life = p.lifetime > 0 ? mathf::clamp01(p.age / p.lifetime) : 1;
        // Four frames at 0.6 of the life show cell 2; the min holds the last frame at the very
        // end.
        cell = std::min(f.frames - 1, int(life * float(f.frames)));
    }
    // A range running past the sheet stays on its last cell: on a 4 x 4 sheet, first 14 plus 3
    // gives 15, not 17.
    cell = std::clamp(f.first + cell, 0, f.cells - 1);
    // Cells count from the sheet's top row; texture v runs up from the picture's bottom.
    const float u0 = float(cell % f.cols) * f.w, v0 = 1 - float(cell / f.cols + 1) * f.h;
    uv = Vector4(u0, v0, u0 + f.w, v0 + f.h);
}

void ParticleSystem::quad(const Particle& p, const Vector3& right, const Vector3& up, Vector3 corners[4],
                          Vector4& uv) const {
    // Rebuilds the shared values on each call; forEachQuad() suits drawing a whole system better.
    quadOf(quadFrame(right, up), p, corners, uv);
}

void Decal::describe(Describe<Decal>& d) {
    d.field("material", &Decal::material).field("size", &Decal::size);
}
void Decal::onEnable() {
    renderRegistry(world()).decals.add(*this);
}
void Decal::onDisable() {
    // Undoes the add in onEnable, so a disabled decal leaves the list and enabling it lists it
    // again.
    renderRegistry(world()).decals.remove(*this);
}

void LineRenderer::describe(Describe<LineRenderer>& d) {
    d.field("positions", &LineRenderer::positions)
        .field("useWorldSpace", &LineRenderer::useWorldSpace)
        .field("loop", &LineRenderer::loop)
        .field("startWidth", &LineRenderer::startWidth)
        .field("endWidth", &LineRenderer::endWidth)
        .field("startColor", &LineRenderer::startColor)
        .field("endColor", &LineRenderer::endColor)
        .field("additive", &LineRenderer::additive);
}
void LineRenderer::onEnable() {
    renderRegistry(world()).lines.add(*this);
}
void LineRenderer::onDisable() {
    // Takes the line off the list but leaves its positions alone, so enabling it again shows the
    // same points.
    renderRegistry(world()).lines.remove(*this);
}

} // namespace engine
