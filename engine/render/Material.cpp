/*
 * Hands a texture reference's path to the archive under "texture".
 */
#include "engine/render/Material.h"

namespace engine {

void serialize(Archive& ar, TextureRef& ref) {
    ar.assetPath(ref.path, "texture");
}

} // namespace engine
