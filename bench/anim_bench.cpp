// Animating soldiers: two layers (a 2D locomotion blend under an upper-body aim and fire layer)
// and foot IK, per frame, against a baseline that samples the same curves with the same weights
// and solves the same limbs directly, with no state machine, parameters or layers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "AllocCounter.h"
#include "engine/anim/AnimIK.h"
#include "engine/anim/Animator.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

// Plants the feet on flat ground by the clips' "IK Left Foot" / "IK Right Foot" curves.
class FootPlanter final : public Component, public AnimatorIKHandler {
public:
    // Runs as the animator's IK callback and ignores the argument. The two curve parameters are
    // looked up by name on the first call and read by id afterwards; m_left alone guards the
    // lookup, so both ids are always set together.
    void onAnimatorIK(int) override {
        Animator* a = getComponent<Animator>();
        if (m_left < 0) {
            m_left = a->parameterId("IK Left Foot");
            m_right = a->parameterId("IK Right Foot");
        }
        plant(*a, AvatarIKGoal::LeftFoot, HumanBone::LeftFoot, a->GetFloat(m_left));
        plant(*a, AvatarIKGoal::RightFoot, HumanBone::RightFoot, a->GetFloat(m_right));
    }

private:
    // Pins the foot to a fixed height below where the pose has put it: x and z come from the bone,
    // only y is replaced. A foot at (1.2, 0.15, 4) gets the goal (1.2, 0.03, 4). The rotation goal
    // is the character's own rotation, and the curve's value weighs both goals.
    static void plant(Animator& a, AvatarIKGoal goal, HumanBone bone, float weight) {
        Transform* foot = a.boneTransform(bone);
        // A rig without this bone keeps its goal and weights untouched.
        if (!foot) return;
        Vector3 p = foot->position();
        a.setIKPosition(goal, Vector3(p.x, 0.03f, p.z));
        a.setIKPositionWeight(goal, weight);
        a.setIKRotation(goal, a.transform().rotation());
        a.setIKRotationWeight(goal, weight);
    }
    // Parameter ids, negative until the first callback has looked them up.
    int m_left = -1, m_right = -1;
};
FIELDOPS_COMPONENT(FootPlanter);

// A world full of animated soldiers, stepped one frame at a time. The world owns the soldiers; the
// animator pointers are borrowed and hold only while it lives.
struct Crowd {
    std::unique_ptr<World> world;
    std::vector<Animator*> animators;
    int frame = 0;

    explicit Crowd(int n) {
        setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        world = std::make_unique<World>();
        world->makeCurrent();
        SceneObject* t = Resources::install(*world).loadTemplate("Models/Soldier");
        if (!t) std::abort();
        // Rows of ten, two units apart: soldier 23 stands at (6, 0, 4).
        for (int i = 0; i < n; ++i) {
            SceneObject& s =
                world->spawn(*t, Vector3(float(i % 10) * 2, 0, float(i / 10) * 2), Quaternion::identity());
            s.addComponent<FootPlanter>();
            Animator* a = s.getComponent<Animator>();
            // Speed takes seven values from 0.3 to 1.9 and Direction five from -0.6 to 0.6, so a
            // pair repeats only after 35 soldiers. Soldier 8 gets about 0.57 and 0.3.
            a->SetFloat("Speed", 0.3f + 1.6f * float(i % 7) / 6.0f);
            a->SetFloat("Direction", -0.6f + 1.2f * float(i % 5) / 4.0f);
            a->SetBool("Aim", true);
            animators.push_back(a);
        }
        // Thirty frames are longer than the 20-frame firing cycle, so every soldier has fired at
        // least once before the caller starts counting, and what is allocated on first use in
        // these frames stays out of the result.
        for (int i = 0; i < 30; ++i)
            step();
    }
    void step() {
        ++frame;
        // The trigger is set before the update of the same frame. Each soldier fires every 20
        // frames, offset by its index, so in a crowd of 100 exactly five fire on any frame.
        for (size_t i = 0; i < animators.size(); ++i) {
            // A burst now and then, staggered.
            if ((frame + int(i)) % 20 == 0) animators[i]->SetTrigger("Fire");
            animators[i]->update(1.0f / 60.0f);
        }
    }
};

void BM_Soldiers(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    // Read after the crowd is built and warmed up, so the difference below leaves out the setup.
    long long before = benchalloc::count.load();
    for (auto _ : state)
        crowd.step();
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(state.iterations());
    // The rate divides by the measured seconds and the inversion turns it into time per soldier
    // and frame. With 100 soldiers, 1000 iterations and 0.5 s: 0.1 / 0.5 = 0.2, inverted 5
    // microseconds.
    state.counters["us/character"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Soldiers)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

// The same sampling done by hand: the blend children and the aim clip at fixed weights, blended
// per transform, written, and both legs solved.
struct Direct {
    // One animated property of one transform, with a curve per component. step() reads the first
    // width entries of c unchecked, so the clip must supply each of them.
    struct Track {
        const SampledCurve* c[4];
        int width;
        Transform* target;
        int kind; // 0 position, 1 rotation, 2 scale
        // Offset of the first float in Soldier::acc, not an index of tracks.
        int slot;
    };
    // The clip and curve pointers are borrowed: addMotion's shared pointer ends with its call, so
    // the asset must stay loaded for as long as step() runs.
    struct Motion {
        const AnimationClip* clip;
        float weight;
        std::vector<Track> tracks;
    };
    struct Soldier {
        std::vector<Motion> motions;
        // Running sums of all animated components, packed without gaps and refilled every frame.
        std::vector<float> acc;
        std::vector<std::pair<Transform*, int>> outputs; // transform and kind, in slot order
        Transform* legs[2][3];
        Transform* root;
        float time = 0;
    };
    std::unique_ptr<World> world;
    std::vector<Soldier> soldiers;

    // Resolves every path, clip and bone up front, so that step() follows stored pointers and does
    // no lookups by name.
    explicit Direct(int n) {
        setDataDirectory(std::string(FIELDOPS_SOURCE_DIR) + "/data");
        world = std::make_unique<World>();
        world->makeCurrent();
        Resources& res = Resources::install(*world);
        SceneObject* t = res.loadTemplate("Models/Soldier");
        if (!t) std::abort();
        const char* base[] = {"Idle", "Walk", "Run", "StrafeLeft"};
        for (int i = 0; i < n; ++i) {
            SceneObject& s =
                world->spawn(*t, Vector3(float(i % 10) * 2, 0, float(i / 10) * 2), Quaternion::identity());
            Soldier sol;
            sol.root = &s.transform();
            // Shared by the soldier's four motions, so clips that animate the same property add
            // into the same floats.
            std::map<std::pair<Transform*, int>, int> slots;
            auto addMotion = [&](const std::string& name, float w) {
                std::vector<LoadError> errors;
                auto clip = std::static_pointer_cast<const AnimationClip>(
                    res.loadAsset("anim/Soldier/" + name, AssetTypes::of<AnimationClip>(), errors));
                Motion m{clip.get(), w, {}};
                std::map<std::pair<Transform*, int>, Track> tracks;
                for (size_t ci = 0; ci < clip->curves.size(); ++ci) {
                    const ClipCurve& c = clip->curves[ci];
                    // Parameter curves are left out, so the foot weights play no part here and
                    // step() solves the legs at full weight.
                    if (c.kind == ChannelKind::Parameter || c.path.empty()) continue;
                    Transform* tr = s.transform().find(c.path);
                    int kind = c.kind == ChannelKind::LocalPosition   ? 0
                               : c.kind == ChannelKind::LocalRotation ? 1
                                                                      : 2;
                    // Gathers component curves into one track: the four curves of a rotation
                    // arrive separately and land in c[0] to c[3].
                    Track& k = tracks[{tr, kind}];
                    k.target = tr;
                    k.kind = kind;
                    k.width = kind == 1 ? 4 : 3;
                    k.c[c.sub] = &clip->sampled(ci);
                }
                for (auto& [key, k] : tracks) {
                    auto it = slots.find(key);
                    if (it == slots.end()) {
                        // A new property starts at the current end of acc: a position first takes
                        // 0 to 2, a rotation after it 3 to 6. outputs grows in the same order,
                        // which step() relies on.
                        it = slots.emplace(key, int(sol.acc.size())).first;
                        sol.acc.resize(sol.acc.size() + size_t(k.width));
                        sol.outputs.push_back(key);
                    }
                    k.slot = it->second;
                    m.tracks.push_back(k);
                }
                sol.motions.push_back(std::move(m));
            };
            // Weights as a blend gives them between three children, and the aim clip over the top.
            addMotion(base[i % 4], 0.5f);
            // Soldier 5 blends Walk, Run and StrafeLeft at 0.5, 0.3 and 0.2, which sum to one. Aim
            // must stay the fourth motion, because step() knows it by index 3.
            addMotion(base[(i + 1) % 4], 0.3f);
            addMotion(base[(i + 2) % 4], 0.2f);
            addMotion("Aim", 1.0f);
            const HumanBone chain[2][3] = {
                {HumanBone::LeftUpperLeg, HumanBone::LeftLowerLeg, HumanBone::LeftFoot},
                {HumanBone::RightUpperLeg, HumanBone::RightLowerLeg, HumanBone::RightFoot}};
            Animator* a = s.getComponent<Animator>();
            for (int l = 0; l < 2; ++l)
                for (int b = 0; b < 3; ++b)
                    sol.legs[l][b] = a->boneTransform(chain[l][b]);
            a->setEnabled(false);
            soldiers.push_back(std::move(sol));
        }
    }

    void step() {
        for (Soldier& s : soldiers) {
            s.time += 1.0f / 60.0f;
            std::fill(s.acc.begin(), s.acc.end(), 0.0f);
            for (size_t mi = 0; mi < s.motions.size(); ++mi) {
                const Motion& m = s.motions[mi];
                // Wraps the soldier's ever-growing time into the clip, so each clip loops at its
                // own length.
                float t = std::fmod(s.time, m.clip->duration());
                bool upper = mi == 3;
                for (const Track& k : m.tracks) {
                    float* a = &s.acc[size_t(k.slot)];
                    if (upper) { // the top layer replaces what it animates
                        for (int c = 0; c < k.width; ++c)
                            a[c] = 0;
                    }
                    // Weighted sum per component: samples 0.2, 0.4 and 0.1 at weights 0.5, 0.3 and
                    // 0.2 give 0.24.
                    for (int c = 0; c < k.width; ++c)
                        a[c] += m.weight * k.c[c]->evaluate(t);
                }
            }
            // The offset is walked instead of stored, so the steps of 4 and 3 must match the
            // widths set in addMotion.
            size_t slot = 0;
            for (auto [tr, kind] : s.outputs) {
                const float* a = &s.acc[slot];
                if (kind == 1) {
                    // A weighted sum of unit quaternions is generally shorter than one, hence the
                    // normalizing.
                    tr->setLocalRotation(Quaternion::normalize(Quaternion(a[0], a[1], a[2], a[3])));
                    slot += 4;
                } else {
                    if (kind == 0)
                        tr->setLocalPosition(Vector3(a[0], a[1], a[2]));
                    else
                        tr->setLocalScale(Vector3(a[0], a[1], a[2]));
                    slot += 3;
                }
            }
            // Comes after the pose is written, since the target takes x and z from the foot's new
            // position.
            for (auto& leg : s.legs) {
                Vector3 p = leg[2]->position();
                solveTwoBone(*leg[0], *leg[1], *leg[2], Vector3(p.x, 0.03f, p.z), 1, s.root->rotation(), 1,
                             s.root->forward());
            }
        }
    }
};

// Reports the same counters as BM_Soldiers, so the two can be compared directly. No warm-up frames
// are needed for the sums: acc has its final size once the constructor is done.
void BM_DirectSampling(benchmark::State& state) {
    Direct direct(int(state.range(0)));
    long long before = benchalloc::count.load();
    for (auto _ : state)
        direct.step();
    state.counters["allocs/frame"] = double(benchalloc::count.load() - before) / double(state.iterations());
    state.counters["us/character"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectSampling)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
