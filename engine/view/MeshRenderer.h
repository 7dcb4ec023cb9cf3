#pragma once
// Draws a primitive shape, or a mesh from the data folder, at its object's transform with a
// material. The shapes are the usual unit set: a 1 x 1 x 1 box, a sphere of diameter 1, a capsule
// and a cylinder 2 high and 1 across (along y), a 10 x 10 plane facing up and a 1 x 1 quad facing
// -z; all centred on the object. A mesh that does not load draws the shape instead.
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"
#include "engine/view/Material.h"

namespace engine {

enum class PrimitiveShape { Box, Sphere, Capsule, Cylinder, Plane, Quad };
inline constexpr int kPrimitiveShapeCount = 6;

class MeshRenderer final : public Component {
public:
    PrimitiveShape shape = PrimitiveShape::Box;
    MeshRef mesh; // empty: the shape
    Material material;
    bool castShadows = true;
    bool receiveShadows = true;
    // Unseen by every camera, while its shadow still falls (a first-person body's upper half).
    bool shadowsOnly = false;

    static void describe(Describe<MeshRenderer>& d);

    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

// Radius of a sphere about the object's origin holding the unscaled shape.
float boundingRadius(PrimitiveShape shape);

} // namespace engine

FIELDOPS_ENUM(engine::PrimitiveShape, {0, "Box"}, {1, "Sphere"}, {2, "Capsule"}, {3, "Cylinder"},
              {4, "Plane"}, {5, "Quad"});
