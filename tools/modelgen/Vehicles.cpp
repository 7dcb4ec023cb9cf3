// The drone, helicopter, truck and turret of the later levels, with rotors and wheels as clips.
#include <cmath>

#include "Models.h"

namespace modelgen {

namespace {

constexpr float kPi = 3.14159265f;

const Color kDark{0.16f, 0.17f, 0.18f, 1};
const Color kOlive{0.33f, 0.36f, 0.23f, 1};
const Color kSand{0.62f, 0.55f, 0.4f, 1};
const Color kBlack{0.06f, 0.06f, 0.06f, 1};
const Color kGlass{0.35f, 0.5f, 0.6f, 1};
const Color kSteel{0.42f, 0.44f, 0.46f, 1};

// Eases from 0 at a to 1 at b with no slope at either end, and holds 0 before and 1 after. With a
// = 0 and b = 1, t = 0.25 gives 0.0625 * 2.5 = 0.156. a and b must differ, since their distance is
// the divisor.
float smooth(float a, float b, float t) {
    t = std::clamp((t - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A rotor: a pivot turning about its own y, a hub and blades.
Obj rotor(const std::string& name, Vector3 at, float span, int blades, Vector3 euler = {}) {
    Obj r(name);
    r.at(at);
    if (euler.x != 0 || euler.y != 0 || euler.z != 0) r.rot(euler);
    r.add(part("Hub", "Cylinder", {0, 0, 0}, {span * 0.08f, 0.03f, span * 0.08f}, kBlack));
    // A blade is one bar through the hub with two tips, so the bars share out 180 degrees, not
    // 360: two blades stand at 0 and 90.
    for (int i = 0; i < blades; ++i)
        r.add(part("Blade" + std::to_string(i + 1), "Box", {0, 0.02f, 0}, {span, 0.01f, span * 0.06f}, kBlack,
                   {0, 180.0f * float(i) / float(blades), 0}));
    return r;
}

// A wheel: a pivot turning about its x, a tyre and a hub plate to show the turning.
Obj wheel(const std::string& name, Vector3 at, float diameter) {
    Obj w(name);
    w.at(at);
    // The 90 degrees about z lay the cylinder's axis along x, the axis the clips turn the pivot
    // about. Without it the tyre would tumble.
    w.add(part("Tyre", "Cylinder", {0, 0, 0}, {diameter, 0.14f, diameter}, kBlack, {0, 0, 90}));
    w.add(part("Hub", "Box", {at.x < 0 ? -0.15f : 0.15f, 0, 0}, {0.03f, diameter * 0.7f, 0.12f}, kSteel));
    return w;
}

J param(const char* n, const char* t) {
    return J{{"name", n}, {"type", t}};
}
J controller(J params, J states, J any = J::array()) {
    J layer{{"name", "Base"}, {"states", std::move(states)}};
    if (!any.empty()) layer["anyStateTransitions"] = std::move(any);
    J ctrl{{"type", "AnimatorController"}};
    ctrl["fields"] = J{{"parameters", std::move(params)}, {"layers", J::array({layer})}};
    return ctrl;
}

// Collects one model's clips. It keeps a reference to the output, so it must not outlive it, and
// its list keeps the order of the add calls, which becomes the playing order on the turntable.
struct Kit {
    Files& out;
    std::string folder;
    std::vector<std::pair<std::string, std::string>> list;
    void add(const std::string& name, const ClipRecipe& recipe) {
        // The file lies under assets/ and ends in .json, but controllers name the clip without
        // either.
        out["assets/" + folder + "/" + name + ".json"] = emit(makeClip(recipe));
        list.push_back({name, folder + "/" + name});
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
};

ClipRecipe recipe(float length, bool loop, int keys, std::function<void(float, Pose&)> f) {
    ClipRecipe s;
    s.length = length;
    s.loop = loop;
    s.keys = keys;
    s.pose = std::move(f);
    return s;
}

// Writes the model first, then its clips, its controller and its showcase entry. The clips address
// parts by their path of names below the root, such as Body/Rotor1, so renaming or moving a part
// means changing those keys too.
void drone(Files& out) {
    Obj root("Drone");
    root.comp("Animator", J{{"controller", "anim/Drone/Controller"}});
    Obj body("Body");
    body.add(part("Hull", "Box", {0, 0, 0}, {0.55f, 0.16f, 0.55f}, kDark));
    body.add(part("Dome", "Sphere", {0, 0.08f, 0.05f}, {0.3f, 0.16f, 0.3f}, kSteel));
    body.add(part("Eye", "Sphere", {0, -0.02f, 0.27f}, {0.1f, 0.1f, 0.06f}, {0.8f, 0.1f, 0.1f, 1}));
    // The corners go round the hull, so odd and even indexes alternate between neighbours. The arm
    // angles and the rotor directions below rely on that order.
    const Vector3 corners[] = {
        {0.45f, 0.05f, 0.45f}, {-0.45f, 0.05f, 0.45f}, {-0.45f, 0.05f, -0.45f}, {0.45f, 0.05f, -0.45f}};
    for (int i = 0; i < 4; ++i) {
        Vector3 c = corners[i];
        // The arm sits halfway to the corner and lies along the diagonal through it: corners 0 and
        // 2 share the 45 degree one, 1 and 3 the -45 degree one. Its 0.62 roughly spans the 0.64
        // from the centre to the motor.
        body.add(part("Arm" + std::to_string(i + 1), "Box", c * 0.5f, {0.06f, 0.04f, 0.62f}, kDark,
                      {0, i % 2 ? -45.0f : 45.0f, 0}));
        body.add(part("Motor" + std::to_string(i + 1), "Cylinder", c, {0.08f, 0.05f, 0.08f}, kBlack));
        body.add(rotor("Rotor" + std::to_string(i + 1), c + Vector3(0, 0.06f, 0), 0.42f, 2));
    }
    Obj gun("Gun");
    gun.at({0, -0.13f, 0.12f});
    gun.add(part("Barrel", "Cylinder", {0, 0, 0.1f}, {0.04f, 0.12f, 0.04f}, kBlack, {90, 0, 0}));
    gun.add(muzzlePoint({0, 0, 0.24f}));
    body.add(gun);
    root.add(body);
    out["resources/Models/Drone.json"] = emit(root.j);

    Kit kit{out, "anim/Drone", {}};
    // Shared by Hover and Fire. spin is in degrees a second, and neighbouring rotors turn opposite
    // ways. Over the 1 s clips, 720 makes two whole turns and the sine one whole wave, so the end
    // matches the start; a spin that is no multiple of 360 would jump at the loop.
    auto hover = [](float t, Pose& p, float spin, float tilt, float bobAmp) {
        p.position["Body"] = {0, bobAmp * std::sin(2 * kPi * t / 1.0f), 0};
        p.euler["Body"] = {tilt, 0, 0};
        for (int i = 0; i < 4; ++i)
            p.euler["Body/Rotor" + std::to_string(i + 1)] = {0, (i % 2 ? -1.0f : 1.0f) * spin * t, 0};
    };
    // Two turns each way a second, the hull bobbing.
    kit.add("Hover", recipe(1.0f, true, 16, [hover](float t, Pose& p) {
                hover(t, p, 720, 0, 0.03f);
                // The flash is held at zero size here as well, so that coming back from Fire in
                // mid-flash shrinks it away.
                p.scale["Body/Gun/Muzzle/Flash"] = {0, 0, 0};
            }));
    ClipRecipe fire = recipe(1.0f, true, 16, [hover](float t, Pose& p) {
        hover(t, p, 720, 8, 0.015f);
        // A sawtooth that restarts at 1 every 0.125 s and falls to 0 within 0.05 s, eight times in
        // the loop. At t = 0.15 the remainder is 0.025, so f is 0.5.
        float f = std::max(0.0f, 1 - std::fmod(t, 0.125f) / 0.05f);
        p.scale["Body/Gun/Muzzle/Flash"] = {0.08f * f, 0.08f * f, 0.14f * f};
    });
    fire.events = {{0, "FireEffects"}, {0.5f, "FireEffects"}};
    kit.add("Fire", fire);
    kit.add("Dead", recipe(1.0f, false, 16, [](float t, Pose& p) {
                float k = smooth(0, 1, t);
                p.position["Body"] = {0, -0.2f * k, 0};
                p.euler["Body"] = {35 * k, 0, 25 * k};
                // The bracket grows at the rate 1 - t, so the spin starts at Hover's 720 degrees a
                // second and comes to rest at t = 1, after 720 * 0.5 = 360 degrees.
                for (int i = 0; i < 4; ++i) // winding down: the angle of a spin that slows to a stop
                    p.euler["Body/Rotor" + std::to_string(i + 1)] = {
                        0, (i % 2 ? -1.0f : 1.0f) * 720 * (t - 0.5f * t * t), 0};
                p.scale["Body/Gun/Muzzle/Flash"] = {0, 0, 0};
            }));
    // As an any-state transition it covers both Hover and Fire. Dead has no transition of its own,
    // so it is final, and a second trigger does not restart the fall.
    J toDead = transition("Dead", J::array({condition("Dead", "If")}), 0.1f);
    toDead["canTransitionToSelf"] = false;
    out["assets/anim/Drone/Controller.json"] = emit(controller(
        J::array({param("Fire", "Bool"), param("Dead", "Trigger")}),
        J::array(
            {J{{"name", "Hover"},
               {"clip", kit.path("Hover")},
               {"transitions", J::array({transition("Fire", J::array({condition("Fire", "If")}), 0.2f)})}},
             J{{"name", "Fire"},
               {"clip", kit.path("Fire")},
               {"transitions",
                J::array({transition("Hover", J::array({condition("Fire", "IfNot")}), 0.2f)})}},
             J{{"name", "Dead"}, {"clip", kit.path("Dead")}}}),
        J::array({toDead})));
    // Built from the finished list, so it has to follow the last kit.add. It plays even Dead and
    // then returns to Hover.
    out["assets/anim/Showcase/Drone.json"] = emit(showcaseController(kit.list, 3));
    showcases().push_back({"Models/Drone", "anim/Showcase/Drone", {-4.5f, 2.2f, 6}, 1.6f});
}

void helicopter(Files& out) {
    Obj root("Helicopter");
    root.comp("Animator", J{{"controller", "anim/Helicopter/Controller"}});
    root.add(part("Body", "Capsule", {0, 1.1f, 0.3f}, {1.5f, 1.2f, 1.4f}, kOlive, {90, 0, 0}));
    root.add(part("Cockpit", "Sphere", {0, 1.25f, 1.65f}, {1.2f, 0.9f, 1.1f}, kGlass));
    root.add(part("Tail", "Box", {0, 1.35f, -2.6f}, {0.3f, 0.3f, 3.4f}, kOlive));
    root.add(part("TailFin", "Box", {0, 1.8f, -4.1f}, {0.08f, 0.9f, 0.5f}, kOlive));
    root.add(part("Stabiliser", "Box", {0, 1.4f, -3.8f}, {1.2f, 0.06f, 0.35f}, kOlive));
    root.add(part("SkidLeft", "Box", {-0.7f, 0.05f, 0.3f}, {0.08f, 0.08f, 2.6f}, kBlack));
    root.add(part("SkidRight", "Box", {0.7f, 0.05f, 0.3f}, {0.08f, 0.08f, 2.6f}, kBlack));
    root.add(part("StrutLeft", "Box", {-0.6f, 0.3f, 0.3f}, {0.06f, 0.5f, 0.06f}, kBlack));
    root.add(part("StrutRight", "Box", {0.6f, 0.3f, 0.3f}, {0.06f, 0.5f, 0.06f}, kBlack));
    root.add(part("Mast", "Cylinder", {0, 1.85f, 0.3f}, {0.12f, 0.12f, 0.12f}, kBlack));
    root.add(rotor("MainRotor", {0, 2.0f, 0.3f}, 6.5f, 2));
    root.add(rotor("TailRotor", {0.2f, 1.8f, -4.15f}, 1.1f, 2, {0, 0, 90}));
    Obj gun("Gun");
    gun.at({0, 0.55f, 1.7f});
    gun.add(part("Barrel", "Cylinder", {0, 0, 0.3f}, {0.07f, 0.3f, 0.07f}, kBlack, {90, 0, 0}));
    gun.add(muzzlePoint({0, 0, 0.62f}));
    root.add(gun);
    out["resources/Models/Helicopter.json"] = emit(root.j);

    Kit kit{out, "anim/Helicopter", {}};
    // Both rotors make whole turns in the 0.5 s clips, one for the main and two for the tail, so
    // the loop closes. The tail angle replaces the pivot's whole rotation, so its 90 degree lay is
    // multiplied in; the spin stands on the right to act first, about the rotor's own axis.
    // Swapped, the rotor would swing about the helicopter's up.
    auto fly = [](float t, Pose& p) {
        p.euler["MainRotor"] = {0, 360 * 2 * t, 0};
        // The tail rotor's pivot lies on its side; it turns about its own up.
        p.euler["TailRotor"] =
            Quaternion(Quaternion::euler({0, 0, 90}) * Quaternion::euler({0, 360 * 4 * t, 0})).eulerAngles();
    };
    kit.add("Fly", recipe(0.5f, true, 16, [fly](float t, Pose& p) {
                fly(t, p);
                p.scale["Gun/Muzzle/Flash"] = {0, 0, 0};
            }));
    ClipRecipe fire = recipe(0.5f, true, 16, [fly](float t, Pose& p) {
        fly(t, p);
        float f = std::max(0.0f, 1 - std::fmod(t, 0.125f) / 0.05f);
        p.scale["Gun/Muzzle/Flash"] = {0.15f * f, 0.15f * f, 0.28f * f};
    });
    fire.events = {{0, "FireEffects"}};
    kit.add("Fire", fire);
    out["assets/anim/Helicopter/Controller.json"] = emit(controller(
        J::array({param("Fire", "Bool")}),
        J::array(
            {J{{"name", "Fly"},
               {"clip", kit.path("Fly")},
               {"transitions", J::array({transition("Fire", J::array({condition("Fire", "If")}), 0.1f)})}},
             J{{"name", "Fire"},
               {"clip", kit.path("Fire")},
               {"transitions",
                J::array({transition("Fly", J::array({condition("Fire", "IfNot")}), 0.1f)})}}})));
    // Six rounds of a 0.5 s clip last 3 s, as long as the drone's three rounds of 1 s.
    out["assets/anim/Showcase/Helicopter.json"] = emit(showcaseController(kit.list, 6));
    showcases().push_back({"Models/Helicopter", "anim/Showcase/Helicopter", {0, 0, 9}, 1});
}

void truck(Files& out) {
    Obj root("Truck");
    root.comp("Animator", J{{"controller", "anim/Truck/Controller"}});
    Obj body("Body");
    body.add(part("Chassis", "Box", {0, 0.75f, 0}, {1.9f, 0.35f, 4.2f}, kSand));
    body.add(part("Cab", "Box", {0, 1.35f, 1.0f}, {1.8f, 0.85f, 1.5f}, kSand));
    body.add(part("Windshield", "Box", {0, 1.45f, 1.76f}, {1.6f, 0.5f, 0.03f}, kGlass));
    body.add(part("Bed", "Box", {0, 1.1f, -1.0f}, {1.9f, 0.4f, 2.2f}, {0.52f, 0.46f, 0.33f, 1}));
    body.add(part("Gun", "Cylinder", {0, 1.7f, -0.8f}, {0.08f, 0.5f, 0.08f}, kBlack, {80, 0, 0}));
    body.add(part("Bumper", "Box", {0, 0.6f, 2.15f}, {2.0f, 0.2f, 0.12f}, kBlack));
    root.add(body);
    // One table serves the model and the clips, so the wheel names cannot drift apart. The axle
    // height 0.45 is half the 0.9 diameter, which puts the tyres on the ground.
    const std::pair<const char*, Vector3> wheels[] = {{"WheelFL", {-0.95f, 0.45f, 1.35f}},
                                                      {"WheelFR", {0.95f, 0.45f, 1.35f}},
                                                      {"WheelRL", {-0.95f, 0.45f, -1.3f}},
                                                      {"WheelRR", {0.95f, 0.45f, -1.3f}}};
    // The wheels are children of the root, not of Body, so the body's bobbing does not lift them
    // and their clip keys are bare names.
    for (auto& [name, at] : wheels)
        root.add(wheel(name, at, 0.9f));
    out["resources/Models/Truck.json"] = emit(root.j);

    Kit kit{out, "anim/Truck", {}};
    kit.add("Idle", recipe(0.5f, true, 4, [&](float t, Pose& p) {
                p.position["Body"] = {0, 0.008f * std::sin(2 * kPi * t / 0.25f), 0};
                // Idle sets the wheel angles too, so the blend from Drive has an angle to settle
                // at.
                for (auto& [name, at] : wheels)
                    p.euler[name] = {0, 0, 0};
            }));
    // One turn of the wheels a second at "Speed" 1; the state's speed follows the parameter.
    kit.add("Drive", recipe(1.0f, true, 16, [&](float t, Pose& p) {
                p.position["Body"] = {0, 0.015f * std::sin(2 * kPi * t * 3), 0};
                for (auto& [name, at] : wheels)
                    p.euler[name] = {360 * t, 0, 0};
            }));
    // The two tests share the threshold 0.05: above it Idle gives way to Drive, below it Drive to
    // Idle, and at exactly 0.05 the current state stays.
    out["assets/anim/Truck/Controller.json"] = emit(controller(
        J::array({param("Speed", "Float")}),
        J::array(
            {J{{"name", "Idle"},
               {"clip", kit.path("Idle")},
               {"transitions",
                J::array({transition("Drive", J::array({condition("Speed", "Greater", 0.05f)}), 0.3f)})}},
             J{{"name", "Drive"},
               {"clip", kit.path("Drive")},
               {"speedParameter", "Speed"},
               {"transitions",
                J::array({transition("Idle", J::array({condition("Speed", "Less", 0.05f)}), 0.3f)})}}})));
    out["assets/anim/Showcase/Truck.json"] = emit(showcaseController(kit.list, 4));
    showcases().push_back({"Models/Truck", "anim/Showcase/Truck", {7.5f, 0, 5}, 1});
}

// Yaw, pitch and recoil have a node of their own each, nested as Head, Barrel and Gun. Only Scan
// moves the first two; Idle and Fire touch just the gun and its flash.
void turret(Files& out) {
    Obj root("Turret");
    root.comp("Animator", J{{"controller", "anim/Turret/Controller"}});
    root.add(part("Base", "Cylinder", {0, 0.3f, 0}, {1.2f, 0.3f, 1.2f}, kSteel));
    root.add(part("Ring", "Cylinder", {0, 0.65f, 0}, {0.8f, 0.06f, 0.8f}, kDark));
    Obj head("Head");
    head.at({0, 0.9f, 0});
    head.add(part("Housing", "Box", {0, 0, 0}, {0.9f, 0.45f, 0.8f}, kOlive));
    head.add(part("Sensor", "Box", {0.3f, 0.3f, 0.2f}, {0.2f, 0.15f, 0.25f}, kDark));
    Obj barrel("Barrel");
    barrel.at({0, 0.05f, 0.35f});
    Obj gun("Gun");
    gun.add(part("Tube", "Cylinder", {0, 0, 0.5f}, {0.12f, 0.5f, 0.12f}, kBlack, {90, 0, 0}));
    gun.add(part("Brake", "Cylinder", {0, 0, 1.0f}, {0.18f, 0.08f, 0.18f}, kBlack, {90, 0, 0}));
    gun.add(muzzlePoint({0, 0, 1.1f}));
    barrel.add(gun);
    head.add(barrel);
    root.add(head);
    out["resources/Models/Turret.json"] = emit(root.j);

    Kit kit{out, "anim/Turret", {}};
    kit.add("Idle", recipe(1.0f, true, 2, [](float, Pose& p) {
                p.position["Head/Barrel/Gun"] = {0, 0, 0};
                p.scale["Head/Barrel/Gun/Muzzle/Flash"] = {0, 0, 0};
            }));
    kit.add("Scan", recipe(6.0f, true, 12, [](float t, Pose& p) {
                // In 6 s the head makes one sweep of 35 degrees to either side and the barrel nods
                // twice, between -9 and -1 degrees. Both waves end where they began.
                p.euler["Head"] = {0, 35 * std::sin(2 * kPi * t / 6), 0};
                p.euler["Head/Barrel"] = {-5 + 4 * std::sin(2 * kPi * t / 3), 0, 0};
                p.position["Head/Barrel/Gun"] = {0, 0, 0};
                p.scale["Head/Barrel/Gun/Muzzle/Flash"] = {0, 0, 0};
            }));
    ClipRecipe fire = recipe(0.3f, false, 8, [](float t, Pose& p) {
        // The recoil rises to 1 in 0.03 s and falls back over 0.25 s, so the gun is home at 0.28,
        // before the clip ends at 0.3. At t = 0.155 k is 0.5 and the gun stands 0.1 back.
        float k = t < 0.03f ? t / 0.03f : std::max(0.0f, 1 - (t - 0.03f) / 0.25f);
        p.position["Head/Barrel/Gun"] = {0, 0, -0.2f * k};
        float f = std::max(0.0f, 1 - t / 0.08f);
        p.scale["Head/Barrel/Gun/Muzzle/Flash"] = {0.3f * f, 0.3f * f, 0.5f * f};
    });
    fire.events = {{0, "FireEffects"}};
    kit.add("Fire", fire);
    // Fire is left only by the conditionless transition at exit time 1, after the whole clip, and
    // leads to Idle even if Scan was playing. If the Scan parameter is still set, Idle then passes
    // on to Scan.
    out["assets/anim/Turret/Controller.json"] = emit(controller(
        J::array({param("Fire", "Trigger"), param("Scan", "Bool")}),
        J::array(
            {J{{"name", "Idle"},
               {"clip", kit.path("Idle")},
               {"transitions", J::array({transition("Fire", J::array({condition("Fire", "If")}), 0.02f),
                                         transition("Scan", J::array({condition("Scan", "If")}), 0.3f)})}},
             J{{"name", "Scan"},
               {"clip", kit.path("Scan")},
               {"transitions", J::array({transition("Fire", J::array({condition("Fire", "If")}), 0.02f),
                                         transition("Idle", J::array({condition("Scan", "IfNot")}), 0.3f)})}},
             J{{"name", "Fire"},
               {"clip", kit.path("Fire")},
               {"transitions", J::array({transition("Idle", J::array(), 0.05f, 1)})}}})));
    out["assets/anim/Showcase/Turret.json"] = emit(showcaseController(kit.list, 2));
    showcases().push_back({"Models/Turret", "anim/Showcase/Turret", {-7.5f, 0, 4}, 1});
}

} // namespace

// The order of the calls is the order in which these stands enter the scene. This must run before
// turntable(), which reads the models as well as the showcase list.
void vehicles(Files& out) {
    drone(out);
    helicopter(out);
    truck(out);
    turret(out);
}

} // namespace modelgen
