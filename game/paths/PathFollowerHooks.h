#pragma once
// What the waypoint follower tells the game components that ride on its object. A component
// derives from the hook it answers; the follower finds it by type, so a misspelt name fails to
// build instead of going quiet.
namespace game {

// A flying enemy that keeps a home position (the drone): when the follower stops, where it stands
// becomes that position.
class IPathOrigin {
public:
    virtual ~IPathOrigin() = default;
    virtual void SetOriginVector() = 0;
};

// A flyer told of its arrival by a waypoint event bound to the follower's CallAlert (the helicopter).
class IPathArrival {
public:
    virtual ~IPathArrival() = default;
    virtual void ReachedToDstPoint() = 0;
};

// A table of per-waypoint actions (the player's vehicle): it binds its rows to the follower's
// waypoint events each time the follower lays out its path, with addWaypointListener.
class IWaypointTable {
public:
    virtual ~IWaypointTable() = default;
    virtual void SubscribeToEventFunction() = 0;
};

} // namespace game
