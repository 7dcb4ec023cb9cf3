#pragma once
// A joint from the Rigidbody on this object to a connected one (or to the world where it stands).
// Made at the first physics step once both bodies exist, remade if a body is remade, removed when
// disabled or with either body.
#include "engine/physics/JointTypes.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"

namespace engine {

class Joint final : public Component {
public:
    JointType type = JointType::Hinge;
    Ref<Rigidbody> connectedBody;
    // In the body's frame (its object's position and rotation).
    Vector3 anchor;
    Vector3 axis{1, 0, 0};
    float lowerAngle = -45, upperAngle = 45;
    float swing1 = 30, swing2 = 30, twist = 15;
    bool enableCollision = false;

    JointId id() const { return m_id; }
    bool isConnected() const;
    // Degrees about the hinge's axis, 0 where it was made.
    float angle() const;

    void onFixedUpdate() override;
    void onDisable() override;

    static void describe(Describe<Joint>& d);

private:
    void connect();
    JointId m_id;
    BodyId m_bodies[2];
    bool m_refused = false;
};

} // namespace engine
