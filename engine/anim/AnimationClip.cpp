/*
 * Checks clip data as it is read and lays it out for fast sampling. Each curve's component and
 * property text is parsed into a channel first; once the clip's fields are read, prepare builds
 * the sampled segments, works out the duration, rejects clashing or incomplete curves and sorts
 * the events. The sampled curves point into one float array owned by the same clip, so the
 * segments are rebuilt on every copy and whenever prepare runs. Checks report by returning a
 * reason string, and an empty string means success.
 */
#include "engine/anim/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/data/Asset.h"
#include "engine/scene/Describe.h"

namespace engine {

FIELDOPS_ASSET(AnimationClip);

namespace {

// Index of a one-letter part within `letters`, or -1 for an empty, longer or unknown part.
int subIndex(std::string_view s, std::string_view letters) {
    if (s.size() != 1) return -1;
    size_t i = letters.find(s[0]);
    return i == std::string_view::npos ? -1 : int(i);
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

} // namespace

// The property is split at its first dot. "material.color.a" on a component gives field
// "material", inner "color" and sub 3, while plain "intensity" gives sub 0 and an empty inner.
std::string parseChannel(ClipCurve& c) {
    if (c.component.empty()) {
        size_t dot = c.property.find('.');
        std::string_view head = std::string_view(c.property).substr(0, dot);
        std::string_view tail =
            dot == std::string::npos ? std::string_view() : std::string_view(c.property).substr(dot + 1);
        if (head == "localPosition" || head == "localScale") {
            c.kind = head == "localPosition" ? ChannelKind::LocalPosition : ChannelKind::LocalScale;
            c.sub = subIndex(tail, "xyz");
        } else if (head == "localRotation") {
            c.kind = ChannelKind::LocalRotation;
            c.sub = subIndex(tail, "xyzw");
        } else {
            return "unknown transform property " + quoted(c.property) +
                   " (localPosition.x|y|z, localRotation.x|y|z|w, localScale.x|y|z)";
        }
        // Also catches a bare "localPosition", since its empty tail has no index.
        if (c.sub < 0) return "unknown transform property " + quoted(c.property);
        c.field.clear();
        return {};
    }
    if (c.property.empty()) return "a component curve needs a property";
    // The whole property is the parameter name here, so a dot in it is not split off.
    if (c.component == "Animator") {
        c.kind = ChannelKind::Parameter;
        c.sub = 0;
        c.field = c.property;
        return {};
    }
    const ComponentType* type = ComponentType::find(c.component);
    if (!type) return "unknown component type " + quoted(c.component);
    c.kind = ChannelKind::Field;
    // field[.record field ...][.x|y|z|w|r|g|b|a]
    size_t dot = c.property.find('.');
    c.field = c.property.substr(0, dot);
    c.sub = 0;
    c.inner.clear();
    if (dot != std::string::npos) {
        std::string rest = c.property.substr(dot + 1);
        size_t last = rest.rfind('.');
        std::string_view tail =
            last == std::string::npos ? std::string_view(rest) : std::string_view(rest).substr(last + 1);
        // Both letter sets give the same indices, so "r" and "x" are each 0. A last part that is
        // one of these letters is taken as a component, not as a record field.
        int sub = subIndex(tail, "xyzw");
        if (sub < 0) sub = subIndex(tail, "rgba");
        if (sub >= 0) {
            c.sub = sub;
            c.inner = last == std::string::npos ? std::string() : rest.substr(0, last);
        } else {
            c.inner = rest;
        }
        // Every record name between dots must be non-empty: "material.color." leaves inner as
        // "color." and is refused here.
        if (c.inner.find("..") != std::string::npos ||
            (!c.inner.empty() && (c.inner.front() == '.' || c.inner.back() == '.')))
            return "unknown part " + quoted(rest) + " of field " + quoted(c.field);
    }
    if (!type->findField(c.field)) return c.component + " has no field " + quoted(c.field);
    return {};
}

void serialize(Archive& ar, ClipCurve& curve) {
    ar.beginRecord();
    RecordDescribe<ClipCurve> d(ar, curve);
    ClipCurve::describe(d);
    if (ar.reading()) {
        std::string reason = parseChannel(curve);
        if (reason.empty() && curve.curve.keys.empty()) reason = "a curve needs at least one key";
        // Tangents are left out of this check because an infinite tangent is legal and marks a
        // step. The first reason found is the one reported.
        for (const Keyframe& k : curve.curve.keys)
            if (reason.empty() && !(std::isfinite(k.time) && std::isfinite(k.value)))
                reason = "key times and values must be finite";
        if (!reason.empty()) ar.invalid(reason);
    }
    ar.endRecord();
}

// Copying m_sampled member by member would leave its pointers in the other clip's m_segments, so
// the copy builds its own. With a copy constructor declared there is no implicit move, and moving
// a clip copies it too.
AnimationClip::AnimationClip(const AnimationClip& other)
    : length(other.length), loop(other.loop), curves(other.curves), events(other.events),
      m_duration(other.m_duration) {
    sample();
}

AnimationClip& AnimationClip::operator=(const AnimationClip& other) {
    if (this == &other) return *this;
    length = other.length;
    loop = other.loop;
    curves = other.curves;
    events = other.events;
    m_duration = other.m_duration;
    sample();
    return *this;
}

void AnimationClip::sample() {
    m_sampled.assign(curves.size(), SampledCurve{});
    m_segments.clear();
    // Start of each curve's run, counted in segments of 6 floats. Pointers can't be taken yet
    // because m_segments may reallocate as later curves are added.
    std::vector<uint32_t> firstSegment(curves.size(), 0);
    for (size_t i = 0; i < curves.size(); ++i) {
        const std::vector<Keyframe>& k = curves[i].curve.keys;
        SampledCurve& s = m_sampled[i];
        firstSegment[i] = uint32_t(m_segments.size() / 6);
        if (k.empty()) continue;
        s.first = k.front().value;
        s.last = k.back().value;
        s.start = k.front().time;
        s.end = k.back().time;
        bool changes = false;
        for (size_t j = 0; j + 1 < k.size(); ++j) {
            const Keyframe& a = k[j];
            const Keyframe& b = k[j + 1];
            float dt = b.time - a.time;
            // Start time, 1 / duration, then the coefficients of 1, u, u² and u³. A segment
            // without length gets 0 as its inverse, which avoids a division by zero, and zero
            // coefficients hold a step at a.value.
            float g[6] = {a.time, dt > 0 ? 1 / dt : 0, a.value, 0, 0, 0};
            // As AnimationCurve::evaluate: a step where either tangent is infinite, else a Hermite
            // cubic in the segment's own time.
            if (dt > 0 && std::isfinite(a.outTangent) && std::isfinite(b.inTangent)) {
                float m0 = a.outTangent * dt, m1 = b.inTangent * dt;
                g[3] = m0;
                // With u from 0 to 1 this passes through both keys. Values 0 and 1 with flat
                // tangents give 3 here and -2 below, so u = 0.5 yields 0.75 - 0.25 = 0.5.
                g[4] = -3 * a.value - 2 * m0 + 3 * b.value - m1;
                g[5] = 2 * a.value + m0 - 2 * b.value + m1;
            }
            // Steps have zero coefficients, so a change between steps shows up only by comparing
            // the key values.
            changes = changes || g[3] != 0 || g[4] != 0 || g[5] != 0 || a.value != s.first;
            m_segments.insert(m_segments.end(), g, g + 6);
        }
        // A constant curve gives its segments back and keeps count 0, which makes evaluate return
        // `first` without a search.
        if (!changes && s.last == s.first) {
            m_segments.resize(firstSegment[i] * 6);
            continue;
        }
        s.count = uint32_t(k.size() - 1);
        s.perSecond = s.end > s.start ? float(s.count) / (s.end - s.start) : 0;
    }
    // The array has stopped growing, so the pointers stay valid until the next sample().
    for (size_t i = 0; i < curves.size(); ++i)
        if (m_sampled[i].count) m_sampled[i].segments = m_segments.data() + size_t(firstSegment[i]) * 6;
}

std::string AnimationClip::prepare() {
    sample();
    if (!std::isfinite(length) || length < 0) return "length must be a finite number ≥ 0";
    // Must be settled before the events are checked against it below.
    m_duration = length;
    if (m_duration == 0)
        for (const ClipCurve& c : curves)
            m_duration = std::max(m_duration, c.curve.lastKeyTime());
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const ClipCurve& c : curves)
        if (!seen.insert({c.path, c.component, c.property}).second)
            return "two curves animate " + quoted(c.path) + " " + c.component + " " + quoted(c.property);
    // Duplicates were refused above, so four parts on one path means x, y, z and w once each.
    // Sampling a rotation needs all four.
    std::map<std::string, int> rotationParts;
    for (const ClipCurve& c : curves)
        if (c.kind == ChannelKind::LocalRotation && c.component.empty()) ++rotationParts[c.path];
    for (const auto& [path, parts] : rotationParts)
        if (parts != 4)
            return "the rotation of " + quoted(path) +
                   " is animated without all of localRotation.x, y, z and w";
    // Stable, so events at the same time keep their order in the data.
    std::stable_sort(events.begin(), events.end(),
                     [](const ClipEvent& a, const ClipEvent& b) { return a.time < b.time; });
    for (const ClipEvent& e : events) {
        if (!(std::isfinite(e.time) && e.time >= 0 && e.time <= m_duration))
            return "event " + quoted(e.function) + " is at a time outside the clip [0, " +
                   std::to_string(m_duration) + "]";
        if (e.function.empty()) return "an event needs a function";
    }
    return {};
}

void serialize(Archive& ar, AnimationClip& clip) {
    ar.beginRecord();
    RecordDescribe<AnimationClip> d(ar, clip);
    AnimationClip::describe(d);
    if (ar.reading()) {
        std::string reason = clip.prepare();
        if (!reason.empty()) ar.invalid(reason);
    }
    ar.endRecord();
}

} // namespace engine
