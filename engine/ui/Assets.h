#pragma once
// Sprites and fonts are data assets named by path; the renderer resolves them, layout only needs
// font metrics (Font.h).
#include <string>

#include "engine/scene/Archive.h"

namespace engine {

struct SpriteRef {
    std::string path; // empty: no sprite (a plain colour)
    bool empty() const { return path.empty(); }
    friend bool operator==(const SpriteRef&, const SpriteRef&) = default;
};

struct FontRef {
    std::string path; // empty: the default system font
    friend bool operator==(const FontRef&, const FontRef&) = default;
};

inline void serialize(Archive& ar, SpriteRef& s) {
    ar.assetPath(s.path, "sprite");
}
inline void serialize(Archive& ar, FontRef& f) {
    ar.assetPath(f.path, "font");
}

} // namespace engine
