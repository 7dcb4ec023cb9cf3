/*
 * Converts points between world space, the viewport (0 to 1 across the camera's rectangle) and
 * screen pixels, and picks a world's main camera. Matrices and rectangles are worked out on each
 * call from the fields, the transform and the registry's screen size, so a changed field takes
 * effect at once. Going back from the screen runs through a ray from the near plane to the far
 * plane.
 */
#include "engine/view/Camera.h"

#include <cmath>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

FIELDOPS_COMPONENT(Camera);

void Camera::describe(Describe<Camera>& d) {
    d.field("fieldOfView", &Camera::fieldOfView)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("depth", &Camera::depth)
        .field("clearFlags", &Camera::clearFlags)
        .field("backgroundColor", &Camera::backgroundColor)
        .field("orthographic", &Camera::orthographic)
        .field("orthographicSize", &Camera::orthographicSize)
        .field("rect", &Camera::rect)
        .field("cullingMask", &Camera::cullingMask);
}

void Camera::onEnable() {
    RenderRegistry& r = renderRegistry(world());
    // Taken anew on each enabling, so a camera that is switched off and on goes behind the others
    // in a tie of depth.
    m_enableSerial = r.nextEnableSerial();
    r.cameras.add(*this);
}

void Camera::onDisable() {
    renderRegistry(world()).cameras.remove(*this);
}

Camera* Camera::main(World& world) {
    RenderRegistry* r = world.findSystem<RenderRegistry>();
    if (!r) return nullptr;
    Camera* best = nullptr;
    for (size_t i = 0; i < r->cameras.size(); ++i) {
        Camera* c = (*r).cameras[i];
        if (!c || !c->isActiveAndEnabled() || !c->object().compareTag("MainCamera")) continue;
        // The lowest depth wins, and among equals the camera enabled first, so the result does not
        // depend on the registry's order.
        if (!best || c->depth < best->depth ||
            (c->depth == best->depth && c->m_enableSerial < best->m_enableSerial))
            best = c;
    }
    return best;
}

Camera* Camera::main() {
    World* w = World::current();
    return w ? main(*w) : nullptr;
}

namespace {
// A rectangle clamped to the screen, so a rect outside 0..1 never yields a negative size.
Vector4 clampedRect(Vector4 r) {
    auto fix = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    // Both edges are clamped and the size is taken from them: x 0.75 with width 0.5 gives edges
    // 0.75 and 1, so a width of 0.25. Values that are not finite count as 0.
    float x0 = mathf::clamp01(fix(r.x)), y0 = mathf::clamp01(fix(r.y));
    float x1 = mathf::clamp01(fix(r.x) + fix(r.z)), y1 = mathf::clamp01(fix(r.y) + fix(r.w));
    return {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
}
} // namespace

Vector4 Camera::pixelRect() const {
    Vector2 screen = renderRegistry(world()).screenSize();
    Vector4 r = clampedRect(rect);
    return {r.x * screen.x, r.y * screen.y, r.z * screen.x, r.w * screen.y};
}

float Camera::pixelWidth() const {
    return pixelRect().z;
}
float Camera::pixelHeight() const {
    return pixelRect().w;
}
float Camera::aspect() const {
    Vector4 r = pixelRect();
    // An empty rectangle gives 1, which avoids a division by zero.
    return r.w > 0 ? r.z / r.w : 1.0f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    // Built with unit scale, so a scaled camera object does not stretch the view.
    return Matrix4x4::trs(t.position(), t.rotation(), Vector3::one()).inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
    float n = nearClipPlane, f = farClipPlane;
    if (orthographic) {
        // orthographicSize is half the visible height: 5 at an aspect of 2 shows 20 by 10 units.
        float h = orthographicSize, w = h * aspect();
        return Matrix4x4::ortho(-w, w, -h, h, n, f);
    }
    return Matrix4x4::perspective(fieldOfView, aspect(), n, f);
}

Vector3 Camera::worldToViewportPoint(const Vector3& p) const {
    Vector3 view = worldToCameraMatrix().multiplyPoint3x4(p);
    Vector4 clip = projectionMatrix() * Vector4(view, 1);
    // A point on the camera plane has no screen position; keep it finite.
    float w = std::fabs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    // Dividing by w gives -1 to 1, which is mapped to 0 to 1. The z is the view-space distance,
    // not a clip depth, and viewportToWorldPoint takes it back as such.
    return {(clip.x / w + 1) * 0.5f, (clip.y / w + 1) * 0.5f, view.z};
}

Vector3 Camera::viewportToScreenPoint(const Vector3& v) const {
    Vector4 r = pixelRect();
    return {r.x + v.x * r.z, r.y + v.y * r.w, v.z};
}

Vector3 Camera::screenToViewportPoint(const Vector3& s) const {
    Vector4 r = pixelRect();
    return {r.z > 0 ? (s.x - r.x) / r.z : 0.0f, r.w > 0 ? (s.y - r.y) / r.w : 0.0f, s.z};
}

Vector3 Camera::worldToScreenPoint(const Vector3& p) const {
    return viewportToScreenPoint(worldToViewportPoint(p));
}

Ray Camera::viewportPointToRay(const Vector3& v) const {
    // Undoes projection and view together, then sends the same x and y back at clip depths -1
    // (near) and 1 (far). The ray starts on the near plane, not at the camera.
    Matrix4x4 toWorld = (projectionMatrix() * worldToCameraMatrix()).inverse();
    float x = v.x * 2 - 1, y = v.y * 2 - 1;
    Vector3 nearPoint = toWorld.multiplyPoint({x, y, -1});
    Vector3 farPoint = toWorld.multiplyPoint({x, y, 1});
    Vector3 dir = (farPoint - nearPoint).normalized();
    // If the two points give no direction, the ray looks straight ahead.
    if (dir == Vector3::zero()) dir = transform().forward();
    return {nearPoint, dir};
}

Ray Camera::screenPointToRay(const Vector3& s) const {
    return viewportPointToRay(screenToViewportPoint(s));
}

Vector3 Camera::viewportToWorldPoint(const Vector3& v) const {
    // The point at distance v.z in front of the camera along the ray through (x, y).
    Ray ray = viewportPointToRay(v);
    Vector3 fwd = transform().forward();
    float along = Vector3::dot(ray.direction, fwd);
    Vector3 camPos = transform().position();
    if (orthographic) {
        // The ray already starts on the near plane, so that distance is taken off: with a near
        // plane of 0.3 and z 10, it travels 9.7.
        float start = Vector3::dot(ray.origin - camPos, fwd);
        return ray.origin + ray.direction * ((v.z - start) / (along != 0 ? along : 1));
    }
    // z is measured along the forward axis, while the ray may slant. At 60 degrees off axis, along
    // is 0.5, so a z of 10 needs 20 units of ray.
    return camPos + ray.direction * (along > 1e-6f ? v.z / along : v.z);
}

Vector3 Camera::screenToWorldPoint(const Vector3& s) const {
    return viewportToWorldPoint(screenToViewportPoint(s));
}

} // namespace engine
