#include "game/paths/BezierPathManager.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(BezierPathManager);

std::vector<BezierPathManager::Point> BezierPathManager::points() {
    std::vector<Point> out;
    if (bPoints.empty()) {
        for (Transform* t : transform().children())
            out.push_back({t, {}, {}});
        return out;
    }
    int gone = 0;
    for (const BezierPoint& p : bPoints) {
        if (Transform* t = p.wp.get())
            out.push_back({t, p.inHandle, p.outHandle});
        else
            ++gone;
    }
    if (gone > 0)
        Log::warning("path " + object().name() + ": " + std::to_string(gone) + " waypoint(s) no longer exist",
                     object().path());
    return out;
}

int BezierPathManager::detailOf(int segment) const {
    int d = pathDetail;
    if (segment >= 0 && size_t(segment) < segmentDetail.size() && segmentDetail[size_t(segment)] >= 1)
        d = segmentDetail[size_t(segment)];
    return std::clamp(d, 1, kMaxDetail);
}

int BezierPathManager::GetWaypointCount() {
    return int(points().size());
}

int BezierPathManager::GetPointIndex(int waypoint) {
    const int n = GetWaypointCount();
    if (waypoint < 0 || waypoint >= n) return -1;
    int start = 0;
    for (int s = 0; s < waypoint; ++s)
        start += detailOf(s);
    return start;
}

int BezierPathManager::GetWaypointIndex(int point) {
    const int n = GetWaypointCount();
    int start = 0;
    for (int w = 0; w < n; ++w) {
        if (point == start) return w;
        if (point < start) return -1;
        if (w + 1 < n) start += detailOf(w);
    }
    return -1;
}

std::vector<Vector3> BezierPathManager::GetPathPoints(bool local) {
    const std::vector<Point> pts = points();
    const int n = int(pts.size());
    std::vector<Vector3> out;
    if (n == 0) return out;
    std::vector<Vector3> at(static_cast<size_t>(n)), in(static_cast<size_t>(n)), outH(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Point& p = pts[size_t(i)];
        at[size_t(i)] = local ? p.wp->localPosition() : p.wp->position();
        // Handles are offsets in the parent's space; turned into world offsets through it.
        const Transform* parent = p.wp->parent();
        in[size_t(i)] = local || !parent ? p.inHandle : parent->transformVector(p.inHandle);
        outH[size_t(i)] = local || !parent ? p.outHandle : parent->transformVector(p.outHandle);
    }
    for (int i = 0; i < n; ++i) {
        if (pts[size_t(i)].inHandle != Vector3::zero() || pts[size_t(i)].outHandle != Vector3::zero())
            continue;
        const Vector3 prev = at[size_t(std::max(i - 1, 0))];
        const Vector3 next = at[size_t(std::min(i + 1, n - 1))];
        const Vector3 tangent = (next - prev) * (i == 0 || i == n - 1 ? 1.0f : 0.5f);
        outH[size_t(i)] = tangent / 3.0f;
        in[size_t(i)] = -tangent / 3.0f;
    }
    out.push_back(at[0]);
    for (int s = 0; s + 1 < n; ++s) {
        const Vector3 p0 = at[size_t(s)], p1 = at[size_t(s)] + outH[size_t(s)];
        const Vector3 p2 = at[size_t(s + 1)] + in[size_t(s + 1)], p3 = at[size_t(s + 1)];
        const int detail = detailOf(s);
        for (int j = 1; j <= detail; ++j) {
            if (j == detail) {
                out.push_back(p3); // the waypoint itself, exactly
                break;
            }
            const float t = float(j) / float(detail), u = 1.0f - t;
            out.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
        }
    }
    return out;
}

std::vector<Quaternion> BezierPathManager::GetPathRotations(bool local) {
    const std::vector<Point> pts = points();
    const int n = int(pts.size());
    std::vector<Quaternion> out;
    if (n == 0) return out;
    auto rot = [&](int i) {
        return local ? pts[size_t(i)].wp->localRotation() : pts[size_t(i)].wp->rotation();
    };
    out.push_back(rot(0));
    for (int s = 0; s + 1 < n; ++s) {
        const int detail = detailOf(s);
        for (int j = 1; j <= detail; ++j)
            out.push_back(Quaternion::slerp(rot(s), rot(s + 1), float(j) / float(detail)));
    }
    return out;
}

} // namespace game
