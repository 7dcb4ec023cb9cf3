/*
 * Records each immediate-mode call as a command holding its own copy of the text and the current
 * colour and font size, and answers clicks from stored releases.
 */
#include "engine/ui/Gui.h"

namespace engine {

void Gui::push(Kind kind, const Rect& r, std::string_view text, const SpriteRef* sprite) {
    Command& c = m_commands.emplace_back();
    c.kind = kind;
    c.rect = r;
    c.text.assign(text);
    if (sprite) c.sprite = *sprite;
    c.color = color;
    c.fontSize = fontSize;
}

void Gui::label(const Rect& r, std::string_view text) {
    push(Kind::Label, r, text, nullptr);
}

void Gui::box(const Rect& r, std::string_view text) {
    push(Kind::Box, r, text, nullptr);
}

void Gui::texture(const Rect& r, const SpriteRef& sprite) {
    push(Kind::Texture, r, {}, &sprite);
}

bool Gui::clicked(const Rect& r) const {
    // Both points must be inside: pressing at x 50 and releasing at x 300 does not click a button
    // spanning 0 to 100.
    for (const Release& rel : m_releases)
        if (r.contains(rel.press) && r.contains(rel.release)) return true;
    return false;
}

bool Gui::button(const Rect& r, std::string_view text) {
    push(Kind::Button, r, text, nullptr);
    return clicked(r);
}

} // namespace engine
