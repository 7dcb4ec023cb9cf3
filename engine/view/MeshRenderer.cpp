/*
 * Lists mesh renderers in the world's render registry while they are enabled, and gives a bounding
 * radius for each unscaled shape.
 */
#include "engine/view/MeshRenderer.h"

#include "engine/scene/World.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

FIELDOPS_COMPONENT(MeshRenderer);

void MeshRenderer::describe(Describe<MeshRenderer>& d) {
    d.field("shape", &MeshRenderer::shape)
        .field("mesh", &MeshRenderer::mesh)
        .field("material", &MeshRenderer::material)
        .field("castShadows", &MeshRenderer::castShadows)
        .field("receiveShadows", &MeshRenderer::receiveShadows)
        .field("shadowsOnly", &MeshRenderer::shadowsOnly);
}

void MeshRenderer::onEnable() {
    renderRegistry(world()).meshes.add(*this);
}

void MeshRenderer::onDisable() {
    renderRegistry(world()).meshes.remove(*this);
}

float boundingRadius(PrimitiveShape shape) {
    switch (shape) {
    case PrimitiveShape::Box:
        // Half the unit cube's diagonal, sqrt(3) / 2 = 0.86603, rounded up so that the corners
        // stay inside.
        return 0.8661f;
    case PrimitiveShape::Sphere:
        return 0.5f;
    case PrimitiveShape::Capsule:
        return 1.0f;
    case PrimitiveShape::Cylinder:
        // From the centre to the rim: sqrt(1 * 1 + 0.5 * 0.5) = 1.11803, rounded up.
        return 1.1181f;
    case PrimitiveShape::Plane:
        return 7.0711f;
    case PrimitiveShape::Quad:
        return 0.7072f;
    }
    // Reached only by a value outside the enum.
    return 1.0f;
}

} // namespace engine
