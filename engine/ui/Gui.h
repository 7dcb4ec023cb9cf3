#pragma once
// The immediate-mode pass: components call it from their per-frame hooks, and it records what to
// draw this frame (labels, boxes, buttons, textures) at pixel rectangles with the origin at the
// top-left of the screen, y down. button() reports a click of this frame: a press that began inside
// the rectangle and was released inside it. Drawn above every canvas; cleared as each frame begins.
//
//   void onUpdate() override {
//       Gui& gui = world().system<UISystem>().gui();
//       gui.label({20, 20, 200, 30}, name);
//       if (gui.button({20, 60, 120, 40}, "Buy")) buy();
//   }
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/Assets.h"
#include "engine/ui/Rect.h"

namespace engine {

class Gui {
public:
    enum class Kind { Label, Box, Button, Texture };
    struct Command {
        Kind kind = Kind::Label;
        Rect rect; // pixels, top-left origin
        std::string text;
        SpriteRef sprite;
        Color color = Color::white();
        int fontSize = 14;
    };

    Color color = Color::white(); // for the commands that follow
    int fontSize = 14;

    void label(const Rect& r, std::string_view text);
    void box(const Rect& r, std::string_view text = {});
    void texture(const Rect& r, const SpriteRef& sprite);
    bool button(const Rect& r, std::string_view text);
    // True when a press that began inside r was released inside it this frame.
    bool clicked(const Rect& r) const;

    const std::vector<Command>& commands() const { return m_commands; }

private:
    friend class UISystem;
    struct Release {
        Vector2 press, release; // top-left origin
    };
    void push(Kind kind, const Rect& r, std::string_view text, const SpriteRef* sprite);
    std::vector<Command> m_commands;
    std::vector<Release> m_releases;
};

} // namespace engine
