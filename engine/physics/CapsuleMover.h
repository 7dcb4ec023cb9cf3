#pragma once
// An upright capsule moved by sweeps, for characters: it slides along what it meets, steps up small
// ledges, refuses slopes steeper than its limit and reports where it touched. It is a collider in
// the space (other bodies bump into it, triggers see it) but no rigid body: only move() moves it.
#include "engine/physics/PhysicsSpace.h"

#include <functional>

namespace engine {

struct MoverHit {
    ColliderId collider;
    Vector3 point;
    Vector3 normal;
    Vector3 moveDirection;
    float moveLength = 0;
};

struct CapsuleMoverSettings {
    float radius = 0.5f;
    float height = 2.0f;       // end to end, at least 2 * radius
    Vector3 center;            // capsule centre relative to the position
    float stepOffset = 0.3f;   // highest ledge climbed without a jump
    float slopeLimit = 45.0f;  // degrees; steeper ground is a wall
    float skinWidth = 0.01f;   // gap kept to surfaces
    float minMoveDistance = 0; // shorter moves are skipped
};

class CapsuleMover {
public:
    // The capsule is refused (valid() false, error logged) for bad settings.
    CapsuleMover(PhysicsSpace& space, Vector3 position, const CapsuleMoverSettings& settings, int layer = 0,
                 uint64_t userData = 0);
    ~CapsuleMover();
    CapsuleMover(const CapsuleMover&) = delete;
    CapsuleMover& operator=(const CapsuleMover&) = delete;

    bool valid() const { return m_collider.valid(); }
    ColliderId collider() const { return m_collider; }

    // Moves by motion over dt seconds (dt only feeds velocity()). Returns CollisionFlags. Each surface
    // touched is passed to onHit, during the move.
    uint32_t move(Vector3 motion, float dt, const std::function<void(const MoverHit&)>& onHit = {});

    Vector3 position() const { return m_position; }
    // Teleport; nothing is swept.
    void setPosition(Vector3 position);
    bool isGrounded() const { return (m_flags & CollisionBelow) != 0; }
    uint32_t collisionFlags() const { return m_flags; }
    Vector3 velocity() const { return m_velocity; }

    const CapsuleMoverSettings& settings() const { return m_settings; }
    // Returns false (and keeps the old settings) when refused.
    bool setSettings(const CapsuleMoverSettings& settings);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void setLayer(int layer);

private:
    struct Sweep;
    uint32_t slide(Vector3& center, Vector3 motion, int phase,
                   const std::function<void(const MoverHit&)>& onHit, bool& landedSteep, float maxTop = 0);
    bool surfaceUnder(const QueryHit& hit, QueryHit& top) const;
    void recover(Vector3& center);
    void place(Vector3 center);
    bool sweep(Vector3 center, Vector3 dir, float distance, QueryHit& hit) const;

    PhysicsSpace& m_space;
    ColliderId m_collider;
    CapsuleMoverSettings m_settings;
    Vector3 m_position;
    Vector3 m_velocity;
    uint32_t m_flags = CollisionNone;
    bool m_enabled = true;
};

} // namespace engine
