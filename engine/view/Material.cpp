/*
 * Archives texture and mesh references as asset paths, tagged by kind.
 */
#include "engine/view/Material.h"

namespace engine {

void serialize(Archive& ar, TextureRef& ref) {
    ar.assetPath(ref.path, "texture");
}

void serialize(Archive& ar, MeshRef& ref) {
    ar.assetPath(ref.path, "mesh");
}

} // namespace engine
