/*
 * Finds the waypoints of a path, from its configured list or else from its children, and lays them
 * out as matching lists of points and rotations. In this plain layout the points are the waypoints
 * themselves, while the lookups of PathLayout also serve layouts that have samples in between.
 */
#include "game/paths/PathManager.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(PathManager);

int PathLayout::waypointOfPoint(int point) const {
    // The binary search relies on waypointPoints being ascending. With {0, 10, 20}, point 10 gives
    // waypoint 1, while point 11 lands on 20, does not match and gives -1.
    auto it = std::lower_bound(waypointPoints.begin(), waypointPoints.end(), point);
    return it != waypointPoints.end() && *it == point ? int(it - waypointPoints.begin()) : -1;
}

int PathLayout::pointOfWaypoint(int waypoint) const {
    return waypoint >= 0 && waypoint < waypointCount() ? waypointPoints[size_t(waypoint)] : -1;
}

std::vector<Transform*> PathManager::resolveWaypoints(size_t configured,
                                                      const std::function<Transform*(size_t)>& at,
                                                      std::vector<size_t>* kept) {
    std::vector<Transform*> out;
    if (kept) kept->clear();
    // The fallback depends on how many entries are configured, not on how many still exist: a list
    // whose waypoints are all gone gives an empty result and does not switch to the children.
    if (configured == 0) {
        out = transform().children();
        return out;
    }
    out.reserve(configured);
    int gone = 0;
    for (size_t i = 0; i < configured; ++i) {
        if (Transform* t = at(i)) {
            out.push_back(t);
            if (kept) kept->push_back(i);
        } else {
            ++gone;
        }
    }
    if (gone > 0)
        Log::warning("path " + object().name() + ": " + std::to_string(gone) + " waypoint(s) no longer exist",
                     object().path());
    return out;
}

std::vector<Transform*> PathManager::GetWaypoints() {
    return resolveWaypoints(waypoints.size(), [&](size_t i) { return waypoints[i].get(); });
}

PathLayout PathManager::Layout(bool local) {
    PathLayout out;
    const std::vector<Transform*> wps = GetWaypoints();
    out.points.reserve(wps.size());
    out.rotations.reserve(wps.size());
    for (Transform* t : wps) {
        out.points.push_back(local ? t->localPosition() : t->position());
        out.rotations.push_back(local ? t->localRotation() : t->rotation());
        // The size is taken before the push, so waypoint i maps to point i.
        out.waypointPoints.push_back(int(out.waypointPoints.size()));
    }
    return out;
}

} // namespace game
