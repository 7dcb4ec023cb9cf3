/*
 * Turns waypoints with Bézier handles into a sampled path. The waypoints in use are resolved
 * first, then given or computed handles are attached to them, and the stretch between two
 * neighbours is sampled as a cubic curve with the rotations blended alongside. The layout also
 * records which samples are waypoints, so a follower can tie a sample back to its waypoint.
 */
#include "game/paths/BezierPathManager.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(BezierPathManager);

int BezierPathManager::detailOf(int segment) const {
    // With pathDetail 10, a segment override of 0 gives 10, an override of 4 gives 4 and one of
    // 5000 is cut to 1000. The lower bound of 1 keeps the division by detail in Layout valid.
    int d = pathDetail;
    if (segment >= 0 && size_t(segment) < segmentDetail.size() && segmentDetail[size_t(segment)] >= 1)
        d = segmentDetail[size_t(segment)];
    return std::clamp(d, 1, kMaxDetail);
}

PathLayout BezierPathManager::Layout(bool local) {
    std::vector<size_t> kept;
    const std::vector<Transform*> wps = resolveWaypoints(
        bPoints.size(), [&](size_t i) { return bPoints[i].wp.get(); }, &kept);
    const int n = int(wps.size());
    PathLayout out;
    if (n == 0) return out;
    // Handles of each waypoint in use; children of the path have none (smooth ones are made).
    const size_t count = wps.size();
    std::vector<Vector3> givenIn(count), givenOut(count);
    // `kept` ties resolved waypoints back to their own handles: if the middle one of three entries
    // is gone it holds {0, 2}, and the second waypoint takes the handles of entry 2. It is empty
    // for children, whose handles stay zero and are computed below.
    for (size_t i = 0; i < kept.size(); ++i) {
        givenIn[i] = bPoints[kept[i]].inHandle;
        givenOut[i] = bPoints[kept[i]].outHandle;
    }
    std::vector<Vector3> at(count), in(count), outH(count);
    for (int i = 0; i < n; ++i) {
        const Transform* wp = wps[size_t(i)];
        at[size_t(i)] = local ? wp->localPosition() : wp->position();
        // Handles are offsets in the parent's space; turned into world offsets through it.
        const Transform* parent = wp->parent();
        in[size_t(i)] = local || !parent ? givenIn[size_t(i)] : parent->transformVector(givenIn[size_t(i)]);
        outH[size_t(i)] =
            local || !parent ? givenOut[size_t(i)] : parent->transformVector(givenOut[size_t(i)]);
    }
    for (int i = 0; i < n; ++i) {
        // One nonzero handle is enough to keep both as given, so a zero beside it stays a
        // deliberate zero offset.
        if (givenIn[size_t(i)] != Vector3::zero() || givenOut[size_t(i)] != Vector3::zero()) continue;
        const Vector3 prev = at[size_t(std::max(i - 1, 0))];
        const Vector3 next = at[size_t(std::min(i + 1, n - 1))];
        // Inside the path the difference spans two intervals and is halved; at an end it spans
        // one. A third of the tangent is the control offset of a cubic: for points at 0, 3 and 9
        // the middle tangent is 4.5, the offset 1.5, and the controls lie at 1.5 and 4.5.
        const Vector3 tangent = (next - prev) * (i == 0 || i == n - 1 ? 1.0f : 0.5f);
        outH[size_t(i)] = tangent / 3.0f;
        in[size_t(i)] = -tangent / 3.0f;
    }
    auto rot = [&](int i) { return local ? wps[size_t(i)]->localRotation() : wps[size_t(i)]->rotation(); };
    out.points.push_back(at[0]);
    out.rotations.push_back(rot(0));
    out.waypointPoints.push_back(0);
    for (int s = 0; s + 1 < n; ++s) {
        const Vector3 p0 = at[size_t(s)], p1 = at[size_t(s)] + outH[size_t(s)];
        const Vector3 p2 = at[size_t(s + 1)] + in[size_t(s + 1)], p3 = at[size_t(s + 1)];
        const int detail = detailOf(s);
        // Starts at 1 because the segment's first point was already added by the one before. Three
        // waypoints at detail 10 give 21 points, with the waypoints at 0, 10 and 20.
        for (int j = 1; j <= detail; ++j) {
            const float t = float(j) / float(detail), u = 1.0f - t;
            // The waypoint itself exactly at the segment's end.
            out.points.push_back(j == detail ? p3
                                             : p0 * (u * u * u) + p1 * (3 * u * u * t) +
                                                   p2 * (3 * u * t * t) + p3 * (t * t * t));
            out.rotations.push_back(Quaternion::slerp(rot(s), rot(s + 1), t));
        }
        out.waypointPoints.push_back(int(out.points.size()) - 1);
    }
    return out;
}

} // namespace game
