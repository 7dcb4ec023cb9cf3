#pragma once
// A path: the waypoints a follower goes through, in order. Without a configured list, the path
// object's children are its waypoints, so a path in scene data is an object with one child per
// waypoint.
#include <functional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/SceneObject.h"

namespace game {

// A path as a follower goes through it, laid out once per start.
struct PathLayout {
    std::vector<engine::Vector3> points;       // the points, in order
    std::vector<engine::Quaternion> rotations; // the rotation at each point
    std::vector<int> waypointPoints;           // the point of each waypoint, ascending

    int waypointCount() const { return int(waypointPoints.size()); }
    // -1 for a point between waypoints or outside the path.
    int waypointOfPoint(int point) const;
    // -1 outside the path.
    int pointOfWaypoint(int waypoint) const;
};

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

    // The points, rotations and waypoint indices at once (positions local to the waypoints'
    // parents when `local`); a waypoint that no longer exists is left out with one warning.
    virtual PathLayout Layout(bool local = false);

    // Parts of the layout, each laid out afresh: for one-off questions, not for a whole path.
    std::vector<engine::Vector3> GetPathPoints(bool local = false) { return Layout(local).points; }
    std::vector<engine::Quaternion> GetPathRotations(bool local = false) { return Layout(local).rotations; }
    int GetWaypointCount() { return Layout().waypointCount(); }
    // Waypoint index of a path point; -1 for a point between waypoints or outside the path.
    int GetWaypointIndex(int point) { return Layout().waypointOfPoint(point); }
    // Path point of a waypoint; -1 outside the path.
    int GetPointIndex(int waypoint) { return Layout().pointOfWaypoint(waypoint); }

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

protected:
    // The one rule for which waypoints a path has: of `configured` entries (the i-th one's
    // transform given by `at`), those that still exist, with one warning for the ones gone; with
    // none configured, every child. `kept` gets the configured index of each (empty for children).
    std::vector<engine::Transform*> resolveWaypoints(size_t configured,
                                                     const std::function<engine::Transform*(size_t)>& at,
                                                     std::vector<size_t>* kept = nullptr);
};

} // namespace game
