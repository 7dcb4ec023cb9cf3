#pragma once
// Puts damage receivers on the body parts of a character built from a model template (whose
// inner objects data cannot reach): each zone names a part by its path below this object and a
// damage multiplier. The parts are tagged "HitBox" for aim assist and auto-fire.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"

namespace game {

struct HitZone {
    std::string path;
    float multiplier = 1;
    template <class D>
    static void describe(D& d) {
        d.field("path", &HitZone::path).field("multiplier", &HitZone::multiplier);
    }
};

class HitZones final : public engine::Component {
public:
    enum class Kind { Squad = 0, MachineGun = 1 };
    Kind kind = Kind::Squad;
    std::vector<HitZone> zones;

    void onCreate() override;

    static void describe(engine::Describe<HitZones>& d) {
        d.field("kind", &HitZones::kind).field("zones", &HitZones::zones);
    }
};

} // namespace game

FIELDOPS_ENUM(game::HitZones::Kind, {0, "Squad"}, {1, "MachineGun"});
