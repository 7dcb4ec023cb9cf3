#pragma once
// A text label. Layout metrics come from the font (Font.h); drawing is the renderer's.
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/Assets.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"

namespace engine {

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

class Text final : public Graphic {
public:
    Text() : Graphic(Kind::Text) {}
    std::string text;
    FontRef font;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true; // break lines at the rectangle's width
    float lineSpacing = 1;

    const std::string& getText() const { return text; }
    // Into the text's own room: a label set again and again (a counter, an offer) allocates only
    // when it outgrows what it held.
    void setText(std::string_view value) { text.assign(value); }

    const Font& fontFace() const;
    // Lines as laid out in the rectangle of the last layout (wrapped when `wrap`).
    const std::vector<TextLine>& lines() const;
    // Width of the longest line without wrapping, and the height of the lines in the current
    // rectangle, in canvas units.
    float preferredWidth() const;
    float preferredHeight() const;
    // Top-left of each line's box in the element's rectangle units (y up), aligned as configured.
    Vector2 linePosition(size_t line) const;

    static void describe(Describe<Text>& d) {
        Graphic::describe(d);
        d.field("text", &Text::text)
            .field("font", &Text::font)
            .field("fontSize", &Text::fontSize)
            .field("alignment", &Text::alignment)
            .field("wrap", &Text::wrap)
            .field("lineSpacing", &Text::lineSpacing);
    }

private:
    float size() const { return float(fontSize > 0 ? fontSize : 0); }
    float wrapWidth() const;
    void relayout() const;
    // Cache of the last layout: recomputed when any input changes.
    mutable std::vector<TextLine> m_lines;
    mutable std::string m_laidText;
    mutable FontRef m_laidFontRef;
    mutable float m_laidSize = -1, m_laidWidth = -1;
    mutable std::shared_ptr<const Font> m_font;
    mutable std::string m_fontPath;
};

} // namespace engine

FIELDOPS_ENUM(engine::TextAnchor, {0, "UpperLeft"}, {1, "UpperCenter"}, {2, "UpperRight"}, {3, "MiddleLeft"},
              {4, "MiddleCenter"}, {5, "MiddleRight"}, {6, "LowerLeft"}, {7, "LowerCenter"},
              {8, "LowerRight"});
