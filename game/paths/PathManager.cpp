#include "game/paths/PathManager.h"

#include "engine/core/Log.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(PathManager);

std::vector<Transform*> PathManager::GetWaypoints() {
    std::vector<Transform*> out;
    if (waypoints.empty()) {
        out = transform().children();
        return out;
    }
    out.reserve(waypoints.size());
    int gone = 0;
    for (const Ref<Transform>& w : waypoints) {
        if (Transform* t = w.get())
            out.push_back(t);
        else
            ++gone;
    }
    if (gone > 0)
        Log::warning("path " + object().name() + ": " + std::to_string(gone) + " waypoint(s) no longer exist",
                     object().path());
    return out;
}

std::vector<Vector3> PathManager::GetPathPoints(bool local) {
    std::vector<Vector3> out;
    for (Transform* t : GetWaypoints())
        out.push_back(local ? t->localPosition() : t->position());
    return out;
}

std::vector<Quaternion> PathManager::GetPathRotations(bool local) {
    std::vector<Quaternion> out;
    for (Transform* t : GetWaypoints())
        out.push_back(local ? t->localRotation() : t->rotation());
    return out;
}

int PathManager::GetWaypointCount() {
    return int(GetWaypoints().size());
}

int PathManager::GetWaypointIndex(int point) {
    return point >= 0 && point < GetWaypointCount() ? point : -1;
}

int PathManager::GetPointIndex(int waypoint) {
    return waypoint >= 0 && waypoint < GetWaypointCount() ? waypoint : -1;
}

} // namespace game
