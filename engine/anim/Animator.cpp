/*
 * Plays an AnimatorController on an object, writing the resulting pose to child transforms,
 * component fields and float parameters. Each update starts from the bind values, steps every
 * layer's state machine, accumulates weighted clip samples per slot and composes the layers in
 * order. The pose is then written out, followed by root motion, IK and last the clip events, each
 * stage relying on the one before. All playing state sits in a Runtime that is created on first
 * use and bound again when the controller changes, so public calls that need it go through ensure
 * first.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "engine/anim/AnimIK.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Time.h"
#include "engine/scene/World.h"

namespace engine {

FIELDOPS_COMPONENT(Animator);

namespace {

// Archives that read or write one float of a field (a float, a vector's or colour's part).
class FieldArchive : public Archive {
public:
    // `inner` is kept as a view, so the string behind it must outlive the archive.
    FieldArchive(bool write, int sub, float value, std::string_view inner = {})
        : m_write(write), m_sub(sub), m_value(value), m_inner(inner) {}
    // Writing into the object counts as reading for an archive, because the value flows from the
    // archive to the field.
    bool reading() const override { return m_write; }
    float value() const { return m_value; }
    bool matched() const { return m_matched; }

    void value(float& v) override { touch(v); }
    void value(double& v) override {
        float f = float(v);
        touch(f);
        v = f;
    }
    // A part the vector lacks gives null, which leaves matched() false.
    void value(Vector2& v) override { part(m_sub == 0 ? &v.x : m_sub == 1 ? &v.y : nullptr); }
    void value(Vector3& v) override {
        part(m_sub == 0 ? &v.x : m_sub == 1 ? &v.y : m_sub == 2 ? &v.z : nullptr);
    }
    void value(Vector4& v) override {
        part(m_sub == 0 ? &v.x : m_sub == 1 ? &v.y : m_sub == 2 ? &v.z : &v.w);
    }
    void value(Color& v) override { part(&v[m_sub]); }
    // The empty overloads leave matched() false, so binding can tell that a field of such a kind
    // can't be animated.
    void value(bool&) override {}
    void value(int&) override {}
    void value(std::string&) override {}
    void value(Quaternion&) override {}
    void value(AnimationCurve&) override {}
    void value(OpArg&) override {}
    void enumeration(int&, std::span<const EnumName>) override {}
    void reference(HandleId&, const RefInfo&) override {}
    void assetPath(std::string&, std::string_view) override {}
    size_t beginList(size_t) override { return 0; }
    void beginElement(size_t) override {}
    void endElement() override {}
    void endList() override {}
    void beginRecord() override {}
    // Walks into the record fields named by `inner`, one segment per level.
    bool beginField(std::string_view name) override {
        // At the end of `inner` the target has been entered, and any field nested deeper is
        // refused.
        if (m_pos >= m_inner.size() && !m_inner.empty()) return false;
        size_t end = m_inner.find('.', m_pos);
        std::string_view segment =
            m_inner.substr(m_pos, end == std::string_view::npos ? std::string_view::npos : end - m_pos);
        if (m_inner.empty() || segment != name) return false;
        // Saved for endField to step back to. With inner "color.tint", entering "color" moves
        // m_pos from 0 to 6, and entering "tint" moves it to 10, the end, which sets m_entered.
        m_stack[m_depth++ & 7] = m_pos;
        m_pos = end == std::string_view::npos ? m_inner.size() : end + 1;
        m_entered = end == std::string_view::npos;
        return true;
    }
    void endField() override {
        if (m_depth > 0) m_pos = m_stack[--m_depth & 7];
        m_entered = false;
    }
    void endRecord() override {}

private:
    // Without inner names the target is the visited field itself at depth 0; otherwise it is the
    // value inside the last named record field.
    bool atTarget() const { return m_inner.empty() ? m_depth == 0 : m_entered; }
    void touch(float& v) {
        if (!atTarget()) return;
        m_matched = true;
        if (m_write)
            v = m_value;
        else
            m_value = v;
    }
    void part(float* p) {
        if (p) touch(*p);
    }
    bool m_write;
    int m_sub;
    float m_value;
    std::string_view m_inner;
    size_t m_pos = 0;
    size_t m_stack[8] = {};
    int m_depth = 0;
    bool m_entered = false;
    bool m_matched = false;
};

// `norm` counts plays of the state and isn't wrapped: 2.25 is a quarter into the third loop. The
// span from prevNorm to norm is what the last step covered, and exit times, root motion and events
// are all judged on it. `fresh` makes that span include its start.
struct PlayState {
    int state = -1;
    float norm = 0, prevNorm = 0;
    bool fresh = true;
    float childWeights[kMaxBlendChildren] = {};
};

// Starts with an empty span, so the first sample moves nothing. The child weights become zero and
// need updateWeights before a blend state is sampled.
void initPlay(PlayState& p, int state, float norm) {
    p = PlayState{};
    p.state = state;
    p.norm = p.prevNorm = norm;
    p.fresh = true;
}

// `next` has meaning only while inTransition is set. `elapsed` and `duration` are in seconds, as
// scaled by the animator's speed.
struct LayerRt {
    PlayState cur, next;
    bool inTransition = false;
    float elapsed = 0, duration = 0;
    float weight = 1;
};

// `type` tells which of the values counts; a trigger uses `b`.
struct Param {
    AnimatorParameterType type = AnimatorParameterType::Float;
    float f = 0;
    int i = 0;
    bool b = false;
};

// Handles instead of pointers, because the object or component may be gone by the time the pose is
// written. A channel that couldn't be bound keeps an empty object handle and is skipped then.
struct Target {
    HandleId object;
    HandleId component;
    const FieldInfo* field = nullptr;
};

struct Goal {
    Vector3 position;
    Quaternion rotation;
    float positionWeight = 0, rotationWeight = 0;
    // Unset parts read as the end bone's animated placement, found only when asked for.
    bool positionSet = false, rotationSet = false;
};

struct PendingEvent {
    const ClipEvent* event;
};

bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The cast relies on the lookup being limited to handles of the component kind. Callers check the
// result for null.
Component* componentOf(HandleId id) {
    return static_cast<Component*>(detail::lookupHandle(id, HandleKind::Component));
}
SceneObject* objectOf(HandleId id) {
    return static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object));
}

// At norm 2.25 a looping clip of 2 s is sampled at 0.5 s, and one that doesn't loop stays at 2 s.
float clipTime(const AnimationClip& clip, float norm) {
    float d = clip.duration();
    if (clip.loop) return mathf::repeat(norm, 1.0f) * d;
    return mathf::clamp01(norm) * d;
}

// The result isn't normalised, since compose normalises the weighted sum of all samples.
Quaternion sampleRotation(const RotationBinding& r, float t) {
    return Quaternion(r.curves[0]->evaluate(t), r.curves[1]->evaluate(t), r.curves[2]->evaluate(t),
                      r.curves[3]->evaluate(t));
}

// Gradient-band weights of 2D children (every child exact at its own position).
void blendWeights2D(const AnimatorState& st, Vector2 p, float* w) {
    size_t n = st.children.size();
    float sum = 0;
    // A child's weight falls from 1 at its own position to 0 at each other child's, and the
    // smallest of these counts. With children at (0,0) and (1,0), the point (0.25,0) gives 1 -
    // 0.25 = 0.75 and 1 - 0.75 = 0.25.
    for (size_t i = 0; i < n; ++i) {
        Vector2 pi = st.children[i].position;
        float wi = 1;
        for (size_t j = 0; j < n && wi > 0; ++j) {
            if (j == i) continue;
            Vector2 d = st.children[j].position - pi;
            float len2 = Vector2::dot(d, d);
            // Two children at the same position have no direction between them, and going on would
            // divide by zero.
            if (len2 <= 0) continue;
            wi = std::min(wi, 1.0f - Vector2::dot(p - pi, d) / len2);
        }
        w[i] = std::max(wi, 0.0f);
        sum += w[i];
    }
    if (sum > 0) {
        for (size_t i = 0; i < n; ++i)
            w[i] /= sum;
        return;
    }
    // No child has any weight, so the nearest one is played alone rather than dividing by a zero
    // sum.
    size_t best = 0;
    float bestD = kInfinity;
    for (size_t i = 0; i < n; ++i) {
        Vector2 d = p - st.children[i].position;
        float d2 = Vector2::dot(d, d);
        if (d2 < bestD) bestD = d2, best = i;
        w[i] = 0;
    }
    w[best] = 1;
}

// Expects at least one child, with thresholds in ascending order. For thresholds 0, 2 and 6, a
// value of 3 gives t = 0.25 and so weights 0, 0.75 and 0.25.
void blendWeights1D(const AnimatorState& st, float p, float* w) {
    size_t n = st.children.size();
    for (size_t i = 0; i < n; ++i)
        w[i] = 0;
    // Written as a negation so that NaN also ends up at the first child.
    if (!(p > st.children.front().threshold)) {
        w[0] = 1;
        return;
    }
    if (!(p < st.children.back().threshold)) {
        w[n - 1] = 1;
        return;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        float a = st.children[i].threshold, b = st.children[i + 1].threshold;
        // p is above the first threshold, so the first pair to match has a < p. That keeps b - a
        // above zero even where thresholds repeat.
        if (p >= a && p <= b) {
            float t = (p - a) / (b - a);
            w[i] = 1 - t;
            w[i + 1] = t;
            return;
        }
    }
}

// Rows are indexed by the goal's integer value, and solveIK counts on the two legs coming first.
constexpr HumanBone kLimbBones[kIKGoalCount][3] = {
    {HumanBone::LeftUpperLeg, HumanBone::LeftLowerLeg, HumanBone::LeftFoot},
    {HumanBone::RightUpperLeg, HumanBone::RightLowerLeg, HumanBone::RightFoot},
    {HumanBone::LeftUpperArm, HumanBone::LeftLowerArm, HumanBone::LeftHand},
    {HumanBone::RightUpperArm, HumanBone::RightLowerArm, HumanBone::RightHand},
};

} // namespace

// Everything that belongs to one animator's playback. `params`, `layers` and `targets` run
// parallel to the controller's own lists, so they are valid only for the controller in `ctrl` and
// are rebuilt together.
struct Animator::Runtime {
    const AnimatorController* ctrl = nullptr;
    bool bound = false;
    std::vector<Param> params;
    std::vector<LayerRt> layers;
    // One float per slot: values found at binding, the pose being built, and the current layer's
    // weighted sum with its total weight.
    std::vector<float> bind, pose, acc, wsum;
    std::vector<Target> targets; // per channel
    HandleId boneObjects[kHumanBoneCount] = {};
    Vector3 headLookAxis = Vector3::forward();
    Goal goals[kIKGoalCount];
    Vector3 lookPosition;
    float lookWeight = 0, lookBody = 0, lookHead = 1, lookEyes = 0, lookClamp = 0.5f;
    Vector3 deltaPosition;
    Quaternion deltaRotation = Quaternion::identity();
    std::vector<HandleId> ikHandlers, moveHandlers;
    // No real count equals this, so the first findHandlers does scan.
    size_t componentsSeen = size_t(-1);
    std::vector<const ClipEvent*> events;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> warned;
    // Local rotations of bones as they were before IK turned them; put back before the next pose,
    // so IK never accumulates on bones no clip animates.
    Quaternion preIK[kHumanBoneCount];
    bool touched[kHumanBoneCount] = {};

    // The first save holds until restoreBones. A second one would store a rotation that IK has
    // already turned.
    void saveBone(HumanBone b) {
        if (touched[int(b)]) return;
        if (Transform* t = bone(b)) {
            preIK[int(b)] = t->localRotation();
            touched[int(b)] = true;
        }
    }
    void restoreBones() {
        for (int b = 0; b < kHumanBoneCount; ++b)
            if (touched[b]) {
                touched[b] = false;
                if (Transform* t = bone(HumanBone(b))) t->setLocalRotation(preIK[b]);
            }
    }

    // `key` decides what counts as the same warning. The set survives a rebind, so old warnings
    // don't return, and once it holds more than 256 keys nothing further is logged.
    void warnOnce(const Animator& a, std::string_view key, std::string_view text) {
        if (warned.size() > 256 || warned.count(key)) return;
        warned.emplace(key);
        Log::warning(text, a.object().path());
    }

    // Binds on the first call and whenever the controller is a different one. False means there is
    // no controller, and callers must then leave `ctrl` and the lists alone.
    bool ensure(Animator& a) {
        const AnimatorController* c = a.controller.get();
        if (bound && ctrl == c) return c != nullptr;
        bindTo(a, c);
        return c != nullptr;
    }

    // Puts parameters back to their defaults and layers in their default states, and takes the
    // objects' present values as the bind pose.
    void bindTo(Animator& a, const AnimatorController* c) {
        bound = true;
        ctrl = c;
        params.clear();
        layers.clear();
        targets.clear();
        events.clear();
        events.reserve(16);
        deltaPosition = Vector3();
        deltaRotation = Quaternion::identity();
        // Must come before resolveBones, which replaces the handles needed to find the turned
        // bones, and before the bind values are read, or IK rotations would become part of them.
        restoreBones();
        resolveBones(a);
        // Bones are resolved by now, so boneTransform works without a controller too.
        if (!c) return;
        for (const auto& def : c->parameters) {
            Param p;
            p.type = def.type;
            p.f = def.defaultValue;
            // All forms of the default are filled in whatever the type: 2.6 is stored as 2.6, 3
            // and true.
            p.i = int(std::lround(def.defaultValue));
            p.b = def.defaultValue != 0;
            params.push_back(p);
        }
        layers.resize(c->layers.size());
        for (size_t l = 0; l < layers.size(); ++l) {
            initPlay(layers[l].cur, c->layers[l].defaultIndex, 0);
            // The base layer plays at full weight whatever the controller's data says.
            layers[l].weight = l == 0 ? 1.0f : c->layers[l].weight;
        }
        size_t n = size_t(c->slotCount);
        bind.assign(n, 0);
        pose.assign(n, 0);
        acc.assign(n, 0);
        wsum.assign(n, 0);
        targets.resize(c->channels.size());
        Transform& root = a.transform();
        for (size_t i = 0; i < c->channels.size(); ++i) {
            const AnimChannel& ch = c->channels[i];
            Target& t = targets[i];
            float* b = &bind[size_t(ch.slot)];
            // These have no object to look up; update fills their slots from the current
            // parameters each frame.
            if (ch.kind == ChannelKind::Parameter) continue;
            Transform* tr = ch.path.empty() ? &root : root.find(ch.path);
            if (!tr) {
                warnOnce(a, ch.path, "the animated object has no child \"" + ch.path + "\"");
                continue;
            }
            t.object = tr->object().handle();
            switch (ch.kind) {
            case ChannelKind::LocalPosition:
            case ChannelKind::LocalScale: {
                Vector3 v = ch.kind == ChannelKind::LocalPosition ? tr->localPosition() : tr->localScale();
                b[0] = v.x, b[1] = v.y, b[2] = v.z;
                break;
            }
            case ChannelKind::LocalRotation: {
                Quaternion q = tr->localRotation();
                b[0] = q.x, b[1] = q.y, b[2] = q.z, b[3] = q.w;
                break;
            }
            case ChannelKind::Field: {
                // The first component of that type is the one animated.
                for (auto& comp : tr->object().components())
                    if (comp->type().name() == ch.component) {
                        t.component = comp->handle();
                        t.field = comp->type().findField(ch.field);
                        break;
                    }
                if (!t.field) {
                    warnOnce(a, ch.path + ch.component,
                             "no " + ch.component + " on \"" + ch.path + "\" to animate");
                    // Clearing the object makes write skip the channel.
                    t.object = {};
                    break;
                }
                // One visit does two jobs: it shows whether the field has a float at that place
                // and fetches its bind value.
                FieldArchive peek(false, ch.sub, 0, ch.inner);
                t.field->visit(*componentOf(t.component), peek);
                if (!peek.matched()) {
                    warnOnce(a, ch.path + ch.component + ch.field,
                             ch.component + "." + ch.field + " is not a float, vector or colour field");
                    t.object = {};
                    t.field = nullptr;
                    break;
                }
                b[0] = peek.value();
                break;
            }
            case ChannelKind::Parameter:
                break;
            }
        }
    }

    // Bones are found by path below the animated object. If a bone is mapped more than once, the
    // last path that exists wins.
    void resolveBones(Animator& a) {
        for (auto& b : boneObjects)
            b = {};
        Transform& root = a.transform();
        for (const HumanBoneMapping& m : a.bones) {
            if (int(m.bone) < 0 || int(m.bone) >= kHumanBoneCount) continue;
            Transform* t = m.path.empty() ? &root : root.find(m.path);
            if (t)
                boneObjects[int(m.bone)] = t->object().handle();
            else
                warnOnce(a, m.path,
                         "bone " + std::string(toString(m.bone)) + ": no child \"" + m.path + "\"");
        }
        headLookAxis = Vector3::forward();
        // The direction in the head's own space that matches the object's forward at binding.
        // lookAt can then aim heads whose local axes point anywhere, provided the character faces
        // forward when bound.
        if (Transform* head = bone(HumanBone::Head))
            headLookAxis = Quaternion::inverse(head->rotation()) * root.forward();
    }

    // Null for a bone that isn't mapped or whose object is gone.
    Transform* bone(HumanBone b) const {
        SceneObject* o = objectOf(boneObjects[int(b)]);
        return o ? &o->transform() : nullptr;
    }

    // Scans again when the number of components differs from the last scan; otherwise the stored
    // handles are reused.
    void findHandlers(Animator& a) {
        const auto& comps = a.object().components();
        if (comps.size() == componentsSeen) return;
        componentsSeen = comps.size();
        ikHandlers.clear();
        moveHandlers.clear();
        for (auto& c : comps) {
            if (dynamic_cast<AnimatorIKHandler*>(c.get())) ikHandlers.push_back(c->handle());
            if (dynamic_cast<AnimatorMoveHandler*>(c.get())) moveHandlers.push_back(c->handle());
        }
    }

    // ------------------------------------------------------------ state machine

    float stateLength(const AnimatorState& st, const PlayState& p) const {
        // A blend's length is the weighted sum of its children's lengths, each divided by the size
        // of its speed. Clips of 1 s and 2 s at weights 0.75 and 0.25 give 1.25 s. All children
        // share one `norm`, which keeps their cycles in step.
        if (st.motion >= 0) return ctrl->motions[size_t(st.motion)].clip->duration();
        float len = 0;
        for (size_t i = 0; i < st.children.size(); ++i) {
            const BlendChild& c = st.children[i];
            if (c.motion < 0 || p.childWeights[i] <= 0) continue;
            // The floor keeps a child with zero speed from dividing by zero.
            float s = std::fabs(c.speed) > 1e-6f ? std::fabs(c.speed) : 1e-6f;
            len += p.childWeights[i] * ctrl->motions[size_t(c.motion)].clip->duration() / s;
        }
        return len;
    }

    // In a blend, the first child with a motion decides for the whole state.
    bool stateLoops(const AnimatorState& st) const {
        if (st.motion >= 0) return ctrl->motions[size_t(st.motion)].clip->loop;
        for (const BlendChild& c : st.children)
            if (c.motion >= 0) return ctrl->motions[size_t(c.motion)].clip->loop;
        return false;
    }

    // Weights follow the parameters, so they are worked out again on every advance.
    void updateWeights(const AnimatorState& st, PlayState& p) {
        if (st.children.empty()) return;
        if (st.blend == BlendType::Blend1D)
            blendWeights1D(st, params[size_t(st.parameterIndex)].f, p.childWeights);
        else
            blendWeights2D(st,
                           Vector2(params[size_t(st.parameterIndex)].f, params[size_t(st.parameterYIndex)].f),
                           p.childWeights);
    }

    void advance(const AnimatorLayer& layer, PlayState& p, float dt) {
        const AnimatorState& st = layer.states[size_t(p.state)];
        // Has to come before stateLength, which reads the child weights.
        updateWeights(st, p);
        float len = stateLength(st, p);
        float rate = st.speed;
        if (st.speedParameterIndex >= 0) rate *= params[size_t(st.speedParameterIndex)].f;
        p.prevNorm = p.norm;
        // 0.1 s in a state of 2 s adds 0.05. Without a usable length, `norm` counts seconds
        // instead, so time still passes.
        if (len > 1e-6f)
            p.norm += dt * rate / len;
        else
            p.norm += dt * rate;
    }

    // All conditions must hold, and an empty list does.
    bool conditionsHold(const AnimatorTransition& tr) const {
        for (const AnimatorCondition& c : tr.conditions) {
            const Param& p = params[size_t(c.parameterIndex)];
            float v = p.type == AnimatorParameterType::Float ? p.f : float(p.i);
            bool ok = true;
            switch (c.mode) {
            case ConditionMode::If:
                ok = p.b;
                break;
            case ConditionMode::IfNot:
                ok = !p.b;
                break;
            case ConditionMode::Greater:
                ok = v > c.threshold;
                break;
            case ConditionMode::Less:
                ok = v < c.threshold;
                break;
            case ConditionMode::Equals:
                // The threshold is rounded, so 1.6 compares as 2.
                ok = p.i == int(std::lround(c.threshold));
                break;
            case ConditionMode::NotEqual:
                ok = p.i != int(std::lround(c.threshold));
                break;
            }
            if (!ok) return false;
        }
        return true;
    }

    bool exitReached(const AnimatorLayer& layer, const PlayState& p, float exitTime) const {
        // An exit time of 1 or more counts whole plays: 2.5 is reached halfway through the third
        // one. A state that doesn't loop passes each point once, so a plain comparison does there
        // too.
        if (exitTime >= 1 || !stateLoops(layer.states[size_t(p.state)])) return p.norm >= exitTime;
        // Once per loop, when the fraction passes the exit time.
        float k = std::floor(p.norm);
        // The latest moment at or before norm with this fraction must lie in the span just
        // covered. For exit time 0.75 and a step from 1.7 to 2.1, 2.75 lies ahead, so 1.75 is
        // tested and holds.
        float at = k + exitTime;
        if (at > p.norm) at -= 1;
        // The test against 0 rejects the moment before the first loop, such as -0.25. The start of
        // the span counts only on a fresh play, or a moment on the boundary would be seen twice.
        return at >= 0 && (p.fresh ? at >= p.prevNorm : at > p.prevNorm) && at <= p.norm;
    }

    // Refuses a negative destination, so callers can index the layer's states with toIndex after a
    // pass.
    bool passes(const AnimatorLayer& layer, const AnimatorTransition& tr, const PlayState& source) const {
        if (tr.toIndex < 0) return false;
        if (tr.hasExitTime && !exitReached(layer, source, tr.exitTime)) return false;
        return conditionsHold(tr);
    }

    // Called only for the transition that is taken, so a trigger stays set until some transition
    // uses it. Parameters are shared by all layers and layers step in order, so a lower layer can
    // use it up first.
    void consumeTriggers(const AnimatorTransition& tr) {
        for (const AnimatorCondition& c : tr.conditions) {
            Param& p = params[size_t(c.parameterIndex)];
            if (p.type == AnimatorParameterType::Trigger) p.b = false;
        }
    }

    // Either cuts straight to the state or begins a blend from `cur` to `next`; `offset` is the
    // normalised time the destination starts at.
    void startTransition(LayerRt& lr, int to, float duration, float offset) {
        // Must happen before `next` is overwritten.
        if (lr.inTransition) lr.cur = lr.next; // an interruption continues from the destination
        if (duration <= 0) {
            initPlay(lr.cur, to, offset);
            lr.inTransition = false;
            return;
        }
        initPlay(lr.next, to, offset);
        lr.inTransition = true;
        lr.elapsed = 0;
        lr.duration = duration;
    }

    // Moves the layer's plays forward, finishes a blend that has run its time and then takes at
    // most one new transition.
    void stepLayer(size_t l, float dt) {
        const AnimatorLayer& layer = ctrl->layers[l];
        LayerRt& lr = layers[l];
        advance(layer, lr.cur, dt);
        if (lr.inTransition) {
            advance(layer, lr.next, dt);
            lr.elapsed += dt;
            if (lr.elapsed >= lr.duration) {
                lr.cur = lr.next;
                lr.inTransition = false;
            }
        }
        // During a blend the destination counts as the current state, so its time and index are
        // what transitions from any state are judged on.
        const PlayState& active = lr.inTransition ? lr.next : lr.cur;
        for (const AnimatorTransition& tr : layer.anyStateTransitions) {
            if (!tr.canTransitionToSelf && tr.toIndex == active.state) continue;
            if (!passes(layer, tr, active)) continue;
            consumeTriggers(tr);
            startTransition(lr, tr.toIndex, tr.duration, tr.offset);
            // Starting the play cleared its child weights, and it is sampled in this same frame
            // before any advance would set them.
            updateWeights(layer.states[size_t(tr.toIndex)], lr.inTransition ? lr.next : lr.cur);
            return;
        }
        // A state's own transitions wait until the blend is over. Those from any state were tried
        // above and may interrupt it.
        if (lr.inTransition) return;
        for (const AnimatorTransition& tr : layer.states[size_t(lr.cur.state)].transitions) {
            if (!passes(layer, tr, lr.cur)) continue;
            consumeTriggers(tr);
            startTransition(lr, tr.toIndex, tr.duration, tr.offset);
            updateWeights(layer.states[size_t(tr.toIndex)], lr.inTransition ? lr.next : lr.cur);
            return;
        }
    }

    // ------------------------------------------------------------ sampling

    void sampleMotion(const AnimatorLayer& layer, const AnimMotion& m, float w, float t) {
        // Per-slot flags of what this layer animates; curves on other slots are ignored.
        const uint8_t* in = layer.slots.data();
        float* a = acc.data();
        float* ws = wsum.data();
        for (const CurveBinding& c : m.curves) {
            if (!in[c.slot]) continue;
            // Value and weight are summed apart so that compose can tell how much of a slot was
            // animated and fill the remainder from the pose below.
            a[c.slot] += w * c.curve->evaluate(t);
            ws[c.slot] += w;
        }
        const float* base = pose.data();
        for (const RotationBinding& r : m.rotations) {
            uint32_t s = r.slot;
            if (!in[s]) continue;
            Quaternion q = sampleRotation(r, t);
            Quaternion ref(base[s], base[s + 1], base[s + 2], base[s + 3]);
            // q and -q are the same rotation. Turning each sample to the side of the pose below
            // keeps blended clips from cancelling out, and the weight summed below stays positive
            // for the same reason.
            float sw = Quaternion::dot(q, ref) < 0 ? -w : w;
            a[s] += sw * q.x, a[s + 1] += sw * q.y, a[s + 2] += sw * q.z, a[s + 3] += sw * q.w;
            ws[s] += w;
        }
    }

    // Adds the movement this clip makes over the play's span, scaled by `w`. Position and rotation
    // are relative to the object, not to the world.
    void rootDelta(const AnimMotion& m, const PlayState& p, float w, Vector3& dp, Quaternion& dq) {
        const AnimationClip& clip = *m.clip;
        auto posAt = [&](float t) {
            Vector3 v;
            for (int k = 0; k < 3; ++k)
                if (m.rootPosition[k] >= 0) v[k] = clip.sampled(size_t(m.rootPosition[k])).evaluate(t);
            return v;
        };
        auto rotAt = [&](float t) {
            if (m.rootRotation[0] < 0) return Quaternion::identity();
            Quaternion q;
            for (int k = 0; k < 4; ++k)
                q[k] = clip.sampled(size_t(m.rootRotation[k])).evaluate(t);
            return q.normalized();
        };
        float d = clip.duration();
        float a = p.prevNorm, b = p.norm;
        Vector3 pos;
        Quaternion rot = Quaternion::identity();
        if (!clip.loop) {
            // Both ends are clamped, so a finished clip adds no further movement.
            float t0 = mathf::clamp01(a) * d, t1 = mathf::clamp01(b) * d;
            pos = posAt(t1) - posAt(t0);
            rot = Quaternion::inverse(rotAt(t0)) * rotAt(t1);
        } else {
            // Whole loops between the two times add the clip's full movement each.
            float ka = std::floor(a), kb = std::floor(b);
            // From 0.8 to 2.3 in a looping clip, t0 and t1 lie at 0.8 and 0.3 of its length and
            // two loop ends are crossed. The movement is then 0.8 to 1, one full loop, and 0 to
            // 0.3.
            float t0 = (a - ka) * d, t1 = (b - kb) * d;
            // The cap bounds the rotation loop below when one step covers many loops.
            int loops = int(std::min(kb - ka, 8.0f));
            if (loops <= 0) {
                pos = posAt(t1) - posAt(t0);
                rot = Quaternion::inverse(rotAt(t0)) * rotAt(t1);
            } else {
                Vector3 full = posAt(d) - posAt(0);
                Quaternion fullRot = Quaternion::inverse(rotAt(0)) * rotAt(d);
                pos = (posAt(d) - posAt(t0)) + full * float(loops - 1) + (posAt(t1) - posAt(0));
                // Same three pieces as the position, multiplied on the right because each turn
                // starts from where the previous one ended.
                rot = Quaternion::inverse(rotAt(t0)) * rotAt(d);
                for (int i = 1; i < loops; ++i)
                    rot = rot * fullRot;
                rot = rot * Quaternion::inverse(rotAt(0)) * rotAt(t1);
            }
        }
        dp += pos * w;
        // Slerping from identity takes `w` of the turn, so the shares of several clips add up to a
        // blended turn.
        dq = Quaternion::slerpUnclamped(Quaternion::identity(), rot, w) * dq;
    }

    // Samples one play at weight `w`, shared among a blend's children by their weights. All of
    // them are sampled at the same normalised time.
    void samplePlay(const AnimatorLayer& layer, const PlayState& p, float w, bool root, bool fireEvents) {
        const AnimatorState& st = layer.states[size_t(p.state)];
        auto one = [&](int motion, float mw, bool events) {
            // A child without weight adds no pose, no movement and no events.
            if (motion < 0 || mw <= 0) return;
            const AnimMotion& m = ctrl->motions[size_t(motion)];
            sampleMotion(layer, m, mw, clipTime(*m.clip, p.norm));
            if (root) rootDelta(m, p, mw, deltaPosition, deltaRotation);
            if (events) collectEvents(*m.clip, p);
        };
        if (st.motion >= 0) {
            one(st.motion, w, fireEvents);
            return;
        }
        // Events of a blend come from its heaviest child only, so a footstep is heard once.
        size_t heaviest = 0;
        // On equal weights the earlier child stays the heaviest.
        for (size_t i = 1; i < st.children.size(); ++i)
            if (p.childWeights[i] > p.childWeights[heaviest]) heaviest = i;
        for (size_t i = 0; i < st.children.size(); ++i)
            one(st.children[i].motion, w * p.childWeights[i], fireEvents && i == heaviest);
    }

    // Queues pointers to the clip's events in the span just covered; update sends them at its end.
    // Nothing is queued while time runs backwards.
    void collectEvents(const AnimationClip& clip, const PlayState& p) {
        if (clip.events.empty() || !(p.norm >= p.prevNorm)) return;
        float d = clip.duration();
        auto inRange = [&](float at) {
            // An event exactly at prevNorm went out with the previous step, so it counts again
            // only on a fresh play. That is how an event at time 0 fires when a state starts.
            return (p.fresh ? at >= p.prevNorm : at > p.prevNorm) && at <= p.norm;
        };
        if (!clip.loop) {
            for (const ClipEvent& e : clip.events)
                if (inRange(d > 0 ? e.time / d : 0)) events.push_back(&e);
            return;
        }
        // A step from 0.9 to 1.2 covers loops 0 and 1: an event at 0.95 fires in the first and one
        // at 0.1 in the second, in that order. The limit below keeps a long step to five loops of
        // events.
        float first = std::floor(p.prevNorm);
        float last = std::min(std::floor(p.norm), first + 4);
        for (float k = first; k <= last; ++k)
            for (const ClipEvent& e : clip.events) {
                float at = k + (d > 0 ? e.time / d : 0);
                if (inRange(at)) events.push_back(&e);
            }
    }

    // Lays the layer's sums over the pose left by the layers below it.
    void compose(size_t l) {
        const AnimatorLayer& layer = ctrl->layers[l];
        float lw = l == 0 ? 1.0f : mathf::clamp01(layers[l].weight);
        float* out = pose.data();
        const float* a = acc.data();
        const float* ws = wsum.data();
        for (int ci : layer.channelList) {
            const AnimChannel& ch = ctrl->channels[size_t(ci)];
            size_t s = size_t(ch.slot);
            // The share no clip covered. With a summed weight of 0.25, the remaining 0.75 comes
            // from the pose below.
            float rest = 1 - ws[s];
            if (ch.kind == ChannelKind::LocalRotation) {
                Quaternion base(out[s], out[s + 1], out[s + 2], out[s + 3]);
                Quaternion v(a[s] + rest * base.x, a[s + 1] + rest * base.y, a[s + 2] + rest * base.z,
                             a[s + 3] + rest * base.w);
                float m2 = Quaternion::dot(v, v);
                // Samples that cancel out leave no direction to normalise, so the rotation below
                // stays. The negated test catches NaN as well.
                if (!(m2 > 1e-12f)) continue;
                float inv = 1.0f / std::sqrt(m2);
                v = Quaternion(v.x * inv, v.y * inv, v.z * inv, v.w * inv);
                if (lw < 1) v = Quaternion::lerp(base, v, lw);
                out[s] = v.x, out[s + 1] = v.y, out[s + 2] = v.z, out[s + 3] = v.w;
                continue;
            }
            int width = channelWidth(ch.kind);
            for (int k = 0; k < width; ++k) {
                size_t i = s + size_t(k);
                // Each part has its own weight, so a clip that animates just localPosition.x
                // leaves y and z to the pose below.
                float v = a[i] + (1 - ws[i]) * out[i];
                out[i] += (v - out[i]) * lw;
            }
        }
    }

    // Channels and targets share an index. An object or component that no longer exists is passed
    // over.
    void write(Animator& a) {
        const float* p = pose.data();
        for (size_t i = 0; i < ctrl->channels.size(); ++i) {
            const AnimChannel& ch = ctrl->channels[i];
            const float* v = p + ch.slot;
            if (ch.kind == ChannelKind::Parameter) {
                // The curve's value becomes the parameter's value, which transitions see from the
                // next step on.
                if (ch.parameter >= 0) params[size_t(ch.parameter)].f = v[0];
                continue;
            }
            SceneObject* o = objectOf(targets[i].object);
            if (!o) continue;
            Transform& t = o->transform();
            switch (ch.kind) {
            case ChannelKind::LocalPosition:
                t.setLocalPosition(Vector3(v[0], v[1], v[2]));
                break;
            case ChannelKind::LocalScale:
                t.setLocalScale(Vector3(v[0], v[1], v[2]));
                break;
            case ChannelKind::LocalRotation:
                t.setLocalRotation(Quaternion(v[0], v[1], v[2], v[3]));
                break;
            case ChannelKind::Field:
                if (Component* c = componentOf(targets[i].component)) {
                    FieldArchive poke(true, ch.sub, v[0], ch.inner);
                    targets[i].field->visit(*c, poke);
                }
                break;
            case ChannelKind::Parameter:
                break;
            }
        }
        (void)a;
    }

    // ------------------------------------------------------------ the frame

    void update(Animator& a, float dt) {
        if (!ensure(a)) return;
        // A non-finite time or speed freezes playback for this frame rather than spoiling every
        // `norm` for good.
        if (!std::isfinite(dt)) dt = 0;
        dt *= std::isfinite(a.speed) ? a.speed : 0;
        // Starting from the bind values means a channel that no playing clip touches returns to
        // them instead of keeping last frame's value.
        std::copy(bind.begin(), bind.end(), pose.begin());
        // Parameter channels start from the current value instead, so one set from outside isn't
        // overwritten by an old bind value.
        for (const AnimChannel& ch : ctrl->channels)
            if (ch.kind == ChannelKind::Parameter && ch.parameter >= 0)
                pose[size_t(ch.slot)] = params[size_t(ch.parameter)].f;
        deltaPosition = Vector3();
        deltaRotation = Quaternion::identity();
        // Has to precede write, which would otherwise have its new rotations replaced by the saved
        // ones.
        restoreBones();
        bool root = a.applyRootMotion;
        for (size_t l = 0; l < layers.size(); ++l) {
            stepLayer(l, dt);
            // The sums belong to one layer, so they are cleared before each.
            std::fill(acc.begin(), acc.end(), 0.0f);
            std::fill(wsum.begin(), wsum.end(), 0.0f);
            const AnimatorLayer& layer = ctrl->layers[l];
            LayerRt& lr = layers[l];
            // Only the base layer moves the object.
            bool rootHere = root && l == 0;
            if (lr.inTransition) {
                float t = lr.duration > 0 ? mathf::clamp01(lr.elapsed / lr.duration) : 1;
                // With elapsed at a quarter of the duration, the old state is sampled at 0.75 and
                // the new one at 0.25. The weights add up to 1, so nothing leaks in from below.
                samplePlay(layer, lr.cur, 1 - t, rootHere, true);
                samplePlay(layer, lr.next, t, rootHere, true);
            } else {
                samplePlay(layer, lr.cur, 1, rootHere, true);
            }
            compose(l);
            // Cleared after sampling, so a play that started in this step has had the chance to
            // fire events lying exactly at its start.
            lr.cur.fresh = false;
            lr.next.fresh = false;
        }
        write(a);
        if (root) {
            // Turned into world space with the rotation from before this frame's root turn is
            // applied.
            deltaPosition = a.transform().rotation() * deltaPosition;
            findHandlers(a);
            bool handled = false;
            for (HandleId h : moveHandlers)
                if (auto* c = componentOf(h))
                    if (auto* mh = dynamic_cast<AnimatorMoveHandler*>(c)) {
                        mh->onAnimatorMove(a);
                        handled = true;
                    }
            // A single move handler is enough to replace the built-in movement; it can still ask
            // for it by calling applyBuiltinRootMotion.
            if (!handled) a.applyBuiltinRootMotion();
        }
        // IK goals are in world space, so limbs are solved after the object has reached its place
        // for this frame.
        runIK(a);
        // Handlers may play states or rebind; the list is read by index and stops if cleared.
        for (size_t i = 0; i < events.size(); ++i) {
            const ClipEvent* e = events[i];
            a.object().sendMessage(e->function, e->arg);
        }
        events.clear();
    }

    // Lets the handlers set goals for each layer with an IK pass and then solves once. All calls
    // write the same goals, so the last value set is the one used.
    void runIK(Animator& a) {
        bool any = false;
        for (const AnimatorLayer& layer : ctrl->layers)
            any = any || layer.ikPass;
        if (!any) return;
        findHandlers(a);
        if (ikHandlers.empty()) return;
        // Goals don't carry over: a handler must set its weights and targets every frame. Until a
        // target is set, the getters return the animated placement.
        for (Goal& goal : goals) {
            goal.positionWeight = goal.rotationWeight = 0;
            goal.positionSet = goal.rotationSet = false;
        }
        lookWeight = 0;
        for (size_t l = 0; l < ctrl->layers.size(); ++l) {
            if (!ctrl->layers[l].ikPass) continue;
            for (HandleId h : ikHandlers)
                if (auto* c = componentOf(h))
                    if (auto* ik = dynamic_cast<AnimatorIKHandler*>(c)) ik->onAnimatorIK(int(l));
        }
        solveIK(a);
    }

    void solveIK(Animator& a) {
        // The look comes before the limbs because turning spine and chest moves the arms, which
        // would pull hands off goals already solved.
        if (lookWeight > 0) {
            Transform* chain[3] = {bone(HumanBone::Spine), bone(HumanBone::Chest), bone(HumanBone::Head)};
            float body = mathf::clamp01(lookBody) * lookWeight;
            // Spine and chest split the body's share 40 to 60: a body weight of 0.5 at full look
            // weight turns them by 0.2 and 0.3.
            float shares[3] = {body * 0.4f, body * 0.6f, mathf::clamp01(lookHead) * lookWeight};
            // Saved before lookAt turns them, so the next frame can put them back.
            for (HumanBone b : {HumanBone::Spine, HumanBone::Chest, HumanBone::Head})
                saveBone(b);
            if (Transform* head = chain[2])
                lookAt(a.transform().forward(), *head, headLookAxis, chain, shares, lookPosition, lookClamp);
        }
        for (int g = 0; g < kIKGoalCount; ++g) {
            const Goal& goal = goals[g];
            if (goal.positionWeight <= 0 && goal.rotationWeight <= 0) continue;
            Transform* upper = bone(kLimbBones[g][0]);
            Transform* lower = bone(kLimbBones[g][1]);
            Transform* end = bone(kLimbBones[g][2]);
            // The solver takes all three bones by reference, so a limb with any of them missing is
            // left as animated.
            if (!upper || !lower || !end) continue;
            for (HumanBone b : kLimbBones[g])
                saveBone(b);
            // A goal with a weight but no target holds the end bone where it is now, after any
            // look has moved it.
            Vector3 position = goal.positionSet ? goal.position : end->position();
            Quaternion rotation = goal.rotationSet ? goal.rotation : end->rotation();
            // Knees bend forward, elbows back, when the limb is straight.
            Vector3 hint = g < 2 ? a.transform().forward() : -a.transform().forward();
            solveTwoBone(*upper, *lower, *end, position, mathf::clamp01(goal.positionWeight), rotation,
                         mathf::clamp01(goal.rotationWeight), hint);
        }
    }
};

// Defined here because Runtime is complete only in this file, and destroying the pointer to it
// needs the full type.
Animator::Animator() = default;
Animator::~Animator() = default;

// Const so that getters can create and bind the state on first use. Creating it doesn't bind it;
// that is left to ensure.
Animator::Runtime& Animator::rt() const {
    if (!m_rt) m_rt = std::make_unique<Runtime>();
    return *m_rt;
}

// The casts choose between the overloads taking a name and those taking an id. Play is wrapped
// because the operation passes just the state name, while a member pointer would ask for layer and
// time too.
void Animator::describe(Describe<Animator>& d) {
    d.field("controller", &Animator::controller)
        .field("speed", &Animator::speed)
        .field("applyRootMotion", &Animator::applyRootMotion)
        .field("unscaledTime", &Animator::unscaledTime)
        .field("bones", &Animator::bones)
        .op("SetFloat", static_cast<void (Animator::*)(std::string_view, float)>(&Animator::SetFloat))
        .op("SetInteger", &Animator::SetInteger)
        .op("SetBool", &Animator::SetBool)
        .op("SetTrigger", &Animator::SetTrigger)
        .op("ResetTrigger", &Animator::ResetTrigger)
        .op("GetFloat", static_cast<float (Animator::*)(std::string_view) const>(&Animator::GetFloat))
        .op("GetInteger", &Animator::GetInteger)
        .op("GetBool", &Animator::GetBool)
        .opFn<std::string>("Play", [](Animator& a, std::string s) { a.Play(s); })
        .op("CrossFade", static_cast<void (Animator::*)(std::string_view, float, int)>(&Animator::CrossFade))
        .opFn("Rebind", [](Animator& a) { a.Rebind(); })
        // Before other components' late calls, so they see this frame's pose.
        .executionOrder(-10000);
}

void Animator::onLateUpdate() {
    const Time& t = time();
    const float dt = unscaledTime ? t.unscaledDeltaTime() : t.deltaTime();
    if (m_interval <= 1) {
        // Adds any time saved up under a longer interval, once, so going back to every frame loses
        // none.
        update(dt + std::exchange(m_pendingTime, 0.0f));
        return;
    }
    // Skipped frames save their time: with an interval of 3 and 0.02 s frames, every third frame
    // updates by 0.06 s.
    m_pendingTime += dt;
    if (++m_framesWaited < m_interval) return;
    m_framesWaited = 0;
    update(std::exchange(m_pendingTime, 0.0f));
}

// `phase` is how many frames count as already waited, which lets animators with the same interval
// update on different frames. With interval 4 and phase 3 the very next frame updates.
void Animator::setUpdateInterval(int frames, int phase) {
    frames = std::clamp(frames, 1, 64);
    // Repeating the same interval keeps the running count and ignores the phase, so calling this
    // every frame doesn't hold updates back.
    if (frames == m_interval) return;
    m_interval = frames;
    m_framesWaited = std::clamp(phase, 0, frames - 1);
}

void Animator::update(float deltaTime) {
    rt().update(*this, deltaTime);
}

// Binds again even with the same controller, which ensure would not do. Needed after children or
// components of the object have changed.
void Animator::Rebind() {
    Runtime& r = rt();
    r.bindTo(*this, controller.get());
}

// ---------------------------------------------------------------- parameters

int Animator::parameterId(std::string_view name) const {
    const AnimatorController* c = controller.get();
    return c ? c->findParameter(name) : -1;
}

int Animator::parameterCount() const {
    const AnimatorController* c = controller.get();
    return c ? int(c->parameters.size()) : 0;
}

namespace {
const char* kindName(AnimatorParameterType t) {
    switch (t) {
    case AnimatorParameterType::Float:
        return "float";
    case AnimatorParameterType::Int:
        return "int";
    case AnimatorParameterType::Bool:
        return "bool";
    case AnimatorParameterType::Trigger:
        return "trigger";
    }
    return "";
}
} // namespace

// Declares `r`, `id` and `p` in the calling function and returns from it when the parameter is
// missing or of another type, so it fits once per function. A wrong type is reported, not
// converted.
#define FIELDOPS_ANIM_PARAM(NAME, KIND)                                                                      \
    Runtime& r = rt();                                                                                       \
    if (!r.ensure(*this)) return;                                                                            \
    int id = r.ctrl->findParameter(NAME);                                                                    \
    if (id < 0) {                                                                                            \
        r.warnOnce(*this, NAME, "Parameter \"" + std::string(NAME) + "\" does not exist.");                  \
        return;                                                                                              \
    }                                                                                                        \
    Param& p = r.params[size_t(id)];                                                                         \
    if (p.type != KIND) {                                                                                    \
        r.warnOnce(*this, NAME,                                                                              \
                   "Parameter \"" + std::string(NAME) + "\" is a " + kindName(p.type) + ", not a " +         \
                       kindName(KIND) + ".");                                                                \
        return;                                                                                              \
    }

// A non-finite value leaves the old one in place.
void Animator::SetFloat(std::string_view name, float value) {
    FIELDOPS_ANIM_PARAM(name, AnimatorParameterType::Float)
    if (std::isfinite(value)) p.f = value;
}
void Animator::SetInteger(std::string_view name, int value) {
    FIELDOPS_ANIM_PARAM(name, AnimatorParameterType::Int)
    p.i = value;
}
void Animator::SetBool(std::string_view name, bool value) {
    FIELDOPS_ANIM_PARAM(name, AnimatorParameterType::Bool)
    p.b = value;
}
// Stays set across frames until a transition takes it or ResetTrigger clears it.
void Animator::SetTrigger(std::string_view name) {
    FIELDOPS_ANIM_PARAM(name, AnimatorParameterType::Trigger)
    p.b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    FIELDOPS_ANIM_PARAM(name, AnimatorParameterType::Trigger)
    p.b = false;
}
#undef FIELDOPS_ANIM_PARAM

// The variant by id ignores a bad id or type without a warning.
void Animator::SetFloat(int id, float value) {
    Runtime& r = rt();
    if (!r.ensure(*this) || id < 0 || size_t(id) >= r.params.size()) return;
    Param& p = r.params[size_t(id)];
    if (p.type == AnimatorParameterType::Float && std::isfinite(value)) p.f = value;
}

// Binds if needed, so default values can be read before the first update. Anything that isn't a
// float parameter reads as 0.
float Animator::GetFloat(int id) const {
    Runtime& r = rt();
    if (!r.ensure(const_cast<Animator&>(*this)) || id < 0 || size_t(id) >= r.params.size()) return 0;
    const Param& p = r.params[size_t(id)];
    return p.type == AnimatorParameterType::Float ? p.f : 0;
}

float Animator::GetFloat(std::string_view name) const {
    return GetFloat(parameterId(name));
}

// The id comes from the same controller that ensure binds, so checking it for -1 is enough before
// indexing.
int Animator::GetInteger(std::string_view name) const {
    Runtime& r = rt();
    int id = parameterId(name);
    if (!r.ensure(const_cast<Animator&>(*this)) || id < 0) return 0;
    const Param& p = r.params[size_t(id)];
    return p.type == AnimatorParameterType::Int ? p.i : 0;
}

// For a trigger this tells whether it is still waiting to be used.
bool Animator::GetBool(std::string_view name) const {
    Runtime& r = rt();
    int id = parameterId(name);
    if (!r.ensure(const_cast<Animator&>(*this)) || id < 0) return false;
    const Param& p = r.params[size_t(id)];
    return (p.type == AnimatorParameterType::Bool || p.type == AnimatorParameterType::Trigger) && p.b;
}

// ---------------------------------------------------------------- states

int Animator::layerCount() const {
    const AnimatorController* c = controller.get();
    return c ? int(c->layers.size()) : 0;
}

// During a transition this is still the state being left. The view points at the name inside the
// controller and must not outlive it.
std::string_view Animator::currentStateName(int layer) const {
    Runtime& r = rt();
    if (!r.ensure(const_cast<Animator&>(*this)) || layer < 0 || size_t(layer) >= r.layers.size()) return {};
    return r.ctrl->layers[size_t(layer)].states[size_t(r.layers[size_t(layer)].cur.state)].name;
}

std::string_view Animator::nextStateName(int layer) const {
    Runtime& r = rt();
    if (!r.ensure(const_cast<Animator&>(*this)) || layer < 0 || size_t(layer) >= r.layers.size()) return {};
    const LayerRt& lr = r.layers[size_t(layer)];
    return lr.inTransition
               ? std::string_view(r.ctrl->layers[size_t(layer)].states[size_t(lr.next.state)].name)
               : std::string_view();
}

bool Animator::isInTransition(int layer) const {
    Runtime& r = rt();
    return r.ensure(const_cast<Animator&>(*this)) && layer >= 0 && size_t(layer) < r.layers.size() &&
           r.layers[size_t(layer)].inTransition;
}

// Not wrapped: 2.25 means two full plays and a quarter. During a transition it belongs to the
// state being left.
float Animator::normalizedTime(int layer) const {
    Runtime& r = rt();
    if (!r.ensure(const_cast<Animator&>(*this)) || layer < 0 || size_t(layer) >= r.layers.size()) return 0;
    return r.layers[size_t(layer)].cur.norm;
}

// Cuts to the state and drops a running transition. Playing the state that is already current
// starts it again.
void Animator::Play(std::string_view state, int layer, float normalizedTime) {
    Runtime& r = rt();
    if (!r.ensure(*this) || layer < 0 || size_t(layer) >= r.layers.size()) return;
    int s = r.ctrl->layers[size_t(layer)].findState(state);
    if (s < 0) {
        r.warnOnce(*this, state, "Animator has no state \"" + std::string(state) + "\"");
        return;
    }
    LayerRt& lr = r.layers[size_t(layer)];
    lr.inTransition = false;
    initPlay(lr.cur, s, std::isfinite(normalizedTime) ? normalizedTime : 0);
}

// `duration` is in seconds; zero, negative or non-finite values cut at once. If a transition is
// running, its destination becomes the source of the new blend.
void Animator::CrossFade(std::string_view state, float duration, int layer) {
    Runtime& r = rt();
    if (!r.ensure(*this) || layer < 0 || size_t(layer) >= r.layers.size()) return;
    int s = r.ctrl->layers[size_t(layer)].findState(state);
    if (s < 0) {
        r.warnOnce(*this, state, "Animator has no state \"" + std::string(state) + "\"");
        return;
    }
    r.startTransition(r.layers[size_t(layer)], s, std::isfinite(duration) ? duration : 0, 0);
}

float Animator::layerWeight(int layer) const {
    Runtime& r = rt();
    if (!r.ensure(const_cast<Animator&>(*this)) || layer < 0 || size_t(layer) >= r.layers.size()) return 0;
    return r.layers[size_t(layer)].weight;
}

void Animator::setLayerWeight(int layer, float weight) {
    Runtime& r = rt();
    // The base layer is refused because it must stay at full weight.
    if (!r.ensure(*this) || layer <= 0 || size_t(layer) >= r.layers.size() || !std::isfinite(weight)) return;
    r.layers[size_t(layer)].weight = mathf::clamp01(weight);
}

// ---------------------------------------------------------------- bones and IK

Transform* Animator::boneTransform(HumanBone bone) {
    if (int(bone) < 0 || int(bone) >= kHumanBoneCount) return nullptr;
    Runtime& r = rt();
    // The result is ignored on purpose: binding resolves the bones even when there is no
    // controller.
    r.ensure(*this);
    return r.bone(bone);
}

namespace {
bool validGoal(AvatarIKGoal g) {
    return int(g) >= 0 && int(g) < kIKGoalCount;
}
} // namespace

// Has no visible effect until a position weight is set as well.
void Animator::setIKPosition(AvatarIKGoal goal, const Vector3& position) {
    if (!validGoal(goal) || !finite(position)) return;
    Goal& g = rt().goals[int(goal)];
    g.position = position;
    g.positionSet = true;
}
void Animator::setIKRotation(AvatarIKGoal goal, const Quaternion& rotation) {
    // A zero or non-finite quaternion can't be normalised, so it is ignored and the previous goal
    // stays.
    if (validGoal(goal) && std::isfinite(Quaternion::dot(rotation, rotation)) &&
        Quaternion::dot(rotation, rotation) > 0) {
        Goal& g = rt().goals[int(goal)];
        g.rotation = Quaternion::normalize(rotation);
        g.rotationSet = true;
    }
}
void Animator::setIKPositionWeight(AvatarIKGoal goal, float weight) {
    if (validGoal(goal) && std::isfinite(weight))
        rt().goals[int(goal)].positionWeight = mathf::clamp01(weight);
}
void Animator::setIKRotationWeight(AvatarIKGoal goal, float weight) {
    if (validGoal(goal) && std::isfinite(weight))
        rt().goals[int(goal)].rotationWeight = mathf::clamp01(weight);
}
// Without a target set this frame, this gives the end bone's current position, so a handler can
// start from the animated pose and adjust it.
Vector3 Animator::getIKPosition(AvatarIKGoal goal) const {
    if (!validGoal(goal)) return {};
    Runtime& r = rt();
    const Goal& g = r.goals[int(goal)];
    if (g.positionSet) return g.position;
    Transform* end = r.bone(kLimbBones[int(goal)][2]);
    return end ? end->position() : Vector3();
}
Quaternion Animator::getIKRotation(AvatarIKGoal goal) const {
    if (!validGoal(goal)) return Quaternion::identity();
    Runtime& r = rt();
    const Goal& g = r.goals[int(goal)];
    if (g.rotationSet) return g.rotation;
    Transform* end = r.bone(kLimbBones[int(goal)][2]);
    return end ? end->rotation() : Quaternion::identity();
}
void Animator::setLookAtPosition(const Vector3& position) {
    if (finite(position)) rt().lookPosition = position;
}
// Non-finite weights become 0 and the rest are clamped to 0 to 1. `weight` is cleared before each
// round of IK handlers, while the other shares last until the next call.
void Animator::setLookAtWeight(float weight, float bodyWeight, float headWeight, float eyesWeight,
                               float clampWeight) {
    Runtime& r = rt();
    auto clean = [](float v) { return std::isfinite(v) ? mathf::clamp01(v) : 0.0f; };
    r.lookWeight = clean(weight);
    r.lookBody = clean(bodyWeight);
    r.lookHead = clean(headWeight);
    r.lookEyes = clean(eyesWeight);
    r.lookClamp = clean(clampWeight);
}

// ---------------------------------------------------------------- root motion

Vector3 Animator::deltaPosition() const {
    return rt().deltaPosition;
}
// Relative to the object's own frame, so it is applied by multiplying on the right.
Quaternion Animator::deltaRotation() const {
    return rt().deltaRotation;
}
// Adds the world-space step, then turns the object within its own frame. Each call applies this
// frame's movement again, so a move handler should call it at most once.
void Animator::applyBuiltinRootMotion() {
    Runtime& r = rt();
    Transform& t = transform();
    t.setPosition(t.position() + r.deltaPosition);
    t.setRotation(t.rotation() * r.deltaRotation);
}

} // namespace engine
