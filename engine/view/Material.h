#pragma once
// Surface appearance: a colour, an optional texture from the data folder, tiling, a highlight
// (specular strength and smoothness), light given off (emission, not shaded and not darkened by
// shadow) and whether light and fog apply. A colour with alpha below 1 is drawn blended, after the
// opaque surfaces.
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Archive.h"

namespace engine {

// A texture asset by path under the data folder's assets ("textures/crate.png"). Decoded by the
// renderer on first use; headless runs never read the file.
struct TextureRef {
    std::string path;
    bool empty() const { return path.empty(); }
    friend bool operator==(const TextureRef&, const TextureRef&) = default;
};
void serialize(Archive& ar, TextureRef& ref);

// A mesh asset by path under the assets folder ("models/crate.glb"); read by the renderer.
struct MeshRef {
    std::string path;
    bool empty() const { return path.empty(); }
    friend bool operator==(const MeshRef&, const MeshRef&) = default;
};
void serialize(Archive& ar, MeshRef& ref);

struct Material {
    Color color = Color::white();
    TextureRef texture;
    Vector2 tiling = Vector2(1, 1);
    Vector2 offset = Vector2(0, 0);
    // Surface relief in tangent space (x along u, y along v, z out), tiled as the texture is;
    // normalStrength scales it (0 flat).
    TextureRef normalMap;
    float normalStrength = 1;
    bool unlit = false;
    float specular = 0.2f;   // 0: matte; 1: a bright highlight
    float smoothness = 0.4f; // 0: a broad highlight; 1: a tight one
    Color emission = Color::black();

    bool transparent() const { return color.a < 0.999f; }

    template <class D>
    static void describe(D& d) {
        d.field("color", &Material::color)
            .field("texture", &Material::texture)
            .field("tiling", &Material::tiling)
            .field("offset", &Material::offset)
            .field("normalMap", &Material::normalMap)
            .field("normalStrength", &Material::normalStrength)
            .field("unlit", &Material::unlit)
            .field("specular", &Material::specular)
            .field("smoothness", &Material::smoothness)
            .field("emission", &Material::emission);
    }
};

} // namespace engine
