/*
 * Turns the names in a controller that has been read into indexes and lays out the flat pose its
 * clips write to. Serialization fills the fields first and then prepares them in two passes. The
 * first walks layers and states, resolves parameters and destinations, and binds clips to motions,
 * handing out channels and pose slots as new properties turn up. The second needs the final slot
 * count and marks which slots a layer touches through its mask. Problems are gathered as text and
 * work goes on after one, so a single read reports them together.
 */
#include "engine/anim/AnimatorController.h"

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "engine/scene/Describe.h"

namespace engine {

FIELDOPS_ASSET(AnimatorController);

namespace {

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// An empty mask admits everything. Otherwise a path must equal an entry or continue it after a
// slash: mask "Spine" admits "Spine/Chest" but not "Spine2", where the character after the prefix
// is '2'. An empty entry also admits everything.
bool underMask(const std::string& path, const std::vector<std::string>& mask) {
    if (mask.empty()) return true;
    for (const std::string& m : mask)
        if (m.empty() || path == m ||
            (path.size() > m.size() && path.compare(0, m.size(), m) == 0 && path[m.size()] == '/'))
            return true;
    return false;
}

} // namespace

// Returns the first match, so with duplicate names the later state cannot be reached by name; -1
// means none.
int AnimatorLayer::findState(std::string_view state) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == state) return int(i);
    return -1;
}

int AnimatorController::findParameter(std::string_view name) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return int(i);
    return -1;
}

void AnimatorController::prepareImpl(std::vector<std::string>& problems) {
    // Motions, channels and slot numbers refer to each other by position, so all three start over
    // together.
    channels.clear();
    motions.clear();
    slotCount = 0;

    std::set<std::string> names;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const auto& p = parameters[i];
        if (p.name.empty())
            problems.push_back("parameters/" + std::to_string(i) + ": a parameter needs a name");
        else if (!names.insert(p.name).second)
            problems.push_back("parameter " + quoted(p.name) + " is declared twice");
        if (!std::isfinite(p.defaultValue))
            problems.push_back("parameter " + quoted(p.name) + ": default is not finite");
    }
    if (layers.empty()) problems.push_back("a controller needs at least one layer");

    // Channels in first-use order; motions one per distinct clip.
    std::map<std::tuple<std::string, int, std::string, std::string, int>, int> channelIndex;
    std::map<const AnimationClip*, int> motionIndex;
    // Finds or creates the channel for a curve and returns its index in channels. Curves of one
    // transform property share a channel because sub is folded to 0 in the key: x, y and z of one
    // path's scale give one entry, while field curves with different sub get their own.
    auto channelOf = [&](const ClipCurve& c) -> int {
        bool transform = c.kind == ChannelKind::LocalPosition || c.kind == ChannelKind::LocalRotation ||
                         c.kind == ChannelKind::LocalScale;
        auto key =
            std::make_tuple(c.path, int(c.kind), c.component, c.field + "." + c.inner, transform ? 0 : c.sub);
        auto it = channelIndex.find(key);
        if (it != channelIndex.end()) return it->second;
        AnimChannel ch;
        ch.path = c.path;
        ch.kind = c.kind;
        ch.component = c.component;
        ch.field = c.field;
        ch.inner = c.inner;
        ch.sub = transform ? 0 : c.sub;
        // The channel takes slotCount as its first slot before the count grows by its width, so
        // slot ranges lie end to end without overlap.
        ch.slot = slotCount;
        if (c.kind == ChannelKind::Parameter) ch.parameter = findParameter(c.field);
        slotCount += channelWidth(c.kind);
        channels.push_back(ch);
        channelIndex.emplace(key, int(channels.size() - 1));
        return int(channels.size() - 1);
    };
    // Binds a clip to pose slots and returns its index in motions, or -1 when there is no clip.
    // States sharing a clip share one motion, so problems inside a clip are reported just for the
    // place that uses it first. Bindings keep plain pointers into the clip, so it must outlive
    // them.
    auto motionOf = [&](const Asset<AnimationClip>& asset, const std::string& where) -> int {
        const AnimationClip* clip = asset.get();
        if (!clip) return -1;
        auto it = motionIndex.find(clip);
        if (it != motionIndex.end()) return it->second;
        AnimMotion m;
        m.clip = clip;
        std::map<std::string, int> rotationOf; // path -> index into m.rotations
        for (size_t i = 0; i < clip->curves.size(); ++i) {
            const ClipCurve& c = clip->curves[i];
            if (c.kind == ChannelKind::Parameter) {
                // A clip may drive parameters some controllers that play it do not have.
                int p = findParameter(c.field);
                if (p < 0) continue;
                if (parameters[size_t(p)].type != AnimatorParameterType::Float) {
                    problems.push_back(where + ": clip " + quoted(asset.path()) + " animates " +
                                       quoted(c.field) +
                                       ", which is not a float parameter of this controller");
                    continue;
                }
            }
            // The object's own position and rotation are root motion, never posed.
            if (c.path.empty() && c.kind == ChannelKind::LocalPosition) {
                m.rootPosition[c.sub] = int(i);
                continue;
            }
            if (c.path.empty() && c.kind == ChannelKind::LocalRotation) {
                m.rootRotation[c.sub] = int(i);
                continue;
            }
            // channelOf may grow channels, so the reference is taken after the call and used only
            // within this turn of the loop.
            const AnimChannel& ch = channels[size_t(channelOf(c))];
            if (c.kind == ChannelKind::LocalRotation) {
                // The component curves are gathered by path into one binding. The first one met,
                // in whatever order, adds an entry with null pointers and the others fill the same
                // entry.
                auto [it, added] = rotationOf.emplace(c.path, int(m.rotations.size()));
                if (added) m.rotations.push_back({{nullptr, nullptr, nullptr, nullptr}, uint32_t(ch.slot)});
                m.rotations[size_t(it->second)].curves[c.sub] = &clip->sampled(i);
                continue;
            }
            bool transform = c.kind != ChannelKind::Field && c.kind != ChannelKind::Parameter;
            // A transform curve adds sub to its channel's first slot: sub 2 in a channel starting
            // at slot 7 writes slot 9. Fields and parameters use the first slot of their own
            // channel.
            m.curves.push_back({&clip->sampled(i), uint32_t(ch.slot + (transform ? c.sub : 0))});
        }
        for (const RotationBinding& r : m.rotations)
            if (!r.curves[0] || !r.curves[1] || !r.curves[2] || !r.curves[3])
                problems.push_back(where + ": clip " + quoted(asset.path()) +
                                   " animates a rotation without all of localRotation.x, y, z and w");
        int rootRot = 0;
        for (int k = 0; k < 4; ++k)
            rootRot += m.rootRotation[k] >= 0;
        if (rootRot != 0 && rootRot != 4)
            problems.push_back(where + ": clip " + quoted(asset.path()) +
                               " animates the root rotation without all of localRotation.x, y, z and w");
        // Added even when problems were found, so the index returned is valid either way.
        motions.push_back(std::move(m));
        motionIndex.emplace(clip, int(motions.size() - 1));
        return int(motions.size() - 1);
    };
    // A parameter of the wrong type is reported but its index is still returned; -1 means the name
    // is unknown.
    auto resolveParameter = [&](const std::string& name, const std::string& where, bool mustBeFloat) -> int {
        int p = findParameter(name);
        if (p < 0)
            problems.push_back(where + ": no parameter " + quoted(name));
        else if (mustBeFloat && parameters[size_t(p)].type != AnimatorParameterType::Float)
            problems.push_back(where + ": parameter " + quoted(name) + " is not a float");
        return p;
    };
    // Serves both a state's own transitions and the layer's any-state list. Destinations are
    // looked up in the given layer alone, so a transition cannot lead to another layer.
    auto checkTransitions = [&](AnimatorLayer& layer, std::vector<AnimatorTransition>& list,
                                const std::string& where) {
        for (size_t t = 0; t < list.size(); ++t) {
            AnimatorTransition& tr = list[t];
            std::string at = where + "/" + std::to_string(t);
            tr.toIndex = layer.findState(tr.to);
            if (tr.toIndex < 0)
                problems.push_back(at + ": no state " + quoted(tr.to) + " in layer " + quoted(layer.name));
            // The finite test is needed beside the comparison because NaN < 0 is false.
            if (!std::isfinite(tr.duration) || tr.duration < 0)
                problems.push_back(at + ": duration must be ≥ 0");
            if (!std::isfinite(tr.exitTime) || tr.exitTime < 0)
                problems.push_back(at + ": exitTime must be ≥ 0");
            if (!std::isfinite(tr.offset)) problems.push_back(at + ": offset is not finite");
            if (tr.conditions.empty() && !tr.hasExitTime)
                problems.push_back(at + ": a transition needs conditions or an exit time");
            for (size_t c = 0; c < tr.conditions.size(); ++c) {
                AnimatorCondition& cond = tr.conditions[c];
                std::string cat = at + "/conditions/" + std::to_string(c);
                cond.parameterIndex = resolveParameter(cond.parameter, cat, false);
                if (cond.parameterIndex < 0) continue;
                auto type = parameters[size_t(cond.parameterIndex)].type;
                bool flag = type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger;
                bool flagMode = cond.mode == ConditionMode::If || cond.mode == ConditionMode::IfNot;
                bool equality = cond.mode == ConditionMode::Equals || cond.mode == ConditionMode::NotEqual;
                // Bools and triggers must pair with If or IfNot, numbers with the other modes, and
                // equality with ints. Equals on a Float passes the first test, since both flags
                // are false, and fails the second; Greater on a Bool fails the first.
                if (flag != flagMode || (equality && type != AnimatorParameterType::Int))
                    problems.push_back(cat + ": mode does not fit parameter " + quoted(cond.parameter));
                if (!std::isfinite(cond.threshold)) problems.push_back(cat + ": threshold is not finite");
            }
        }
    };

    for (size_t l = 0; l < layers.size(); ++l) {
        AnimatorLayer& layer = layers[l];
        std::string lat = "layers/" + std::to_string(l);
        if (!std::isfinite(layer.weight)) problems.push_back(lat + ": weight is not finite");
        if (layer.states.empty()) problems.push_back(lat + ": a layer needs at least one state");
        std::set<std::string> stateNames;
        for (auto& s : layer.states)
            if (!stateNames.insert(s.name).second)
                problems.push_back(lat + ": state " + quoted(s.name) + " is declared twice");
        // An unnamed default is the first state. An unknown one is reported and also falls back to
        // 0.
        layer.defaultIndex = layer.defaultState.empty() ? 0 : layer.findState(layer.defaultState);
        if (layer.defaultIndex < 0) {
            problems.push_back(lat + ": no default state " + quoted(layer.defaultState));
            layer.defaultIndex = 0;
        }
        for (size_t s = 0; s < layer.states.size(); ++s) {
            AnimatorState& st = layer.states[s];
            std::string sat = lat + "/states/" + std::to_string(s);
            if (!std::isfinite(st.speed)) problems.push_back(sat + ": speed is not finite");
            if (!st.speedParameter.empty())
                st.speedParameterIndex = resolveParameter(st.speedParameter, sat, true);
            st.motion = motionOf(st.clip, sat);
            if (st.blend == BlendType::None) {
                if (!st.children.empty())
                    problems.push_back(sat + ": children need \"blend\": \"1D\" or \"2D\"");
            } else {
                if (st.clip) problems.push_back(sat + ": a blend state has children, not a clip");
                if (st.children.empty()) problems.push_back(sat + ": a blend state needs children");
                st.parameterIndex = resolveParameter(st.parameter, sat, true);
                if (st.blend == BlendType::Blend2D)
                    st.parameterYIndex = resolveParameter(st.parameterY, sat, true);
                for (size_t c = 0; c < st.children.size(); ++c) {
                    BlendChild& child = st.children[c];
                    std::string cat = sat + "/children/" + std::to_string(c);
                    if (!child.clip) problems.push_back(cat + ": a child needs a clip");
                    if (!std::isfinite(child.threshold) || !std::isfinite(child.position.x) ||
                        !std::isfinite(child.position.y) || !std::isfinite(child.speed))
                        problems.push_back(cat + ": threshold, position and speed must be finite");
                    child.motion = motionOf(child.clip, cat);
                }
                if (st.children.size() > size_t(kMaxBlendChildren))
                    problems.push_back(sat + ": at most " + std::to_string(kMaxBlendChildren) + " children");
                // The comparison is negated so that equal and NaN thresholds are caught as well as
                // falling ones: 0, 0.5, 0.5 is reported when c is 2.
                if (st.blend == BlendType::Blend1D)
                    for (size_t c = 1; c < st.children.size(); ++c)
                        if (!(st.children[c].threshold > st.children[c - 1].threshold))
                            problems.push_back(sat + ": 1D children need rising thresholds");
            }
            checkTransitions(layer, st.transitions, sat + "/transitions");
        }
        checkTransitions(layer, layer.anyStateTransitions, lat + "/anyStateTransitions");
    }

    // Which slots each layer animates: those of its clips, inside its mask.
    for (auto& layer : layers) {
        // Runs after the states of all layers are bound, since slotCount grows with each new
        // channel; sized earlier, the list could end up too short.
        layer.slots.assign(size_t(slotCount), 0);
        auto mark = [&](int motion) {
            if (motion < 0) return;
            // Goes back to the clip's curves because the bindings hold slots but no paths to test
            // against the mask.
            for (const ClipCurve& c : motions[size_t(motion)].clip->curves) {
                if (c.path.empty() &&
                    (c.kind == ChannelKind::LocalPosition || c.kind == ChannelKind::LocalRotation))
                    continue;
                if (!underMask(c.path, layer.mask)) continue;
                // sub is compared for fields alone, as a transform's channel stores 0 there: the y
                // curve of a scale still finds its channel and marks the full width.
                for (const AnimChannel& ch : channels)
                    if (ch.path == c.path && ch.kind == c.kind && ch.component == c.component &&
                        ch.field == c.field && (ch.kind != ChannelKind::Field || ch.sub == c.sub))
                        for (int k = 0; k < channelWidth(ch.kind); ++k)
                            layer.slots[size_t(ch.slot + k)] = 1;
            }
        };
        for (auto& st : layer.states) {
            mark(st.motion);
            for (auto& child : st.children)
                mark(child.motion);
        }
        layer.channelList.clear();
        // mark sets a channel's slots together, so its first slot speaks for the rest.
        for (size_t c = 0; c < channels.size(); ++c)
            if (layer.slots[size_t(channels[c].slot)]) layer.channelList.push_back(int(c));
    }
}

void serialize(Archive& ar, AnimatorController& controller) {
    ar.beginRecord();
    RecordDescribe<AnimatorController> d(ar, controller);
    AnimatorController::describe(d);
    // Indexes are resolved only on reading, after describe has filled the names they come from.
    if (ar.reading()) controller.prepare([&](const std::string& problem) { ar.invalid(problem); });
    ar.endRecord();
}

} // namespace engine
