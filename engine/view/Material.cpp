#include "engine/view/Material.h"

namespace engine {

void serialize(Archive& ar, TextureRef& ref) {
    ar.assetPath(ref.path, "texture");
}

} // namespace engine
