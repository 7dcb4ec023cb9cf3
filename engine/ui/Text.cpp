/*
 * Lays out a label's lines with its font and works out their size and aligned positions. lines()
 * refreshes a cached layout on demand, and the height and line positions are built on it;
 * preferredWidth() makes a separate unwrapped layout and leaves the cache alone.
 */
#include "engine/ui/Text.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

FIELDOPS_COMPONENT(Text);

const Font& Text::fontFace() const {
    if (!m_font || m_fontPath != font.path) {
        m_font = FontLibrary::get(font.path);
        m_fontPath = font.path;
    }
    return *m_font;
}

float Text::wrapWidth() const {
    if (!wrap) return 0;
    auto* rt = object().getComponent<RectTransform>();
    float w = rt ? rt->rect().width : 0;
    // Zero tells layoutText not to wrap, so an element without a width keeps its lines whole.
    return w > 0 ? w : 0;
}

void Text::relayout() const {
    const Font& f = fontFace();
    float w = wrapWidth();
    // m_laidSize starts at -1 and size() is never negative, so the first call always lays out.
    if (m_laidText == text && m_laidSize == size() && m_laidWidth == w && m_laidFontRef == font) return;
    layoutText(f, text, size(), w, m_lines);
    m_laidText = text;
    m_laidSize = size();
    m_laidWidth = w;
    m_laidFontRef = font;
}

const std::vector<TextLine>& Text::lines() const {
    relayout();
    return m_lines;
}

float Text::preferredWidth() const {
    std::vector<TextLine> unwrapped;
    layoutText(fontFace(), text, size(), 0, unwrapped);
    float w = 0;
    for (auto& l : unwrapped)
        w = std::max(w, l.width);
    return w;
}

float Text::preferredHeight() const {
    size_t n = lines().size();
    if (n == 0) return 0;
    const Font& f = fontFace();
    float line = f.lineHeight(size()) * lineSpacing;
    // Three lines take two line steps plus one ascent-to-descent extent.
    return line * float(n - 1) + (f.ascent(size()) - f.descent(size()));
}

Vector2 Text::linePosition(size_t index) const {
    const auto& ls = lines();
    auto* rt = object().getComponent<RectTransform>();
    Rect r = rt ? rt->rect() : Rect();
    float lineWidth = index < ls.size() ? ls[index].width : 0;
    float line = fontFace().lineHeight(size()) * lineSpacing;
    float block = preferredHeight();
    // Relies on TextAnchor's order: MiddleRight is 5, so column 2 and row 1.
    int column = int(alignment) % 3, row = int(alignment) / 3;
    float x = column == 0 ? r.xMin() : column == 1 ? r.center().x - lineWidth * 0.5f : r.xMax() - lineWidth;
    float top = row == 0 ? r.yMax() : row == 1 ? r.center().y + block * 0.5f : r.yMin() + block;
    return {x, top - line * float(index)};
}

} // namespace engine
