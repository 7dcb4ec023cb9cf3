#pragma once
// The shape of a path through waypoints: straight or Catmull-Rom segments, open or closed, measured
// by arc length so that movement along it can keep an even speed. Curved segments are sampled a
// fixed number of times each; positions are evaluated on the curve itself, the samples only map
// distance to the curve parameter.
#include <span>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

enum class PathType { Linear = 0, CatmullRom = 1 };

class PathShape {
public:
    static constexpr int kMaxResolution = 1000;

    PathShape() = default;
    // Fewer than two points (or a point that is not finite) gives an invalid, empty shape.
    // `resolution` is the number of samples per curved segment, clamped to 1..kMaxResolution.
    PathShape(std::span<const Vector3> points, PathType type, bool closed, int resolution = 10);

    bool valid() const { return m_points.size() >= 2; }
    PathType type() const { return m_type; }
    bool closed() const { return m_closed; }
    int resolution() const { return m_resolution; }
    int pointCount() const { return int(m_points.size()); }
    // pointCount() - 1 for an open path; pointCount() for a closed one (the last returns to the start).
    int segmentCount() const { return m_segments; }
    const Vector3& point(int index) const { return m_points[size_t(index)]; }
    float length() const { return m_length; }

    // Arc length from the start to the start of segment `index`, for index 0..segmentCount(); the
    // last is length(). On a closed path index segmentCount() is the return to point 0.
    float waypointDistance(int index) const { return m_waypointDistance[size_t(index)]; }

    // Position at an arc length, clamped to 0..length() (callers wrap closed paths themselves).
    Vector3 pointAt(float distance) const;
    // Segment and curve parameter (0..1) at an arc length, clamped like pointAt.
    void locate(float distance, int& segment, float& t) const;
    // The curve itself: segment 0..segmentCount()-1, t in 0..1.
    Vector3 evaluate(int segment, float t) const;

private:
    Vector3 controlPoint(int index) const;

    std::vector<Vector3> m_points;
    // Per segment, the cubic a t^3 + b t^2 + c t + d (straight segments have a = b = 0).
    std::vector<Vector3> m_coefficients;
    // Cumulative arc length at each sample: (resolution + 1) per segment, the first of each segment
    // equal to the last of the one before.
    std::vector<float> m_sampleDistance;
    std::vector<float> m_waypointDistance;
    PathType m_type = PathType::Linear;
    bool m_closed = false;
    int m_resolution = 1;
    int m_segments = 0;
    float m_length = 0;
};

} // namespace engine
