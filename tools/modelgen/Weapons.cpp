// First-person arms and one weapon model per store weapon, each with its clips and controller.
#include <cmath>

#include "Models.h"

namespace modelgen {

namespace {

constexpr float kPi = 3.14159265f;

// The three signs are found by turning an axis by 10 degrees and seeing where it goes. If a
// positive turn about x moves forward downwards, kPitchUp becomes -1. The views below can then
// count pitch up, yaw right and roll right as positive, whatever sign the Quaternion class uses.
const float kPitchUp = (Quaternion::euler({10, 0, 0}) * Vector3(0, 0, 1)).y > 0 ? 1.0f : -1.0f;
const float kYawRight = (Quaternion::euler({0, 10, 0}) * Vector3(0, 0, 1)).x > 0 ? 1.0f : -1.0f;
const float kRollRight = (Quaternion::euler({0, 0, 10}) * Vector3(0, 1, 0)).x > 0 ? 1.0f : -1.0f;

struct WeaponModel {
    std::string name;
    Vector3 body; // receiver size
    float barrel; // length in front of it
    float barrelWidth;
    bool scope;
    bool boxMagazine;
    bool pump;
    float fireTime; // one shot's clip
    float kick;     // how far a shot throws the gun back
    float reloadTime;
    Color color;
};

// The name serves as folder, file name and root name, so it must be unique. Clip functions keep
// pointers to these entries, which last for the whole run. The three flags are positional: scope,
// box magazine, pump.
const WeaponModel kWeapons[] = {
    {"Assault Rifle",
     {0.06f, 0.09f, 0.46f},
     0.2f,
     0.025f,
     false,
     false,
     false,
     0.1f,
     0.03f,
     2.0f,
     {0.45f, 0.45f, 0.47f, 1}},
    {"Sniper Rifle",
     {0.06f, 0.08f, 0.6f},
     0.38f,
     0.025f,
     true,
     false,
     false,
     1.0f,
     0.08f,
     3.0f,
     {0.46f, 0.5f, 0.37f, 1}},
    {"Machine Gun",
     {0.09f, 0.12f, 0.56f},
     0.32f,
     0.04f,
     false,
     true,
     false,
     0.08f,
     0.035f,
     3.5f,
     {0.4f, 0.4f, 0.41f, 1}},
    {"Shotgun",
     {0.06f, 0.08f, 0.5f},
     0.26f,
     0.035f,
     false,
     false,
     true,
     0.7f,
     0.1f,
     2.5f,
     {0.55f, 0.38f, 0.24f, 1}},
    {"SMG",
     {0.05f, 0.1f, 0.3f},
     0.08f,
     0.025f,
     false,
     false,
     false,
     0.07f,
     0.02f,
     1.6f,
     {0.38f, 0.38f, 0.4f, 1}},
    {"Marksman Rifle",
     {0.06f, 0.09f, 0.56f},
     0.3f,
     0.025f,
     true,
     false,
     false,
     0.35f,
     0.05f,
     2.4f,
     {0.55f, 0.5f, 0.4f, 1}},
};

const Color kSleeve{0.3f, 0.33f, 0.22f, 1};
const Color kGlove{0.3f, 0.27f, 0.23f, 1};
const Vector3 kRest{0.14f, -0.16f, 0.32f};  // the rig's place below and right of the camera
const Vector3 kSight{0.0f, -0.085f, 0.26f}; // centred, sights at the eye

Obj forearm(const std::string& name, Vector3 hand, Vector3 elbow) {
    // The sleeve runs from the elbow (off screen) to the hand, a glove at the end.
    Obj arm(name);
    Vector3 mid = (hand + elbow) * 0.5f;
    Vector3 d = hand - elbow;
    // The capsule's length runs along y, so this rotation carries y onto the line from elbow to
    // hand, and half the distance becomes its y scale. hand and elbow must differ, or there is no
    // direction to turn to.
    Quaternion q = Quaternion::fromToRotation(Vector3(0, 1, 0), d.normalized());
    arm.add(part("Sleeve", "Capsule", mid, {0.075f, d.magnitude() * 0.5f, 0.075f}, kSleeve, q.eulerAngles()));
    arm.add(part("Glove", "Box", hand, {0.07f, 0.06f, 0.1f}, kGlove));
    return arm;
}

Obj arms() {
    Obj rig("Rig");
    rig.at(kRest);
    rig.add(forearm("RightArm", {0.0f, -0.06f, -0.08f}, {0.12f, -0.3f, -0.45f}));
    rig.add(forearm("LeftArm", {0.0f, -0.03f, 0.16f}, {-0.25f, -0.3f, -0.15f}));
    return rig;
}

// Colours are lighter than real gunmetal: most of the gun the player sees faces away from the sun,
// and a near-black one reads as a cut-out. Metal parts catch the sun in a tight highlight, grips
// and stocks in a broad dull one.
Obj finish(Obj o, float specular, float smoothness) {
    // This reaches for the material of the first component, so o has to carry its mesh there. m
    // points into o, which is returned after the change.
    J& m = o.j["components"][0]["fields"]["material"];
    m["specular"] = num(specular);
    m["smoothness"] = num(smoothness);
    return o;
}
Obj metal(Obj o) {
    return finish(std::move(o), 0.6f, 0.75f);
}
Obj polymer(Obj o) {
    return finish(std::move(o), 0.25f, 0.3f);
}

Color darker(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}

Obj gun(const WeaponModel& w) {
    Obj g("Gun");
    const Color furniture = darker(w.color, 0.75f);
    g.add(metal(part("Receiver", "Box", {0, 0, 0}, w.body, w.color)));
    // Barrel, stock, sight, pump and muzzle are placed from half the receiver's length, so a
    // longer body moves them by itself. The Assault Rifle has front = 0.46 / 2 = 0.23, its barrel
    // centred at 0.33 and its muzzle at 0.43.
    float front = w.body.z * 0.5f;
    g.add(metal(part("Barrel", "Cylinder", {0, 0.015f, front + w.barrel * 0.5f},
                     {w.barrelWidth, w.barrel * 0.5f, w.barrelWidth}, darker(w.color, 0.6f), {90, 0, 0})));
    g.add(polymer(part("Grip", "Box", {0, -0.07f, -0.08f}, {0.04f, 0.1f, 0.05f}, furniture, {-15, 0, 0})));
    g.add(polymer(part("Stock", "Box", {0, -0.02f, -front - 0.08f}, {0.045f, 0.09f, 0.16f}, furniture)));
    if (w.scope) {
        g.add(metal(part("Scope", "Cylinder", {0, w.body.y * 0.5f + 0.04f, 0.02f}, {0.045f, 0.12f, 0.045f},
                         {0.2f, 0.2f, 0.22f, 1}, {90, 0, 0})));
    } else {
        g.add(metal(part("Sight", "Box", {0, w.body.y * 0.5f + 0.015f, front - 0.03f}, {0.01f, 0.03f, 0.01f},
                         w.color)));
    }
    if (w.pump)
        g.add(polymer(part("Pump", "Box", {0, -0.03f, front + 0.08f}, {0.05f, 0.05f, 0.14f},
                           {0.62f, 0.43f, 0.26f, 1})));
    // The magazine has its own node so that Reload can pull it out. toPose() repeats this
    // position, so the two have to change together.
    Obj mag("Magazine");
    mag.at({0, -w.body.y * 0.5f - 0.05f, 0.06f});
    mag.add(metal(part("MagazineMesh", "Box", {0, 0, 0},
                       w.boxMagazine ? Vector3(0.1f, 0.1f, 0.12f) : Vector3(0.04f, 0.12f, 0.06f),
                       {0.3f, 0.3f, 0.31f, 1})));
    g.add(mag);
    g.add(muzzlePoint({0, 0.015f, front + w.barrel}));
    return g;
}

// One moment of the first-person pose, with the rig at rest unless a clip says otherwise. magazine
// is an offset from its seat, and leftArm uses only pitch and yaw.
struct View {
    Vector3 rig = kRest;
    Vector3 rigRot; // pitch up, yaw right, roll right
    Vector3 magazine;
    Vector3 leftArm;
    float flash = 0;
};

void toPose(const View& v, const WeaponModel* w, Pose& p) {
    p.position["Rig"] = v.rig;
    p.euler["Rig"] = {kPitchUp * v.rigRot.x, kYawRight * v.rigRot.y, kRollRight * v.rigRot.z};
    p.euler["Rig/LeftArm"] = {kPitchUp * v.leftArm.x, kYawRight * v.leftArm.y, 0};
    // The bare arms pass null: they have no magazine or flash to move.
    if (!w) return;
    // A clip position replaces the node's own, so the seat from gun() is added back. For the
    // Assault Rifle it is -0.045 - 0.05 = -0.095, and a reload offset of -0.3 takes it to -0.395.
    // The weapon clips write this and the flash even at rest, so the next state undoes an
    // interrupted Reload or Fire.
    p.position["Rig/Gun/Magazine"] = Vector3(0, -w->body.y * 0.5f - 0.05f, 0.06f) + v.magazine;
    float f = v.flash;
    p.scale["Rig/Gun/Muzzle/Flash"] = {f * 0.09f, f * 0.09f, f * 0.16f};
}

float smooth(float a, float b, float t) {
    t = std::clamp((t - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

ClipRecipe clip(float length, bool loop, int keys, const WeaponModel* w, std::function<View(float)> f) {
    ClipRecipe s;
    s.length = length;
    s.loop = loop;
    s.keys = keys;
    s.pose = [f, w](float t, Pose& p) { toPose(f(t), w, p); };
    return s;
}

// The clip is 2 s long. The rise and pitch make one full wave in that time; the yaw makes only
// half of its 4 s wave, but sin(pi) is 0 again, so the last pose equals the first.
View idle(float t) {
    View v;
    float b = std::sin(2 * kPi * t / 2);
    v.rig.y += 0.004f * b;
    v.rigRot = {0.6f * b, 0.4f * std::sin(2 * kPi * t / 4), 0};
    return v;
}
// One sideways swing holds two dips: |cos| is 1 in the middle, where the rig is lowest, and 0 at
// either side. With amount 0.012 it hangs 0.0096 below base at t = 0. period must fit the clip's
// length, or the loop jumps.
View bob(float t, float period, float amount, Vector3 base, Vector3 rot) {
    View v;
    float p = 2 * kPi * t / period;
    v.rig = base + Vector3(amount * std::sin(p), -amount * 0.8f * std::fabs(std::cos(p)), 0);
    v.rigRot = rot + Vector3(2 * std::sin(2 * p), 1.5f * std::sin(p), 1.5f * std::sin(p));
    return v;
}
View kicked(Vector3 base, float t, const WeaponModel& w, float scale) {
    View v;
    // The kick peaks after 0.03 s, or sooner for fast guns: the SMG's 0.07 s shot gives 0.021. It
    // is over after about 70% of the shot, so the clip ends at base and the next shot can follow
    // without a jump.
    float peak = std::min(0.03f, w.fireTime * 0.3f);
    float k = t < peak ? t / peak : std::max(0.0f, 1 - (t - peak) / (w.fireTime * 0.7f - peak + 1e-3f));
    v.rig = base + Vector3(0, 0.01f * k * scale, -w.kick * k * scale);
    // This comes to 100 degrees times the kick: 3 for the Assault Rifle and 8 for the Sniper Rifle
    // at scale 1. SightFire's 0.5 halves both throw and tilt, but not the flash.
    v.rigRot = {6 * w.kick / 0.03f * k * scale * 0.5f, 0, 0};
    v.flash = std::max(0.0f, 1 - t / std::min(0.05f, w.fireTime * 0.6f));
    return v;
}

void addClip(Files& out, std::vector<std::pair<std::string, std::string>>& list, const std::string& folder,
             const std::string& name, const ClipRecipe& recipe) {
    out["assets/" + folder + "/" + name + ".json"] = emit(makeClip(recipe));
    list.push_back({name, folder.substr(0) + "/" + name});
}

// Movement is 0 for Idle, 1 for Walk and 2 for Run. State names double as clip names, so weapons()
// has to emit a clip for each state.
J weaponController(const std::string& folder) {
    auto P = [](const char* n, const char* t) { return J{{"name", n}, {"type", t}}; };
    J params = J::array({P("Movement", "Int"), P("Fire", "Int"), P("Reload", "Int"), P("Sight", "Bool"),
                         P("TakeOut", "Trigger")});
    // The indexes follow the order of params: 1 is Fire, 2 is Reload. At -1 both are off; Fire
    // starts above 0, but Reload starts already at 0, since its test is greater than -0.5.
    params[1]["default"] = -1;
    params[2]["default"] = -1;
    auto st = [&](const char* name, J transitions) {
        return J{{"name", name}, {"clip", folder + "/" + name}, {"transitions", std::move(transitions)}};
    };
    J fire = transition("Fire", J::array({condition("Fire", "Greater", 0)}), 0.02f);
    // Idle and Walk take this; Run does not, so a running player passes through one of those
    // before aiming.
    J sight = transition("Sight", J::array({condition("Sight", "If")}), 0.15f);
    // A fourth argument is the exit time, the share of the clip to play before leaving. Fire lists
    // another shot and Sight ahead of Idle, which has no condition and so goes last. A sight
    // released during SightFire is noticed in Sight, which then goes to Idle.
    J states = J::array({
        st("TakeOut", J::array({transition("Idle", J::array(), 0.1f, 0.95f)})),
        st("Idle",
           J::array({fire, sight, transition("Walk", J::array({condition("Movement", "Equals", 1)}), 0.2f),
                     transition("Run", J::array({condition("Movement", "Equals", 2)}), 0.2f)})),
        st("Walk",
           J::array({fire, sight, transition("Idle", J::array({condition("Movement", "Equals", 0)}), 0.2f),
                     transition("Run", J::array({condition("Movement", "Equals", 2)}), 0.2f)})),
        st("Run", J::array({fire, transition("Idle", J::array({condition("Movement", "Equals", 0)}), 0.25f),
                            transition("Walk", J::array({condition("Movement", "Equals", 1)}), 0.25f)})),
        st("Fire", J::array({transition("Fire", J::array({condition("Fire", "Greater", 0)}), 0.01f, 1),
                             transition("Sight", J::array({condition("Sight", "If")}), 0.1f, 1),
                             transition("Idle", J::array(), 0.1f, 1)})),
        st("Sight", J::array({transition("SightFire", J::array({condition("Fire", "Greater", 0)}), 0.02f),
                              transition("Idle", J::array({condition("Sight", "IfNot")}), 0.15f)})),
        st("SightFire",
           J::array({transition("SightFire", J::array({condition("Fire", "Greater", 0)}), 0.01f, 1),
                     transition("Sight", J::array(), 0.05f, 1)})),
        st("Reload", J::array({transition("Idle", J::array(), 0.15f, 0.95f)})),
    });
    J toTakeOut = transition("TakeOut", J::array({condition("TakeOut", "If")}), 0.05f);
    // Set every frame while the weapon changes, the take-out restarts each time: the weapon stays
    // down during the change and rises once it is over, with no stale trigger to replay it.
    J toReload = transition("Reload", J::array({condition("Reload", "Greater", -0.5f)}), 0.1f);
    // Reload's condition holds as long as the parameter stays at 0 or more, so without this the
    // clip would keep restarting. The parameter has to be back at -1 when the clip ends, or Reload
    // is entered once more.
    toReload["canTransitionToSelf"] = false;
    J layer{{"name", "Base"},
            {"defaultState", "TakeOut"},
            {"states", states},
            {"anyStateTransitions", J::array({toTakeOut, toReload})}};
    J ctrl{{"type", "AnimatorController"}};
    ctrl["fields"] = J{{"parameters", params}, {"layers", J::array({layer})}};
    return ctrl;
}

} // namespace

void weapons(Files& out) {
    // The arms alone.
    {
        std::vector<std::pair<std::string, std::string>> list;
        std::string folder = "anim/FP/Arms";
        addClip(out, list, folder, "Idle", clip(2, true, 8, nullptr, idle));
        addClip(out, list, folder, "Walk",
                clip(0.8f, true, 8, nullptr, [](float t) { return bob(t, 0.8f, 0.012f, kRest, {}); }));
        addClip(out, list, folder, "Run", clip(0.6f, true, 8, nullptr, [](float t) {
                    return bob(t, 0.6f, 0.025f, kRest + Vector3(-0.04f, -0.04f, -0.04f), {-10, -30, -25});
                }));
        J states = J::array();
        for (auto& [name, path] : list)
            states.push_back(J{{"name", name}, {"clip", path}});
        auto P = [](const char* n, const char* t) { return J{{"name", n}, {"type", t}}; };
        // States 0, 1 and 2 are Idle, Walk and Run, in the order of the addClip calls above.
        states[0]["transitions"] =
            J::array({transition("Walk", J::array({condition("Movement", "Equals", 1)}), 0.2f),
                      transition("Run", J::array({condition("Movement", "Equals", 2)}), 0.2f)});
        states[1]["transitions"] =
            J::array({transition("Idle", J::array({condition("Movement", "Equals", 0)}), 0.2f),
                      transition("Run", J::array({condition("Movement", "Equals", 2)}), 0.2f)});
        states[2]["transitions"] =
            J::array({transition("Idle", J::array({condition("Movement", "Equals", 0)}), 0.2f),
                      transition("Walk", J::array({condition("Movement", "Equals", 1)}), 0.2f)});
        J ctrl{{"type", "AnimatorController"}};
        ctrl["fields"] = J{{"parameters", J::array({P("Movement", "Int")})},
                           {"layers", J::array({J{{"name", "Base"}, {"states", states}}})}};
        out["assets/anim/FP/Arms/Controller.json"] = emit(ctrl);
        Obj root("FPArms");
        root.comp("Animator", J{{"controller", "anim/FP/Arms/Controller"}});
        root.add(arms());
        out["resources/Models/FPArms.json"] = emit(root.j);
    }
    // Six weapons, 2 apart from -5, stand at -5 to 5 and so are centred on x = 0.
    float x = -5;
    for (const WeaponModel& w : kWeapons) {
        std::vector<std::pair<std::string, std::string>> list;
        std::string folder = "anim/FP/" + w.name;
        const WeaponModel* wp = &w;
        addClip(out, list, folder, "TakeOut", clip(0.5f, false, 6, wp, [](float t) {
                    View v;
                    float k = 1 - smooth(0, 0.5f, t);
                    v.rig = kRest + Vector3(0, -0.3f * k, -0.05f * k);
                    v.rigRot = {-35 * k, 10 * k, 15 * k};
                    return v;
                }));
        addClip(out, list, folder, "Idle", clip(2, true, 8, wp, idle));
        addClip(out, list, folder, "Walk",
                clip(0.8f, true, 8, wp, [](float t) { return bob(t, 0.8f, 0.012f, kRest, {}); }));
        addClip(out, list, folder, "Run", clip(0.6f, true, 8, wp, [](float t) {
                    return bob(t, 0.6f, 0.025f, kRest + Vector3(-0.04f, -0.04f, -0.04f), {-10, -30, -25});
                }));
        ClipRecipe fire = clip(w.fireTime, false, 6, wp, [wp](float t) { return kicked(kRest, t, *wp, 1); });
        fire.events = {{0, "FireEffects"}};
        addClip(out, list, folder, "Fire", fire);
        addClip(out, list, folder, "Sight", clip(2, true, 4, wp, [](float t) {
                    View v;
                    v.rig = kSight + Vector3(0, 0.0015f * std::sin(2 * kPi * t / 2), 0);
                    return v;
                }));
        addClip(out, list, folder, "SightFire",
                clip(w.fireTime, false, 6, wp, [wp](float t) { return kicked(kSight, t, *wp, 0.5f); }));
        float r = w.reloadTime;
        ClipRecipe reload = clip(r, false, 12, wp, [r](float t) {
            View v;
            // A rising and a falling ease multiplied make a plateau. The tilt is full from 20% to
            // 80% of the clip and the magazine is out from 40% to 55%. For a 2 s reload it leaves
            // at 0.5 s, is fully out from 0.8 to 1.1 s and is seated again at 1.4 s.
            float tilt = smooth(0, 0.2f * r, t) * (1 - smooth(0.8f * r, r, t));
            float out = smooth(0.25f * r, 0.4f * r, t) * (1 - smooth(0.55f * r, 0.7f * r, t));
            v.rig = kRest + Vector3(-0.03f * tilt, -0.03f * tilt, 0);
            v.rigRot = {8 * tilt, -15 * tilt, 30 * tilt};
            v.magazine = {0, -0.3f * out, -0.05f * out};
            v.leftArm = {-25 * out, 10 * out, 0};
            return v;
        });
        // In a 2 s reload these fall at 0.6 s, while the magazine is on its way out, and at 1.3 s,
        // just before it is seated. As shares of r they keep pace with the motion.
        reload.events = {{0.3f * r, "ReloadOut"}, {0.65f * r, "ReloadIn"}};
        addClip(out, list, folder, "Reload", reload);
        out["assets/" + folder + "/Controller.json"] = emit(weaponController(folder));

        Obj root(w.name);
        root.tag("Weapon");
        root.comp("Animator", J{{"controller", folder + "/Controller"}});
        Obj rig = arms();
        // The gun goes under the rig, so it moves with the arms and its parts are found at
        // Rig/Gun, as toPose() expects.
        rig.add(gun(w));
        root.add(rig);
        out["resources/Models/Weapons/" + w.name + ".json"] = emit(root.j);
        J showcase = showcaseController(list, 2);
        out["assets/anim/Showcase/" + w.name + ".json"] = emit(showcase);
        showcases().push_back(
            {"Models/Weapons/" + w.name, "anim/Showcase/" + w.name, {x, 1.0f, -3.5f}, 2.5f});
        x += 2;
    }
}

} // namespace modelgen
