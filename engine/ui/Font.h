#pragma once
// Font metrics for text layout. Fonts are TrueType files: the default is a system font from a
// Debian font package (fonts-dejavu-core), found at run time and never copied into the project.
// Without any font file, metrics fall back to fixed estimates (with one warning), so layout still
// works headless.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Loads a TrueType file; nullptr (with an error) when it cannot be read or parsed.
    static std::shared_ptr<const Font> load(const std::string& file);
    // Fixed estimates: every glyph half an em wide.
    static std::shared_ptr<const Font> fallback();

    const std::string& file() const { return m_file; } // empty for the fallback
    bool isFallback() const { return m_file.empty(); }
    // Horizontal advance of a code point at a font size (pixels per em), kerning with the previous
    // code point (0 for none).
    float advance(uint32_t codepoint, float size, uint32_t previous = 0) const;
    float ascent(float size) const { return m_ascent * size; }
    float descent(float size) const { return m_descent * size; } // negative: below the baseline
    // Baseline to baseline.
    float lineHeight(float size) const { return m_lineHeight * size; }

private:
    Font() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_file;
    std::vector<float> m_asciiAdvance; // per em, for code points below 128
    // Kerning of pairs below 128 in font units, looked up once each: text is drawn every frame and
    // the file's kerning tables are slow to search.
    mutable std::vector<int16_t> m_asciiKern;
    float m_ascent = 0.8f, m_descent = -0.2f, m_lineHeight = 1.15f;
};

// Resolves font asset paths to loaded fonts, once per path.
class FontLibrary {
public:
    // The data layer may map asset paths to files; without a mapper a path naming an existing file
    // is loaded as is, and anything else gets the default font (with a warning).
    using Resolver = std::function<std::string(std::string_view assetPath)>;
    static void setResolver(Resolver resolver);

    // Never null.
    static std::shared_ptr<const Font> get(std::string_view assetPath);
    static std::shared_ptr<const Font> defaultFont();
    // The system font file found at run time; empty when there is none.
    static std::string findSystemFont();
};

struct TextLine {
    uint32_t begin = 0;  // byte offset in the text
    uint32_t length = 0; // bytes, trailing spaces and the line break excluded
    float width = 0;
};

// Breaks text into lines at '\n' and, when maxWidth > 0, at spaces (a word longer than the width
// is broken between characters). Invalid UTF-8 bytes count as one replacement character each.
void layoutText(const Font& font, std::string_view text, float size, float maxWidth,
                std::vector<TextLine>& out);

} // namespace engine
