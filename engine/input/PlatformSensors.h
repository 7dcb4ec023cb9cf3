#pragma once
// What the platform reports besides keys, pointers and controllers: motion sensors, compass,
// location, the device's orientation and text entry. A device without one of these reports the
// neutral values below (not enabled, at rest, stopped, unknown).
#include <cstdint>

#include "engine/core/Math.h"

namespace engine {

// One accelerometer reading, in units of standard gravity along the device's axes (x right, y up,
// z out of the screen in the device's natural orientation), with the time since the one before.
// Gravity included, as the sensor feels it: its reaction to gravity points up, so a device at
// rest reads (0, 1, 0) upright and (0, 0, 1) lying face up.
struct AccelerationEvent {
    Vector3 acceleration;
    float deltaTime = 0;
};

struct CompassReading {
    bool enabled = false;
    float magneticHeading = 0; // degrees from magnetic north
    float trueHeading = 0;     // degrees from geographic north
    float headingAccuracy = 0; // degrees
    Vector3 rawVector;         // microtesla
    double timestamp = 0;      // seconds
};

struct GyroReading {
    bool enabled = false;
    Quaternion attitude;
    Vector3 gravity;              // units of standard gravity, pointing down: (0, 0, -1) face up
    Vector3 rotationRate;         // radians per second
    Vector3 rotationRateUnbiased; // radians per second, drift removed
    Vector3 userAcceleration;     // units of standard gravity, without gravity (= acceleration + gravity)
    float updateInterval = 0;     // seconds between readings
};

enum class LocationServiceStatus : uint8_t { Stopped, Initializing, Running, Failed };

struct LocationReading {
    bool isEnabledByUser = false;
    LocationServiceStatus status = LocationServiceStatus::Stopped;
    float latitude = 0, longitude = 0, altitude = 0;    // degrees, degrees, metres
    float horizontalAccuracy = 0, verticalAccuracy = 0; // metres
    double timestamp = 0;                               // seconds
};

enum class DeviceOrientation : uint8_t {
    Unknown,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    FaceUp,
    FaceDown
};

// Whether text entry goes through an input method editor: as the platform decides, on, or off.
enum class IMECompositionMode : uint8_t { Auto, On, Off };

} // namespace engine
