/*
 * Moves an upright capsule by sweeping its shape through the physics space, with no dynamics. A
 * move pushes the start out of overlaps, then slides a local centre up, across and down. If that
 * try used the step offset and came down on ground too steep to stand on, it is dropped and
 * repeated without stepping. The flags kept from one move decide whether the next may step. Two
 * kinds of point are in use: m_position, which callers see, and the capsule centre, which is
 * m_position plus the settings' center.
 */
#include "engine/physics/CapsuleMover.h"

#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

enum Phase { kUp, kAcross, kDown };
// Passed as maxTop for the across phase, this switches its height test off.
constexpr float kNoLimit = 1e30f;

// A height below 2 * radius passes here, because capsuleOf() raises it.
bool validSettings(const CapsuleMoverSettings& s) {
    auto ok = [](float v) { return std::isfinite(v) && v >= 0 && v < 1e5f; };
    return ok(s.radius) && s.radius > 0 && ok(s.height) && finite(s.center) && ok(s.stepOffset) &&
           std::isfinite(s.slopeLimit) && s.slopeLimit >= 0 && s.slopeLimit <= 180 && ok(s.skinWidth) &&
           ok(s.minMoveDistance);
}

// Radius 0.5 with height 0.6 gives height 1.0, a ball. move() repeats this clamp for its
// halfHeight, so the two must change together.
ShapeDesc capsuleOf(const CapsuleMoverSettings& s) {
    return ShapeDesc::capsule(s.radius, std::max(s.height, 2 * s.radius), 1);
}

} // namespace

// The space is held by reference and used again by the destructor, so it must outlive the mover.
// On an early return m_collider stays invalid and move() does nothing.
CapsuleMover::CapsuleMover(PhysicsSpace& space, Vector3 position, const CapsuleMoverSettings& settings,
                           int layer, uint64_t userData)
    : m_space(space), m_settings(settings), m_position(position) {
    if (!validSettings(settings) || !finite(position)) {
        Log::error("character capsule refused: radius must be positive and sizes finite", "physics");
        return;
    }
    ColliderDesc d;
    d.shape = capsuleOf(settings);
    d.center = settings.center;
    d.pose.position = position;
    d.layer = layer;
    // Created disabled, so that its record carries the mover flag before the collider is switched
    // on.
    d.enabled = false;
    d.userData = userData;
    m_collider = space.createCollider(d);
    if (!m_collider.valid()) return;
    space.impl().colliders[m_collider.index].mover = true;
    space.setEnabled(m_collider, true);
}

CapsuleMover::~CapsuleMover() {
    if (m_collider.valid()) m_space.destroyCollider(m_collider);
}

bool CapsuleMover::setSettings(const CapsuleMoverSettings& settings) {
    if (!validSettings(settings)) {
        Log::error("character capsule settings refused: radius must be positive and sizes finite", "physics");
        return false;
    }
    // The shape goes first: if the space refuses it, m_settings still describes the capsule in
    // use.
    if (m_collider.valid() && !m_space.setShape(m_collider, capsuleOf(settings), settings.center, {1, 1, 1}))
        return false;
    m_settings = settings;
    return true;
}

void CapsuleMover::setEnabled(bool on) {
    m_enabled = on;
    if (m_collider.valid()) m_space.setEnabled(m_collider, on);
}

void CapsuleMover::setLayer(int layer) {
    if (m_collider.valid()) m_space.setLayer(m_collider, layer);
}

void CapsuleMover::setPosition(Vector3 p) {
    if (!finite(p)) {
        Log::error("character capsule position refused: not a number", "physics");
        return;
    }
    // Flags and velocity keep their values from the last move, so isGrounded() does not change
    // until the next one.
    m_position = p;
    if (m_collider.valid()) m_space.setColliderPose(m_collider, {p, Quaternion::identity()});
}

// Takes a capsule centre, whereas the collider's pose is a position, hence the subtraction.
// m_position is left alone.
void CapsuleMover::place(Vector3 center) {
    m_space.setColliderPose(m_collider, {center - m_settings.center, Quaternion::identity()});
}

// The centre is a parameter, so slide() can try out positions without moving the collider.
bool CapsuleMover::sweep(Vector3 center, Vector3 dir, float distance, QueryHit& hit) const {
    const auto& impl = m_space.impl();
    QueryFilter f;
    f.mask = kAllLayers;
    f.hitTriggers = false;
    f.asCollider = static_cast<int32_t>(m_collider.index);
    f.skipStartInside = false;
    const ColliderRec& self = impl.colliders[m_collider.index];
    const auto* shape = static_cast<const btConvexShape*>(self.btShape.get());
    return impl.sweep(*shape, btTransform(btQuaternion::getIdentity(), toBt(center)), toBt(dir), distance, f,
                      hit, true);
}

// Pushes the capsule out of whatever it was left overlapping (a body that rolled into it, a teleport).
void CapsuleMover::recover(Vector3& center) {
    auto& impl = m_space.impl();
    QueryFilter f;
    f.mask = kAllLayers;
    f.hitTriggers = false;
    f.asCollider = static_cast<int32_t>(m_collider.index);
    thread_local std::vector<PhysicsSpace::Impl::Penetration> found;
    // Each round follows only the deepest contact and then tests again, since one push can clear
    // other overlaps or cause new ones. A depth of 0.05 moves the centre by 0.051. Overlap left
    // after four rounds is accepted.
    for (int i = 0; i < 4; ++i) {
        place(center);
        ColliderRec& self = impl.colliders[m_collider.index];
        if (!self.object) return;
        impl.penetrations(*self.object, f, found);
        if (found.empty()) return;
        auto deepest = std::max_element(found.begin(), found.end(),
                                        [](const auto& a, const auto& b) { return a.depth < b.depth; });
        if (deepest->depth < 1e-4f) return;
        center += fromBt(deepest->normal) * (deepest->depth + 1e-3f);
    }
}

// A sweep against a ledge's edge reports the rounded normal of the corner, which looks just like a
// slope. Looking straight down just past the contact tells them apart: it finds the surface itself.
bool CapsuleMover::surfaceUnder(const QueryHit& hit, QueryHit& top) const {
    Vector3 inward(-hit.normal.x, 0, -hit.normal.z);
    // A vertical normal gives no sideways direction to look in.
    if (inward.sqrMagnitude() < 1e-8f) return false;
    inward = inward.normalized();
    QueryFilter f;
    f.mask = kAllLayers;
    f.hitTriggers = false;
    f.asCollider = static_cast<int32_t>(m_collider.index);
    // The ray starts 0.05 above the contact and is 0.1 long: for a contact at height 0.30 it finds
    // surfaces between 0.35 and 0.25.
    constexpr float kInset = 0.02f, kAbove = 0.05f;
    Vector3 from = hit.point + inward * kInset + Vector3(0, kAbove, 0);
    return m_space.impl().rayClosest(toBt(from), btVector3(0, -1, 0), 2 * kAbove, f, top);
}

// Moves c in at most five sweeps, removing at each contact the part of the motion that points into
// the surface. The phase decides which contacts stop it and which deflect it. landedSteep is set
// here but not cleared, so the caller must start it at false.
uint32_t CapsuleMover::slide(Vector3& c, Vector3 motion, int phase,
                             const std::function<void(const MoverHit&)>& onHit, bool& landedSteep,
                             float maxTop) {
    uint32_t flags = CollisionNone;
    const float cosLimit = emath::cos(m_settings.slopeLimit * kDeg2Rad);
    const float skin = std::max(m_settings.skinWidth, 1e-3f);
    Vector3 remaining = motion;
    const Vector3 original = motion;
    Vector3 planes[3];
    int planeCount = 0;
    for (int iter = 0; iter < 5; ++iter) {
        float len = remaining.magnitude();
        if (len < 1e-5f) break;
        Vector3 dir = remaining / len;
        QueryHit hit;
        // The sweep reaches one skin further than the motion, so the gap is also kept to a surface
        // just beyond its end.
        if (!sweep(c, dir, len + skin, hit)) {
            c += remaining;
            break;
        }
        // With len 0.1, skin 0.01 and a hit at 0.06, the capsule travels 0.05 and 0.05 remains. A
        // hit closer than the skin gives 0, not a step backwards.
        float travel = std::clamp(hit.distance - skin, 0.0f, len);
        c += dir * travel;
        if (onHit) onHit({hit.collider, hit.point, hit.normal, dir, len});
        Vector3 n = hit.normal;
        // For a 45 degree limit n.y must reach about 0.7071. The second test keeps walls and
        // ceilings out when the limit is 90 or more and the cosine is no longer positive.
        bool walkable = n.y >= cosLimit - 1e-4f && n.y > 1e-3f;
        if (phase == kDown && !walkable && n.y > 1e-3f && hit.point.y <= maxTop) {
            // Landing on an edge: fine when its top can be stood on and is low enough to climb.
            QueryHit top;
            walkable = surfaceUnder(hit, top) && top.normal.y >= cosLimit - 1e-4f && top.point.y <= maxTop;
        } else if (phase == kAcross && walkable && hit.point.y > maxTop) {
            // An edge above the step offset is a wall, however gently its corner is met; a slope is
            // the surface under the contact itself.
            QueryHit top;
            // 0.995 is the cosine of about 5.7 degrees: the surface must face almost the same way
            // as the contact normal to pass as a slope.
            walkable = surfaceUnder(hit, top) && Vector3::dot(top.normal, n) > 0.995f;
        }
        if (walkable)
            flags |= CollisionBelow;
        else if (n.y < -1e-3f && hit.point.y > c.y)
            flags |= CollisionAbove;
        else
            flags |= CollisionSides;
        remaining = dir * (len - travel);

        Vector3 plane = n;
        if (phase == kAcross && !walkable) {
            // Walls, steep slopes and slanted ceilings only stop the capsule sideways: it never
            // climbs what it may not stand on.
            plane = Vector3(n.x, 0, n.z).normalized();
            if (plane.sqrMagnitude() == 0) break;
        } else if (phase == kDown) {
            // Stopping keeps the capsule from creeping down slopes it can stand on. On steeper
            // ones the rest of the drop continues along the surface.
            if (walkable) break; // landed
            landedSteep = true;
        } else if (phase == kUp && n.y < -1e-3f) {
            break; // head against a ceiling
        }
        remaining = Vector3::projectOnPlane(remaining, plane);
        // The projected motion may point back into a surface met earlier. Across, walls with
        // normals (1,0,0) and (0,0,1) have a vertical crease, so horizontal motion along it
        // becomes zero.
        for (int p = 0; p < planeCount; ++p) {
            if (Vector3::dot(remaining, planes[p]) >= -1e-6f) continue;
            // Caught between two surfaces: follow their crease, or stop in a corner.
            Vector3 crease = Vector3::cross(planes[p], plane);
            if (crease.sqrMagnitude() < 1e-8f) {
                remaining = Vector3::zero();
                break;
            }
            crease = crease.normalized();
            remaining = crease * Vector3::dot(remaining, crease);
        }
        if (planeCount < 3)
            planes[planeCount++] = plane;
        else
            break;
        if (Vector3::dot(remaining, original) <= 0) break; // never bounce back against the request
        // Motion deflected up a ramp keeps its rise when projected on an upright wall; without
        // this the capsule would climb the wall.
        if (phase == kAcross && !walkable && remaining.y > 0) remaining.y = 0;
    }
    return flags;
}

uint32_t CapsuleMover::move(Vector3 motion, float dt, const std::function<void(const MoverHit&)>& onHit) {
    if (!valid() || !m_enabled) return CollisionNone;
    if (!finite(motion)) {
        Log::error("character capsule move refused: motion is not a number", "physics");
        return CollisionNone;
    }
    // A skipped move keeps the flags and velocity of the last one, so a grounded capsule stays
    // grounded.
    if (motion.magnitude() < m_settings.minMoveDistance) return m_flags;

    // Taken before recover(), so the velocity includes any push out of an overlap.
    const Vector3 startPosition = m_position;
    Vector3 start = m_position + m_settings.center;
    recover(start);

    const float vertical = motion.y;
    const Vector3 across(motion.x, 0, motion.z);
    thread_local std::vector<MoverHit> hits;
    const float halfHeight = std::max(m_settings.height, 2 * m_settings.radius) * 0.5f;
    const float skin = std::max(m_settings.skinWidth, 1e-3f);

    // Each try begins again from start with hits and flags emptied, so nothing of a refused step
    // is reported.
    auto attempt = [&](bool useStep, Vector3& c, uint32_t& flags) {
        hits.clear();
        auto collect = [&](const MoverHit& h) { hits.push_back(h); };
        c = start;
        flags = CollisionNone;
        bool steep = false;
        // Edges are climbed only as high as the step offset over the ground the capsule stood on (its
        // feet float a skin above it).
        const float maxTop = start.y - halfHeight - skin + (useStep ? m_settings.stepOffset : 0.0f) + 1e-3f;
        float rise = std::max(vertical, 0.0f) + (useStep ? m_settings.stepOffset : 0.0f);
        float raised = 0;
        if (rise > 0) {
            float before = c.y;
            flags |= slide(c, Vector3(0, rise, 0), kUp, collect, steep) & CollisionAbove;
            raised = c.y - before;
        }
        // Only the rise beyond the requested motion is undone: with vertical 0.1, step 0.3 and a
        // ceiling that stops the rise at 0.25, it is 0.15.
        float stepBack = useStep ? std::max(0.0f, raised - std::max(vertical, 0.0f)) : 0.0f;
        if (across.sqrMagnitude() > 0)
            flags |= slide(c, across, kAcross, collect, steep, useStep ? maxTop : kNoLimit);
        float drop = stepBack + std::max(-vertical, 0.0f);
        if (drop > 0) {
            uint32_t f = slide(c, Vector3(0, -drop, 0), kDown, collect, steep, maxTop);
            flags |= f;
        }
        // A step may only land on ground that could be stood on.
        return !(useStep && steep);
    };

    Vector3 c;
    uint32_t flags = CollisionNone;
    // Needs ground contact from the previous move, so a capsule in the air does not climb ledges.
    bool stepping = m_settings.stepOffset > 0 && across.sqrMagnitude() > 1e-12f && (m_flags & CollisionBelow);
    if (!attempt(stepping, c, flags)) attempt(false, c, flags);
    // Receivers may move the capsule again from inside the callback: hand them a list of our own.
    std::vector<MoverHit> delivered;
    delivered.swap(hits);
    if (onHit)
        for (const MoverHit& h : delivered)
            onHit(h);
    delivered.clear();
    // A nested move may have grown a new buffer in hits; the larger of the two is kept for reuse.
    if (hits.capacity() < delivered.capacity()) hits.swap(delivered);

    m_flags = flags;
    m_position = c - m_settings.center;
    place(c);
    m_velocity = dt > 0 ? (m_position - startPosition) / dt : Vector3::zero();
    return m_flags;
}

} // namespace engine
