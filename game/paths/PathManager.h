#pragma once
// A path: the waypoints a follower goes through, in order. Without a configured list, the path
// object's children are its waypoints, so a path in scene data is an object with one child per
// waypoint.
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/SceneObject.h"

namespace game {

class PathManager : public engine::Component {
public:
    std::vector<engine::Ref<engine::Transform>> waypoints;

    // Settings of editing tools; nothing at run time reads them.
    bool drawCurved = true;
    bool drawDirection = false;
    engine::Color color1{1, 0, 1, 0.5f};
    engine::Color color2{1, 0.92f, 0.016f, 0.5f};
    engine::Vector3 size{0.7f, 0.7f, 0.7f};
    float radius = 0.4f;
    bool skipCustomNames = true;
    engine::Ref<engine::SceneObject> replaceObject;

    // The points a follower goes through: the waypoints' positions, or their local positions.
    virtual std::vector<engine::Vector3> GetPathPoints(bool local = false);
    // The rotation at each of those points (the waypoints' own), for followers that turn per waypoint.
    virtual std::vector<engine::Quaternion> GetPathRotations(bool local = false);
    virtual int GetWaypointCount();
    // Waypoint index of a path point; -1 for a point between waypoints or outside the path.
    virtual int GetWaypointIndex(int point);
    // Path point of a waypoint; -1 outside the path.
    virtual int GetPointIndex(int waypoint);

    // The waypoints in use: the configured ones that still exist (a gone one is skipped with a
    // warning), or else the children in order. Valid for the current call only.
    std::vector<engine::Transform*> GetWaypoints();

    template <class D>
    static void describe(D& d) {
        d.field("waypoints", &PathManager::waypoints)
            .field("drawCurved", &PathManager::drawCurved)
            .field("drawDirection", &PathManager::drawDirection)
            .field("color1", &PathManager::color1)
            .field("color2", &PathManager::color2)
            .field("size", &PathManager::size)
            .field("radius", &PathManager::radius)
            .field("skipCustomNames", &PathManager::skipCustomNames)
            .field("replaceObject", &PathManager::replaceObject);
    }
};

} // namespace game
