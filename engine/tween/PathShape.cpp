/*
 * Builds a cubic and a table of arc lengths for each segment of a waypoint path, then answers
 * distance queries from them. The constructor computes the coefficients first because the sampling
 * after it evaluates them. A query goes from pointAt to locate, which finds segment and parameter
 * by two binary searches, and then to evaluate. No method changes the shape after construction.
 */
#include "engine/tween/PathShape.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

PathShape::PathShape(std::span<const Vector3> points, PathType type, bool closed, int resolution) {
    // Leaving before m_points is filled is what makes valid() false, and evaluate and locate rely
    // on that.
    if (points.size() < 2) return;
    for (const Vector3& p : points)
        if (!finite(p)) return;
    m_points.assign(points.begin(), points.end());
    m_type = type;
    m_closed = closed;
    // On a straight segment distance grows evenly with the parameter, so one sample is enough.
    m_resolution = type == PathType::Linear ? 1 : std::clamp(resolution, 1, kMaxResolution);
    // Four points give 3 segments when open and 4 when closed, the last running from point 3 back
    // to point 0.
    m_segments = closed ? pointCount() : pointCount() - 1;
    m_coefficients.resize(size_t(m_segments) * 4);
    for (int s = 0; s < m_segments; ++s) {
        Vector3* k = &m_coefficients[size_t(s) * 4];
        const Vector3 p1 = controlPoint(s), p2 = controlPoint(s + 1);
        if (type == PathType::Linear || (p2 - p1).sqrMagnitude() <= 1e-12f) {
            // A repeated waypoint stays a point: the cubic would otherwise loop out and back.
            const bool repeated = (p2 - p1).sqrMagnitude() <= 1e-12f;
            k[0] = k[1] = Vector3::zero();
            k[2] = repeated ? Vector3::zero() : p2 - p1;
        } else {
            const Vector3 p0 = controlPoint(s - 1), p3 = controlPoint(s + 2);
            // Uniform Catmull-Rom. The slope at p1 is half of p2 - p0 seen from both neighbouring
            // segments, so the joint is smooth, and at t = 1 the four terms add up to p2.
            k[0] = 0.5f * (3.0f * p1 - p0 - 3.0f * p2 + p3);
            k[1] = 0.5f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3);
            k[2] = 0.5f * (p2 - p0);
        }
        k[3] = p1;
    }

    const int perSegment = m_resolution + 1;
    m_sampleDistance.resize(size_t(m_segments) * size_t(perSegment));
    // One entry more than there are segments, so the end of a segment can be read as index + 1.
    m_waypointDistance.resize(size_t(m_segments) + 1);
    double total = 0; // summed in double so that long paths keep their small segments
    for (int s = 0; s < m_segments; ++s) {
        m_waypointDistance[size_t(s)] = float(total);
        float* samples = &m_sampleDistance[size_t(s) * size_t(perSegment)];
        samples[0] = float(total);
        Vector3 previous = evaluate(s, 0);
        for (int j = 1; j <= m_resolution; ++j) {
            Vector3 p = evaluate(s, float(j) / float(m_resolution));
            // Adds straight chords between samples, so a curved length comes out slightly short; a
            // higher resolution narrows the gap.
            total += Vector3::distance(previous, p);
            samples[j] = float(total);
            previous = p;
        }
    }
    m_length = float(total);
    m_waypointDistance[size_t(m_segments)] = m_length;
}

Vector3 PathShape::controlPoint(int index) const {
    const int n = pointCount();
    // The % operator keeps the sign, so n is added and taken off again: with 4 points index -1
    // gives 3 and index 5 gives 1.
    if (m_closed) return m_points[size_t(((index % n) + n) % n)];
    // Open ends continue the first and last chords, so the curve leaves and enters along them.
    if (index < 0) return m_points[0] * 2.0f - m_points[1];
    if (index >= n) return m_points[size_t(n - 1)] * 2.0f - m_points[size_t(n - 2)];
    return m_points[size_t(index)];
}

Vector3 PathShape::evaluate(int segment, float t) const {
    if (!valid()) return {};
    segment = std::clamp(segment, 0, m_segments - 1);
    const Vector3* k = &m_coefficients[size_t(segment) * 4];
    // Written as a negation so that NaN also yields the segment's start.
    if (!(t > 0.0f)) return k[3]; // the curve passes through its waypoints exactly
    // Returns the stored waypoint rather than the cubic's sum, which could miss it by rounding.
    if (t >= 1.0f) return controlPoint(segment + 1);
    return ((k[0] * t + k[1]) * t + k[2]) * t + k[3];
}

// Sets both outputs on every path, even for an invalid shape; pointAt passes them in
// uninitialised.
void PathShape::locate(float distance, int& segment, float& t) const {
    segment = 0;
    t = 0;
    if (!valid()) return;
    if (!(distance > 0.0f)) return; // also NaN
    if (distance >= m_length) {
        segment = m_segments - 1;
        t = 1;
        return;
    }
    // First segment that ends beyond the distance; zero-length segments are stepped over.
    auto wpBegin = m_waypointDistance.begin() + 1;
    auto wpEnd = m_waypointDistance.end();
    // Searches the segment ends. For waypoint distances 0, 2, 2, 5 and distance 2, the first end
    // above 2 is that of segment 2, so the empty segment 1 is skipped.
    segment = std::min(int(std::upper_bound(wpBegin, wpEnd, distance) - wpBegin), m_segments - 1);

    const int perSegment = m_resolution + 1;
    const float* samples = &m_sampleDistance[size_t(segment) * size_t(perSegment)];
    const float* last = samples + m_resolution;
    // Starts at the second sample so that next - 1 is always a valid lower neighbour.
    const float* next = std::upper_bound(samples + 1, last + 1, distance);
    if (next > last) next = last;
    const float* prev = next - 1;
    const float span = *next - *prev;
    const float within = span > 0.0f ? mathf::clamp01((distance - *prev) / span) : 0.0f;
    // With resolution 10, a distance halfway between samples 3 and 4 gives t = 0.35.
    t = (float(prev - samples) + within) / float(m_resolution);
}

Vector3 PathShape::pointAt(float distance) const {
    int segment;
    float t;
    locate(distance, segment, t);
    return evaluate(segment, t);
}

} // namespace engine
