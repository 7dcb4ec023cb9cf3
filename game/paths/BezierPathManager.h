#pragma once
// A path of cubic Bézier segments between its waypoints. Followers go through the sampled points;
// the waypoint events still belong to the waypoints, which are the samples that start a segment.
#include <vector>

#include "game/paths/PathManager.h"

namespace game {

struct BezierPoint {
    engine::Ref<engine::Transform> wp;
    // Control offsets from the waypoint, in the space of the waypoint's parent. When both are zero
    // the point gets smooth handles from its neighbours.
    engine::Vector3 inHandle;
    engine::Vector3 outHandle;

    template <class D>
    static void describe(D& d) {
        d.field("wp", &BezierPoint::wp)
            .field("inHandle", &BezierPoint::inHandle)
            .field("outHandle", &BezierPoint::outHandle);
    }
};

class BezierPathManager : public PathManager {
public:
    static constexpr int kMaxDetail = 1000;

    // The waypoints with their handles; when empty, the children with smooth handles.
    std::vector<BezierPoint> bPoints;
    // Samples per segment (1..kMaxDetail), and per-segment overrides (missing or below 1: pathDetail).
    int pathDetail = 10;
    std::vector<int> segmentDetail;

    PathLayout Layout(bool local = false) override;

    // Samples in segment `segment`.
    int detailOf(int segment) const;

    template <class D>
    static void describe(D& d) {
        PathManager::describe(d);
        d.field("bPoints", &BezierPathManager::bPoints)
            .field("pathDetail", &BezierPathManager::pathDetail)
            .field("segmentDetail", &BezierPathManager::segmentDetail);
    }
};

} // namespace game
