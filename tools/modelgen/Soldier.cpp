// The soldier: a humanoid rig of boxes and capsules with a helmet, vest and rifle, bone colliders
// and bodies for hit boxes and the ragdoll, and its clips and controller.
#include <cmath>

#include "Models.h"

namespace modelgen {

namespace {

// Generates the soldier's model templates, animation clips and controller as JSON text, stored in
// the caller's file map by path. The rig is built as nested objects, while each clip is a function
// that turns a time into a Body, which toPose spreads over the rig's child paths for makeClip to
// sample. Rig, clips, bone map and controller meet only through strings: the path constants, the
// "rb" body ids, the clip names and the parameter names must stay in step. The clips are generated
// before the showcase controller, because generating them also fills the list it plays.
constexpr float kPi = 3.14159265f;

// Signs of the engine's rotations, found from its own maths: a positive result lifts a hanging
// limb forward (+z), leans an upright bone forward, or swings a hanging limb outward on the left.
float signOf(Vector3 euler, Vector3 v, int axis, bool positive) {
    // Only the sign of one component of the turned vector counts, so the 10 degree probes merely
    // need to be big enough to leave that component clearly off zero. If turning (0,-1,0) by +10
    // about x gives a negative z, kLimbFwd becomes -1, and a later "25 forward" is written as -25.
    float c = (Quaternion::euler(euler) * v)[axis];
    return (c > 0) == positive ? 1.0f : -1.0f;
}
// Hanging and upright bones need separate signs: a rotation that carries the lower end of a
// vertical line to +z carries its upper end to -z, so kLimbFwd and kLeanFwd come out opposite.
const float kLimbFwd = signOf({10, 0, 0}, {0, -1, 0}, 2, true);
const float kLeanFwd = signOf({10, 0, 0}, {0, 1, 0}, 2, true);
const float kLimbOut = signOf({0, 0, 10}, {0, -1, 0}, 0, false); // left limb to -x
const float kTurnRight = signOf({0, 10, 0}, {0, 0, 1}, 0, true);

// Hanging limb: forward swing, outward swing (to its own side), twist.
Vector3 limb(float fwd, float out = 0, bool left = true, float twist = 0) {
    // Outward is mirrored between the sides, so the z angle changes sign for the right limb, and a
    // negative `out` brings a limb in across the body. A child limb's angle adds to its parent's:
    // 25 at the upper arm and 70 at the lower arm put the forearm about 95 degrees from hanging.
    return {kLimbFwd * fwd, kTurnRight * twist, kLimbOut * out * (left ? 1.0f : -1.0f)};
}
// Upright bone: lean forward, turn right, lean right.
Vector3 upright(float lean, float turn = 0, float side = 0) {
    return {kLeanFwd * lean, kTurnRight * turn, -kLimbOut * side};
}

// The palettes below fill this by position, so reordering the colours here recolours both soldiers
// without a compile error.
struct Palette {
    Color uniform, vest, helmet, skin, boots, gun;
};
const Palette kEnemy{{0.38f, 0.40f, 0.25f, 1}, {0.22f, 0.24f, 0.16f, 1}, {0.30f, 0.33f, 0.20f, 1},
                     {0.80f, 0.62f, 0.50f, 1}, {0.10f, 0.09f, 0.08f, 1}, {0.16f, 0.16f, 0.17f, 1}};
const Palette kAlly{{0.26f, 0.32f, 0.42f, 1}, {0.14f, 0.18f, 0.26f, 1}, {0.20f, 0.25f, 0.33f, 1},
                    {0.72f, 0.55f, 0.44f, 1}, {0.08f, 0.08f, 0.09f, 1}, {0.16f, 0.16f, 0.17f, 1}};

// Paths start below the root and leave out its name, which lets differently named soldiers share
// the same clips. Each segment must equal an object name given in soldier(), arm(), leg(), rifle()
// or muzzlePoint(); renaming or reparenting a bone means changing its path and those of its
// descendants.
const char* kHips = "Hips";
const char* kSpine = "Hips/Spine";
const char* kChest = "Hips/Spine/Chest";
const char* kNeck = "Hips/Spine/Chest/Neck";
const char* kHead = "Hips/Spine/Chest/Neck/Head";
const char* kLUA = "Hips/Spine/Chest/LeftUpperArm";
const char* kLLA = "Hips/Spine/Chest/LeftUpperArm/LeftLowerArm";
const char* kLH = "Hips/Spine/Chest/LeftUpperArm/LeftLowerArm/LeftHand";
const char* kRUA = "Hips/Spine/Chest/RightUpperArm";
const char* kRLA = "Hips/Spine/Chest/RightUpperArm/RightLowerArm";
const char* kRH = "Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand";
const char* kRifle = "Hips/Spine/Chest/Rifle";
const char* kMag = "Hips/Spine/Chest/Rifle/Magazine";
const char* kFlash = "Hips/Spine/Chest/Rifle/Muzzle/Flash";
const char* kLUL = "Hips/LeftUpperLeg";
const char* kLLL = "Hips/LeftUpperLeg/LeftLowerLeg";
const char* kLF = "Hips/LeftUpperLeg/LeftLowerLeg/LeftFoot";
const char* kRUL = "Hips/RightUpperLeg";
const char* kRLL = "Hips/RightUpperLeg/RightLowerLeg";
const char* kRF = "Hips/RightUpperLeg/RightLowerLeg/RightFoot";

const float kHipsY = 0.95f;

// A bone: an unscaled object with a shape child, a collider the size of the shape and, for the
// ragdoll, a kinematic body.
Obj bone(const std::string& name, Vector3 at, const std::string& shape, Vector3 center, Vector3 size, Color c,
         float mass) {
    Obj o(name);
    o.at(at);
    // The size goes on this separate mesh child, so the bone itself stays at scale 1 and the bones
    // below it are not stretched.
    o.add(part(name + "Mesh", shape, center, size, c));
    // A mass of 0 marks a bone that is only drawn and posed, such as the spine, neck, hands and
    // feet. It gets neither collider nor body, so ragdollBones must not name it.
    if (mass > 0) {
        J box = J::object();
        box["center"] = vec(center);
        // Capsule shapes are twice as tall as their scale says.
        Vector3 extent = shape == "Capsule" ? Vector3(size.x, size.y * 2, size.z) : size;
        // The collider belongs to the unscaled bone and so needs the full measurements. An upper
        // leg of size.y 0.22 gets a box 0.44 high, exactly the distance from hip to knee.
        box["size"] = vec(extent);
        o.comp("BoxCollider", box);
        J rb = J::object();
        rb["mass"] = num(mass);
        rb["isKinematic"] = true;
        // This id is how the ragdoll finds the body: ragdollBones builds the same "rb" plus name.
        o.comp("Rigidbody", rb, "rb" + name);
    }
    return o;
}

// The rifle hangs from the chest and not from a hand, so a clip has to place the arms and the
// rifle separately to make them meet.
Obj rifle(const Palette& p) {
    Obj r("Rifle");
    // The same position is the default of Body::riflePos, and the magazine's below that of
    // Body::magPos. Clips write both at every key, so a move made only here would be undone as
    // soon as a clip plays.
    r.at({0.1f, 0.02f, 0.3f});
    r.add(part("Body", "Box", {0, 0, 0}, {0.06f, 0.1f, 0.46f}, p.gun));
    // The cylinder's long side is y; the 90 degree turn about x lays it along the rifle's z axis.
    r.add(part("Barrel", "Cylinder", {0, 0.02f, 0.34f}, {0.03f, 0.12f, 0.03f}, p.gun, {90, 0, 0}));
    r.add(part("Stock", "Box", {0, -0.03f, -0.3f}, {0.05f, 0.12f, 0.16f}, p.gun));
    Obj mag("Magazine");
    mag.at({0, -0.1f, 0.08f});
    mag.add(part("MagazineMesh", "Box", {0, 0, 0}, {0.045f, 0.13f, 0.06f}, {0.1f, 0.1f, 0.1f, 1}));
    r.add(mag);
    r.add(muzzlePoint({0, 0.02f, 0.47f}));
    return r;
}

// Offsets are relative to the parent joint, and each shape is centred about halfway down to the
// next joint: the elbow is 0.28 below the shoulder and the upper arm's capsule is centred at 0.14.
// Changing a length means changing both.
Obj arm(bool left, const Palette& p) {
    std::string side = left ? "Left" : "Right";
    float x = left ? -0.25f : 0.25f;
    Obj upper = bone(side + "UpperArm", {x, 0.27f, 0}, "Capsule", {0, -0.14f, 0}, {0.11f, 0.15f, 0.11f},
                     p.uniform, 2.5f);
    Obj lower = bone(side + "LowerArm", {0, -0.28f, 0}, "Capsule", {0, -0.13f, 0}, {0.09f, 0.14f, 0.09f},
                     p.uniform, 2);
    Obj hand = bone(side + "Hand", {0, -0.27f, 0}, "Box", {0, -0.05f, 0}, {0.08f, 0.1f, 0.05f}, p.skin, 0);
    lower.add(hand);
    upper.add(lower);
    return upper;
}

// Works like arm(), with knee and ankle offsets of 0.44 and 0.42 that the hip heights in the clips
// depend on. The foot shape is pushed 0.05 towards +z so the toes reach further than the heel.
Obj leg(bool left, const Palette& p) {
    std::string side = left ? "Left" : "Right";
    float x = left ? -0.1f : 0.1f;
    Obj upper = bone(side + "UpperLeg", {x, -0.06f, 0}, "Capsule", {0, -0.22f, 0}, {0.15f, 0.22f, 0.15f},
                     p.uniform, 8);
    Obj lower = bone(side + "LowerLeg", {0, -0.44f, 0}, "Capsule", {0, -0.21f, 0}, {0.12f, 0.21f, 0.12f},
                     p.uniform, 4);
    Obj foot =
        bone(side + "Foot", {0, -0.42f, 0}, "Box", {0, -0.02f, 0.05f}, {0.11f, 0.07f, 0.24f}, p.boots, 0);
    lower.add(foot);
    upper.add(lower);
    return upper;
}

// Lists the body's joints only; the rifle, its magazine and the flash are animated by path but are
// not humanoid bones.
J boneMap() {
    const std::pair<const char*, const char*> map[] = {
        {"Hips", kHips},         {"Spine", kSpine},       {"Chest", kChest},       {"Neck", kNeck},
        {"Head", kHead},         {"LeftUpperArm", kLUA},  {"LeftLowerArm", kLLA},  {"LeftHand", kLH},
        {"RightUpperArm", kRUA}, {"RightLowerArm", kRLA}, {"RightHand", kRH},      {"LeftUpperLeg", kLUL},
        {"LeftLowerLeg", kLLL},  {"LeftFoot", kLF},       {"RightUpperLeg", kRUL}, {"RightLowerLeg", kRLL},
        {"RightFoot", kRF}};
    J list = J::array();
    for (auto& [b, path] : map)
        list.push_back(J{{"bone", b}, {"path", path}});
    return list;
}

// Joins the rigid bodies into a tree, with the hips as root and each parent listed before its
// children. The table must cover the same bones that get a mass in bone(). Bones without a body
// are skipped over, so the chest joins straight to the hips past the spine, and the head to the
// chest past the neck.
J ragdollBones() {
    struct B {
        const char* body;
        const char* parent;
        // Points along the bone, away from its joint: up for the trunk and head, down for the
        // limbs.
        Vector3 axis;
        float swing, twist;
    };
    const B table[] = {{"Hips", nullptr, {0, 1, 0}, 0, 0},
                       {"Chest", "Hips", {0, 1, 0}, 25, 15},
                       {"Head", "Chest", {0, 1, 0}, 35, 30},
                       {"LeftUpperArm", "Chest", {0, -1, 0}, 70, 30},
                       {"LeftLowerArm", "LeftUpperArm", {0, -1, 0}, 60, 10},
                       {"RightUpperArm", "Chest", {0, -1, 0}, 70, 30},
                       {"RightLowerArm", "RightUpperArm", {0, -1, 0}, 60, 10},
                       {"LeftUpperLeg", "Hips", {0, -1, 0}, 50, 15},
                       {"LeftLowerLeg", "LeftUpperLeg", {0, -1, 0}, 60, 5},
                       {"RightUpperLeg", "Hips", {0, -1, 0}, 50, 15},
                       {"RightLowerLeg", "RightUpperLeg", {0, -1, 0}, 60, 5}};
    J list = J::array();
    for (const B& b : table) {
        J e = J::object();
        e["body"] = std::string("rb") + b.body;
        // The null parent marks the root. Both branches are wrapped in J because the conditional
        // needs one common type.
        e["parent"] = b.parent ? J(std::string("rb") + b.parent) : J(nullptr);
        e["joint"] = "ConeTwist";
        e["axis"] = vec(b.axis);
        // One angle serves both swing limits, so the swing range is the same in both directions.
        e["swing1"] = num(b.swing);
        e["swing2"] = num(b.swing);
        e["twist"] = num(b.twist);
        list.push_back(std::move(e));
    }
    return list;
}

// The humanoid with `controller`; `name` is the root's name.
Obj soldier(const std::string& name, const Palette& p, const std::string& controller) {
    // The ids tie the components together: the ragdoll names its animator by the "animator" id
    // given here.
    Obj root(name);
    J anim = J::object();
    anim["controller"] = controller;
    anim["bones"] = boneMap();
    root.comp("Animator", anim, "animator");
    J rag = J::object();
    rag["bones"] = ragdollBones();
    rag["animator"] = "animator";
    root.comp("Ragdoll", rag);

    Obj hips = bone("Hips", {0, kHipsY, 0}, "Box", {0, 0, 0}, {0.34f, 0.18f, 0.22f}, p.uniform, 12);
    // Gear is slightly larger than the bone it covers, 0.36 wide over hips of 0.34, so it shows
    // outside the body. It is added as plain parts, without colliders.
    hips.add(part("Belt", "Box", {0, 0.07f, 0}, {0.36f, 0.05f, 0.24f}, p.vest));
    Obj spine = bone("Spine", {0, 0.1f, 0}, "Box", {0, 0.1f, 0}, {0.32f, 0.2f, 0.2f}, p.uniform, 0);
    Obj chest = bone("Chest", {0, 0.2f, 0}, "Box", {0, 0.15f, 0}, {0.4f, 0.32f, 0.24f}, p.uniform, 15);
    chest.add(part("Vest", "Box", {0, 0.13f, 0.005f}, {0.43f, 0.28f, 0.28f}, p.vest));
    chest.add(part("Pouches", "Box", {0, 0.04f, 0.14f}, {0.3f, 0.08f, 0.05f}, p.vest));
    Obj neck = bone("Neck", {0, 0.32f, 0}, "Box", {0, 0.04f, 0}, {0.1f, 0.08f, 0.1f}, p.skin, 0);
    Obj head = bone("Head", {0, 0.08f, 0}, "Sphere", {0, 0.12f, 0}, {0.21f, 0.25f, 0.23f}, p.skin, 5);
    head.add(part("Helmet", "Sphere", {0, 0.17f, -0.005f}, {0.27f, 0.19f, 0.29f}, p.helmet));
    head.add(part("Goggles", "Box", {0, 0.13f, 0.11f}, {0.16f, 0.04f, 0.03f}, {0.05f, 0.05f, 0.06f, 1}));
    // The tree is closed from the tips inwards, so each object already holds its own children when
    // it is added to its parent.
    neck.add(head);
    chest.add(neck);
    chest.add(arm(true, p));
    chest.add(arm(false, p));
    chest.add(rifle(p));
    spine.add(chest);
    hips.add(spine);
    hips.add(leg(true, p));
    hips.add(leg(false, p));
    root.add(hips);
    return root;
}

// ------------------------------------------------------------------------------------ clips

struct Body {
    Vector3 hips{0, kHipsY, 0};
    Vector3 hipsRot, spine, chest, neck, head;
    Vector3 lua, lla, lh, rua, rla, rh;
    Vector3 lul, lll, lf, rul, rll, rf;
    Vector3 riflePos{0.1f, 0.02f, 0.3f}, rifleRot;
    Vector3 magPos{0, -0.1f, 0.08f};
    float flash = 0;
    float ikLeft = 1, ikRight = 1;
};

// Holding the rifle at the ready, low.
Body ready() {
    Body b;
    b.rua = limb(25, 10, false);
    b.rla = limb(70, 0, false);
    b.lua = limb(50, -5, true, 10);
    b.lla = limb(55, 0, true);
    // The rotation that leans an upright bone forward dips the +z end of the rifle, so the muzzle
    // points 12 degrees down.
    b.rifleRot = {kLeanFwd * 12, 0, 0};
    return b;
}

// Shouldered, looking down the sights.
Body aiming() {
    Body b;
    b.rua = limb(75, 25, false);
    b.rla = limb(40, 0, false);
    b.lua = limb(80, -10, true, 20);
    b.lla = limb(25, 0, true);
    b.riflePos = {0.08f, 0.2f, 0.32f};
    // The chest turns 8 degrees left and the head 8 back to the right, so the face still looks
    // along the barrel.
    b.chest = upright(0, -8);
    b.head = upright(5, 8);
    return b;
}

// Writes the full set of paths for its mode whatever the pose, so clips of one kind drive the same
// values and nothing lingers from the clip before.
void toPose(const Body& b, Pose& p, bool upperOnly) {
    p.euler[kSpine] = b.spine;
    p.euler[kChest] = b.chest;
    p.euler[kNeck] = b.neck;
    p.euler[kHead] = b.head;
    p.euler[kLUA] = b.lua;
    p.euler[kLLA] = b.lla;
    p.euler[kLH] = b.lh;
    p.euler[kRUA] = b.rua;
    p.euler[kRLA] = b.rla;
    p.euler[kRH] = b.rh;
    p.position[kRifle] = b.riflePos;
    p.euler[kRifle] = b.rifleRot;
    p.position[kMag] = b.magPos;
    float f = b.flash;
    // Scales the flash with its strength: 1 gives 0.12 by 0.12 by 0.22, stretched along the
    // barrel, and 0 makes it vanish.
    p.scale[kFlash] = {f * 0.12f, f * 0.12f, f * 0.22f};
    // Upper-body clips stop here and leave hips, legs and foot IK to the base layer, so a soldier
    // can reload while walking.
    if (upperOnly) return;
    p.position[kHips] = b.hips;
    p.euler[kHips] = b.hipsRot;
    p.euler[kLUL] = b.lul;
    p.euler[kLLL] = b.lll;
    p.euler[kLF] = b.lf;
    p.euler[kRUL] = b.rul;
    p.euler[kRLL] = b.rll;
    p.euler[kRF] = b.rf;
    p.parameters["IK Left Foot"] = b.ikLeft;
    p.parameters["IK Right Foot"] = b.ikRight;
}

ClipRecipe full(float length, bool loop, int keys, std::function<Body(float)> f) {
    ClipRecipe s;
    s.length = length;
    s.loop = loop;
    s.keys = keys;
    // The lambda keeps its own copy of `f`, because the recipe is sampled after this function has
    // returned.
    s.pose = [f](float t, Pose& p) { toPose(f(t), p, false); };
    return s;
}
ClipRecipe upper(float length, bool loop, int keys, std::function<Body(float)> f) {
    ClipRecipe s = full(length, loop, keys, f);
    // Replaces the whole-body pose function set by full(); the other settings stay.
    s.pose = [f](float t, Pose& p) { toPose(f(t), p, true); };
    return s;
}

float smooth(float a, float b, float t) {
    // Eases from 0 at `a` to 1 at `b`, flat at both ends and held outside them. smooth(0.2, 0.6,
    // 0.3) clamps to 0.25 and gives 0.0625 * 2.5 = 0.156. `a` and `b` must differ, as their
    // distance is the divisor. Multiplying one ramp by 1 minus a later one makes a rise, hold and
    // fall, as the reload, throw and death clips do.
    t = std::clamp((t - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A step cycle: `fwd` swings the legs forward (negative: backward), `side` to the left.
Body gait(float phase, float stride, float lift, float lean, float bob, float fwd, float side, float crouch) {
    // The phase is in radians, 2 pi for a full cycle of two steps. The arms and rifle keep the
    // ready pose.
    Body b = ready();
    float s = std::sin(phase), c = std::cos(phase);
    // Doubling the phase gives the hips two dips per cycle, one for each step. A full crouch
    // lowers them from 0.95 to 0.60, which matches thighs 65 forward and knees bent 108: the
    // ankles stay about 0.04 above the ground. Change these three crouch numbers together.
    b.hips.y = kHipsY - crouch * 0.35f - bob * (0.5f + 0.5f * std::cos(2 * phase));
    b.hips.x = side * 0.03f * s;
    // The hips turn right as the left thigh swings forward, and the spine turns back by 3 of those
    // 4 degrees.
    b.hipsRot = upright(crouch * 10, 4 * s * fwd);
    b.spine = upright(lean + crouch * 12, -3 * s * fwd);
    // Thighs swing forward and back; the knee bends as the foot passes under the body.
    float swingL = stride * s, swingR = -stride * s;
    // The outward terms have opposite signs because limb() measures outward from each leg's own
    // side; the legs then scissor sideways just as they do forward and back.
    b.lul = limb(fwd * swingL + crouch * 65, -side * swingL * 0.7f, true);
    b.rul = limb(fwd * swingR + crouch * 65, side * swingR * 0.7f, false);
    float kneeL = lift * std::max(0.0f, -c) + 8 + crouch * 100;
    float kneeR = lift * std::max(0.0f, c) + 8 + crouch * 100;
    b.lll = limb(-kneeL);
    b.rll = limb(-kneeR);
    b.lf = limb(kneeL * 0.3f - fwd * swingL * 0.2f + crouch * 10);
    b.rf = limb(kneeR * 0.3f - fwd * swingR * 0.2f + crouch * 10);
    // A foot is planted (IK on) while it is down and behind its swing.
    b.ikLeft = smooth(0.2f, 0.6f, -c);
    b.ikRight = smooth(0.2f, 0.6f, c);
    b.chest = upright(0, 3 * s * fwd);
    return b;
}

Body idle(float t) {
    Body b = ready();
    // Breathing takes 3 seconds, the length of the clip, so the loop closes. The head's 6 second
    // sine completes only half its wave in that time, but it too starts and ends at 0.
    float breathe = std::sin(2 * kPi * t / 3);
    b.chest = upright(1.5f * breathe);
    b.head = upright(-1.0f * breathe, 4 * std::sin(2 * kPi * t / 6));
    // The offset only ever lowers the hips, between 0.94 and 0.95, so the legs are not pulled
    // beyond their reach.
    b.hips.y = kHipsY - 0.005f * (1 + breathe);
    b.lll = limb(-6);
    b.rll = limb(-6);
    b.lul = limb(3, 4, true);
    b.rul = limb(3, 4, false);
    b.lf = limb(2);
    b.rf = limb(2);
    return b;
}

Body crouchIdle(float t) {
    // A gait with no stride, lift or bob leaves just the crouched stance, equal on both legs.
    Body b = gait(0, 0, 0, 0, 0, 1, 0, 1);
    b.chest = upright(1.5f * std::sin(2 * kPi * t / 3));
    // At phase 0 gait() holds only the right foot; standing still needs both planted.
    b.ikLeft = b.ikRight = 1;
    return b;
}

// From standing to crouched (and back, reversed).
Body cover(float k) {
    Body a = idle(0), b = crouchIdle(0);
    // `k` is 0 for standing and 1 for crouched. Arms, chest and head are taken from the crouch
    // unmixed, since they are the same in both poses at time 0. Halfway, the hips are at (0.945 +
    // 0.60) / 2 = 0.7725.
    Body o = b;
    auto mix = [k](Vector3 x, Vector3 y) { return x + (y - x) * k; };
    o.hips = mix(a.hips, b.hips);
    o.hipsRot = mix(a.hipsRot, b.hipsRot);
    o.spine = mix(a.spine, b.spine);
    o.lul = mix(a.lul, b.lul);
    o.rul = mix(a.rul, b.rul);
    o.lll = mix(a.lll, b.lll);
    o.rll = mix(a.rll, b.rll);
    o.lf = mix(a.lf, b.lf);
    o.rf = mix(a.rf, b.rf);
    return o;
}

Body peek(float k, bool shoot, float t) {
    Body b = crouchIdle(0);
    Body aim = aiming();
    // Shifts and raises the crouched body as `k` goes from 0 to 1, the hips from 0.60 to 0.72. The
    // head tilts against the spine by 15 of its 25 degrees, which keeps the face nearer upright.
    float lean = smooth(0, 1, k);
    b.spine = upright(10, 0, -25 * lean);
    b.hips.x = -0.12f * lean;
    b.hips.y += 0.12f * lean;
    b.head = upright(0, 0, 15 * lean);
    if (shoot) {
        b.rua = aim.rua, b.rla = aim.rla, b.lua = aim.lua, b.lla = aim.lla, b.riflePos = aim.riflePos;
        // One shot each 0.12 seconds: the kick starts at 1, fades to 0 by 0.06 and rests until the
        // next. The 0.6 second clip holds five shots, and its ten sampled intervals are 0.06 long,
        // the same as the fade; fewer keys could miss shots.
        float kick = std::max(0.0f, 1 - std::fmod(t, 0.12f) / 0.06f);
        b.riflePos.z -= 0.03f * kick;
        b.flash = kick;
    }
    return b;
}

Body death(float t, bool front) {
    Body b = idle(0);
    float k = smooth(0, 0.9f, t);
    // The knees buckle for a moment, fully from 0.4 to 0.5 seconds and straight again by 1.0,
    // while `k` carries the fall itself.
    float knees = smooth(0, 0.4f, t) * (1 - smooth(0.5f, 1.0f, t));
    float dir = front ? 1.0f : -1.0f;
    // The hips end at 0.14, lying height. Both ramps are over by 1.0 second, so the rest of the
    // 1.2 second clip holds still.
    b.hips.y = kHipsY - (kHipsY - 0.14f) * k - 0.1f * knees;
    b.hips.z = dir * 0.55f * k;
    b.hipsRot = upright(dir * 88 * k);
    b.lul = limb(40 * knees);
    b.rul = limb(30 * knees);
    b.lll = limb(-70 * knees);
    b.rll = limb(-60 * knees);
    b.rua = limb(front ? 150 * k : 40 * k, 30 * k, false);
    b.lua = limb(front ? 140 * k : 30 * k, 40 * k, true);
    b.rla = limb(10);
    b.lla = limb(10);
    b.head = upright(dir * -20 * k);
    b.riflePos = {0.3f * k + 0.1f, 0.02f - 0.15f * k, 0.3f};
    // Foot IK is off, or the feet would be held to the ground while the body falls.
    b.ikLeft = b.ikRight = 0;
    return b;
}

void soldierClips(Files& out, std::vector<std::pair<std::string, std::string>>& showcase) {
    // Stores the clip and records it for the showcase, which plays clips in the order they are
    // added here. The controller names clips by the same path without "assets/" and the extension,
    // so a rename here must be repeated in soldierController().
    auto add = [&](const std::string& name, const ClipRecipe& recipe) {
        out["assets/anim/Soldier/" + name + ".json"] = emit(makeClip(recipe));
        showcase.push_back({name, "anim/Soldier/" + name});
    };
    // Turns seconds into phase. The period must equal the clip's length, or the last key will not
    // meet the first and the loop will jump.
    auto cycle = [](float period, auto f) { return [=](float t) { return f(2 * kPi * t / period); }; };
    ClipRecipe walk =
        full(1.0f, true, 12, cycle(1.0f, [](float p) { return gait(p, 24, 35, 3, 0.03f, 1, 0, 0); }));
    // The steps fall where the sine is 1 and -1, at a quarter and three quarters of the cycle. For
    // the 0.66 second run that is 0.165 and 0.495.
    walk.events = {{0.25f, "Footstep"}, {0.75f, "Footstep"}};
    ClipRecipe run =
        full(0.66f, true, 12, cycle(0.66f, [](float p) { return gait(p, 42, 70, 12, 0.06f, 1, 0, 0); }));
    run.events = {{0.165f, "Footstep"}, {0.495f, "Footstep"}};
    ClipRecipe back =
        full(1.0f, true, 12, cycle(1.0f, [](float p) { return gait(p, 18, 30, -2, 0.03f, -1, 0, 0); }));
    back.events = walk.events;
    ClipRecipe left =
        full(1.0f, true, 12, cycle(1.0f, [](float p) { return gait(p, 18, 30, 2, 0.025f, 0.2f, 1, 0); }));
    ClipRecipe right =
        full(1.0f, true, 12, cycle(1.0f, [](float p) { return gait(p, 18, 30, 2, 0.025f, 0.2f, -1, 0); }));
    left.events = right.events = walk.events;
    ClipRecipe crouchWalk =
        full(1.2f, true, 12, cycle(1.2f, [](float p) { return gait(p, 16, 25, 0, 0.02f, 1, 0, 1); }));
    add("Idle", full(3.0f, true, 6, idle));
    add("Walk", walk);
    add("Run", run);
    add("WalkBack", back);
    add("StrafeLeft", left);
    add("StrafeRight", right);
    add("CrouchIdle", full(3.0f, true, 6, crouchIdle));
    add("CrouchWalk", crouchWalk);
    add("Aim", upper(2.0f, true, 4, [](float t) {
            Body b = aiming();
            b.chest = b.chest + upright(0.8f * std::sin(2 * kPi * t / 2));
            return b;
        }));
    add("Fire", upper(0.15f, false, 6, [](float t) {
            Body b = aiming();
            float kick = std::max(0.0f, 1 - std::fabs(t - 0.03f) / 0.08f);
            b.riflePos.z -= 0.04f * kick;
            b.chest = b.chest + upright(-3 * kick);
            // The flash peaks at 0.02 seconds, just before the recoil at 0.03, and is out by 0.07.
            // Both are back to 0 before the clip ends at 0.15, so the weapon finishes in the
            // aiming pose.
            b.flash = std::max(0.0f, 1 - std::fabs(t - 0.02f) / 0.05f);
            return b;
        }));
    ClipRecipe reload = upper(2.0f, false, 10, [](float t) {
        Body b = ready();
        // Two nested movements: the rifle stays lowered from 0.4 to 1.5 seconds, and within that
        // time the magazine and left hand go out and come back, sharing `swap` so they move
        // together. The events mark the start and end of that swap at 0.5 and 1.3; keep them
        // matched to the ramps.
        float down = smooth(0.1f, 0.4f, t) * (1 - smooth(1.5f, 1.9f, t));
        float swap = smooth(0.5f, 0.8f, t) * (1 - smooth(1.0f, 1.3f, t));
        b.rifleRot = {kLeanFwd * (12 + 20 * down), kTurnRight * -25 * down, 0};
        b.lua = limb(50 - 30 * swap, -5, true, 10);
        b.lla = limb(55 + 30 * swap);
        b.magPos = {0, -0.1f - 0.25f * swap, 0.08f - 0.1f * swap};
        b.head = upright(20 * down);
        return b;
    });
    reload.events = {{0.5f, "ReloadOut"}, {1.3f, "ReloadIn"}};
    add("Reload", reload);
    ClipRecipe throwing = upper(1.0f, false, 10, [](float t) {
        Body b = ready();
        // Between 0.5 and 0.65 seconds the wind-up fades exactly as the throw grows, so the left
        // arm swings from -40 to 120 degrees without a pause. The right arm stays in the ready
        // pose with the rifle.
        float back = smooth(0.1f, 0.45f, t) * (1 - smooth(0.5f, 0.65f, t));
        float fwd = smooth(0.5f, 0.65f, t) * (1 - smooth(0.8f, 1.0f, t));
        b.lua = limb(-40 * back + 120 * fwd, 20, true);
        b.lla = limb(90 * back + 20 * fwd);
        b.chest = upright(-10 * back + 15 * fwd, 20 * back - 15 * fwd);
        return b;
    });
    throwing.events = {{0.55f, "ThrowRelease"}};
    add("Throw", throwing);
    add("HitReaction", full(0.4f, false, 8, [](float t) {
            Body b = ready();
            // Half a sine wave: the jolt is 0 at both ends and strongest at 0.2 seconds.
            float k = std::sin(kPi * std::clamp(t / 0.4f, 0.0f, 1.0f));
            b.spine = upright(-12 * k);
            b.chest = upright(-10 * k);
            b.head = upright(-15 * k);
            b.hips.z = -0.05f * k;
            b.lll = limb(-10 * k - 6);
            b.rll = limb(-6);
            return b;
        }));
    add("DeathFront", full(1.2f, false, 12, [](float t) { return death(t, true); }));
    add("DeathBack", full(1.2f, false, 12, [](float t) { return death(t, false); }));
    add("CoverIn", full(0.5f, false, 6, [](float t) { return cover(smooth(0, 0.5f, t)); }));
    add("CoverOut", full(0.5f, false, 6, [](float t) { return cover(1 - smooth(0, 0.5f, t)); }));
    add("Peek", full(0.6f, false, 6, [](float t) { return peek(t / 0.6f, false, t); }));
    // Held at full lean, so only the repeated shots move, and the clip can loop.
    add("PeekShoot", full(0.6f, true, 10, [](float t) { return peek(1, true, t); }));
}

J state(const std::string& name, const std::string& clip, J transitions = J::array()) {
    J s{{"name", name}};
    // Empty parts are left out of the JSON; the upper layer's Empty state relies on this to have
    // no clip at all.
    if (!clip.empty()) s["clip"] = clip;
    if (!transitions.empty()) s["transitions"] = std::move(transitions);
    return s;
}

J soldierController() {
    auto P = [](const char* name, const char* type) { return J{{"name", name}, {"type", type}}; };
    J params =
        J::array({P("Speed", "Float"), P("Direction", "Float"), P("Crouch", "Bool"), P("Cover", "Bool"),
                  P("Peek", "Bool"), P("Aim", "Bool"), P("Fire", "Trigger"), P("Reload", "Trigger"),
                  P("Throw", "Trigger"), P("Hit", "Trigger"), P("Dead", "Bool"), P("DieBackward", "Bool"),
                  P("IK Left Foot", "Float"), P("IK Right Foot", "Float")});
    const std::string c = "anim/Soldier/";
    // Direction is the x axis and Speed the y axis of the blend: (0, 1) is Walk, (0, 2) is Run,
    // and a Speed of 1.5 lies halfway between them. Negative Speed walks backward.
    J loco{{"name", "Locomotion"}, {"blend", "2D"}, {"parameter", "Direction"}, {"parameterY", "Speed"}};
    auto child = [&](const char* clip, float x, float y) {
        return J{{"clip", c + clip}, {"position", J::array({x, y})}};
    };
    loco["children"] =
        J::array({child("Idle", 0, 0), child("Walk", 0, 1), child("Run", 0, 2), child("WalkBack", 0, -1),
                  child("StrafeLeft", -1, 0), child("StrafeRight", 1, 0)});
    loco["transitions"] = J::array({transition("Crouch", J::array({condition("Crouch", "If")}), 0.25f),
                                    transition("CoverIn", J::array({condition("Cover", "If")}), 0.15f),
                                    transition("Hit", J::array({condition("Hit", "If")}), 0.05f)});
    J crouch{{"name", "Crouch"}, {"blend", "1D"}, {"parameter", "Speed"}};
    crouch["children"] = J::array(
        {J{{"clip", c + "CrouchIdle"}, {"threshold", 0}}, J{{"clip", c + "CrouchWalk"}, {"threshold", 1}}});
    crouch["transitions"] =
        J::array({transition("Locomotion", J::array({condition("Crouch", "IfNot")}), 0.25f),
                  transition("CoverIn", J::array({condition("Cover", "If")}), 0.15f)});
    // Cover is a chain: CoverIn, Cover, then Peek and PeekShoot, and out through CoverOut.
    // Transitions with no conditions leave on exit time alone. When Peek is switched off during a
    // burst, PeekShoot first returns to Peek, which then goes on to Cover.
    J base = J::array(
        {loco, crouch,
         state("CoverIn", c + "CoverIn", J::array({transition("Cover", J::array(), 0.1f, 0.95f)})),
         state("Cover", c + "CrouchIdle",
               J::array({transition("CoverOut", J::array({condition("Cover", "IfNot")}), 0.1f),
                         transition("Peek", J::array({condition("Peek", "If")}), 0.15f)})),
         state("CoverOut", c + "CoverOut", J::array({transition("Locomotion", J::array(), 0.15f, 0.95f)})),
         state("Peek", c + "Peek",
               J::array({transition("Cover", J::array({condition("Peek", "IfNot")}), 0.2f),
                         transition("PeekShoot", J::array({condition("Fire", "If")}), 0.05f)})),
         state("PeekShoot", c + "PeekShoot",
               J::array({transition("Peek", J::array({condition("Peek", "IfNot")}), 0.1f),
                         transition("Peek", J::array(), 0.1f, 3)})),
         state("Hit", c + "HitReaction", J::array({transition("Locomotion", J::array(), 0.15f, 0.9f)})),
         state("DeathFront", c + "DeathFront"), state("DeathBack", c + "DeathBack")});
    auto dieTo = [&](const char* to, const char* backward) {
        J t = transition(to, J::array({condition("Dead", "If"), condition("DieBackward", backward)}), 0.1f);
        // Dead is a Bool that stays set, so without this the death state could keep re-entering
        // itself. DieBackward is tested with opposite modes, so just one of the two deaths can
        // match.
        t["canTransitionToSelf"] = false;
        return t;
    };
    J baseLayer{{"name", "Base"},
                {"ikPass", true},
                {"defaultState", "Locomotion"},
                {"states", base},
                {"anyStateTransitions", J::array({dieTo("DeathFront", "IfNot"), dieTo("DeathBack", "If")})}};
    J toEmptyOnDeath = transition("Empty", J::array({condition("Dead", "If")}), 0.1f);
    toEmptyOnDeath["canTransitionToSelf"] = false;
    // Shared by Empty and Aim and listed before their own Aim transitions. Reload and Throw do not
    // take these, so they play through unless death interrupts them.
    J fromAnyUpper = J::array({transition("Fire", J::array({condition("Fire", "If")}), 0.05f),
                               transition("Reload", J::array({condition("Reload", "If")}), 0.15f),
                               transition("Throw", J::array({condition("Throw", "If")}), 0.15f)});
    J emptyT = fromAnyUpper;
    // The Dead test keeps a dead soldier whose Aim is still set from bouncing between Aim and
    // Empty, since death sends this layer to Empty.
    emptyT.push_back(transition("Aim", J::array({condition("Aim", "If"), condition("Dead", "IfNot")}), 0.2f));
    J aimT = fromAnyUpper;
    aimT.push_back(transition("Empty", J::array({condition("Aim", "IfNot")}), 0.2f));
    J upperStates =
        J::array({state("Empty", "", emptyT), state("Aim", c + "Aim", aimT),
                  state("Fire", c + "Fire",
                        J::array({transition("Fire", J::array({condition("Fire", "If")}), 0.02f),
                                  transition("Aim", J::array(), 0.1f, 1)})),
                  state("Reload", c + "Reload", J::array({transition("Empty", J::array(), 0.2f, 0.95f)})),
                  state("Throw", c + "Throw", J::array({transition("Empty", J::array(), 0.2f, 0.95f)}))});
    // The mask starts at the spine, matching the paths toPose writes for upper-body clips; the
    // legs stay with the base layer.
    J upperLayer{{"name", "UpperBody"},        {"weight", 1},
                 {"mask", J::array({kSpine})}, {"defaultState", "Empty"},
                 {"states", upperStates},      {"anyStateTransitions", J::array({toEmptyOnDeath})}};
    J ctrl{{"type", "AnimatorController"}};
    ctrl["fields"] = J{{"parameters", params}, {"layers", J::array({baseLayer, upperLayer})}};
    return ctrl;
}

} // namespace

void soldiers(Files& out) {
    std::vector<std::pair<std::string, std::string>> clips;
    // Must run before the showcase controller is made, as it fills `clips`.
    soldierClips(out, clips);
    out["assets/anim/Soldier/Soldier.json"] = emit(soldierController());
    out["resources/Models/Soldier.json"] = emit(soldier("Soldier", kEnemy, "anim/Soldier/Soldier").j);
    out["resources/Models/SoldierAlly.json"] = emit(soldier("SoldierAlly", kAlly, "anim/Soldier/Soldier").j);
    out["assets/anim/Showcase/Soldier.json"] = emit(showcaseController(clips, 2));
    // Both soldiers use one showcase controller and stand 1.2 to either side of the centre. The
    // entries are appended to a shared list, so a second call would add them again, while the
    // files would simply be overwritten.
    showcases().push_back({"Models/Soldier", "anim/Showcase/Soldier", {-1.2f, 0, 0}, 1});
    showcases().push_back({"Models/SoldierAlly", "anim/Showcase/Soldier", {1.2f, 0, 0}, 1});
}

} // namespace modelgen
