#pragma once
// Picking up, carrying and throwing objects marked for grabbing; a plain record owned by the
// first-person controller, run every frame while movement is not locked.
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/player/PlayerInventory.h"

namespace game {

struct FPGrab {
    float range = 3;
    float rangeObject = 1.5f;
    float throwForce = 8;
    bool useIsKinematic = true;

    engine::Ref<engine::Transform> camera;
    engine::Ref<PlayerInventory> playerInventory;
    engine::Ref<engine::Rigidbody> grabObject;
    engine::RaycastHit raycastHit;
    bool isGrab = false;

    void Init(engine::Transform* camera, PlayerInventory* playerInventory);
    void Grabbing();
    void Release();

    template <class D>
    static void describe(D& d) {
        d.field("range", &FPGrab::range)
            .field("rangeObject", &FPGrab::rangeObject)
            .field("throwForce", &FPGrab::throwForce)
            .field("useIsKinematic", &FPGrab::useIsKinematic);
    }
};

} // namespace game
