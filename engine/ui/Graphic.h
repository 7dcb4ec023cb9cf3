#pragma once
// Something a canvas draws: an image or a text label. Hit testing finds graphics that are raycast
// targets; a disabled graphic neither draws nor takes the pointer.
#include "engine/scene/Describe.h"

namespace engine {

class Graphic : public Component {
public:
    // Which of the two it is: the renderer picks its drawing by it, with no type query per element
    // a frame.
    enum class Kind : uint8_t { Image, Text };
    Kind kind() const { return m_kind; }

    Color color = Color::white();
    bool raycastTarget = true;

    // Multiplies `color` when drawn: set by a selectable's press and disabled colours, never saved.
    Color tint() const { return m_tint; }
    void setTint(Color c) { m_tint = c; }
    // Colour as drawn in the last layout: colour × tint, alpha × the canvas groups' alpha.
    Color drawColor() const { return m_drawColor; }

    template <class D>
    static void describe(D& d) {
        d.field("color", &Graphic::color).field("raycastTarget", &Graphic::raycastTarget);
    }

protected:
    explicit Graphic(Kind kind) : m_kind(kind) {}

private:
    friend class UISystem;
    Kind m_kind;
    Color m_tint = Color::white();
    Color m_drawColor = Color::white();
};

} // namespace engine
