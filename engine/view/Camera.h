#pragma once
// Cameras: where the world is seen from and how it maps to the screen. Screen points are pixels
// with the origin at the bottom-left corner of the screen (y up); z is the distance in front of
// the camera in world units. Viewport points are the same in 0..1 of the camera's rectangle.
#include <cstdint>

#include "engine/core/Math.h"
#include "engine/core/Ray.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"

namespace engine {

// Skybox: the render settings' sky (a gradient with the sun), fogged like the scene.
enum class CameraClearFlags { SolidColor, Depth, Nothing, Skybox };

class Camera final : public Component {
public:
    float fieldOfView = 60; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    float depth = 0; // lower draws first
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor = Color(0.19f, 0.30f, 0.47f, 1);
    bool orthographic = false;
    float orthographicSize = 5; // half the view height, world units
    // Normalised viewport rectangle (x, y, width, height) of the screen.
    Vector4 rect = Vector4(0, 0, 1, 1);
    int cullingMask = -1; // one bit per layer

    static void describe(Describe<Camera>& d);

    // The enabled camera on an active object tagged "MainCamera" (the lowest depth, then the one
    // enabled first); nullptr when there is none.
    static Camera* main(World& world);
    static Camera* main();

    // Pixel size of the camera's viewport on the current screen.
    float pixelWidth() const;
    float pixelHeight() const;
    float aspect() const;
    // Viewport in pixels (x, y from the bottom-left, width, height).
    Vector4 pixelRect() const;

    // World to view space (x right, y up, z forward); scale of the camera's object is ignored.
    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;

    Vector3 worldToScreenPoint(const Vector3& world) const;
    Vector3 worldToViewportPoint(const Vector3& world) const;
    Vector3 screenToWorldPoint(const Vector3& screen) const;
    Vector3 viewportToWorldPoint(const Vector3& viewport) const;
    Vector3 screenToViewportPoint(const Vector3& screen) const;
    Vector3 viewportToScreenPoint(const Vector3& viewport) const;
    // From the near plane through the screen point; the direction is unit length.
    Ray screenPointToRay(const Vector3& screen) const;
    Ray viewportPointToRay(const Vector3& viewport) const;

    void onEnable() override;
    void onDisable() override;

    // Order in which cameras were enabled, to break depth ties.
    uint32_t enableSerial() const { return m_enableSerial; }

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
    uint32_t m_enableSerial = 0;
};

} // namespace engine

FIELDOPS_ENUM(engine::CameraClearFlags, {0, "SolidColor"}, {1, "Depth"}, {2, "Nothing"}, {3, "Skybox"});
