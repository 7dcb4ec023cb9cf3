/*
 * Loads TrueType metrics, shares the loaded fonts by asset path and breaks text into measured
 * lines. A path goes through the resolver to a file, is parsed once and stays in a process-wide
 * library; a path that fails is stored with the default font instead. Metrics are kept per em, so
 * one Font serves every size and callers multiply by the size they want. Layout walks the text
 * once, adding up kerned advances and remembering the last place where the line may break.
 */
#include "engine/ui/Font.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "engine/core/Log.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC // the renderer may carry its own copy
#include <stb/stb_truetype.h>

namespace engine {

// The parser's info points into data, so the bytes must stay unchanged for as long as info is
// used. Moving the owning unique_ptr is fine because the Impl itself does not move.
struct Font::Impl {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    float emScale = 0; // per unit em
};

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
Font::~Font() = default;

namespace {
// A font file larger than this is refused rather than read whole.
constexpr uintmax_t kMaxFontBytes = 64u * 1024 * 1024;
constexpr int16_t kUnknownKern = INT16_MIN; // never a looked-up value (those are clamped)

bool readFile(const std::string& file, std::vector<unsigned char>& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size == 0 || size > kMaxFontBytes) return false;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    out.resize(size_t(size));
    size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    // A short read counts as failure, so the parser does not get a buffer with an unread tail.
    return got == out.size();
}

// One code point from UTF-8; a bad byte gives U+FFFD and advances by one.
uint32_t decode(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c >> 5) == 6) {
        extra = 1, cp = c & 0x1F;
    } else if ((c >> 4) == 14) {
        extra = 2, cp = c & 0x0F;
    } else if ((c >> 3) == 30) {
        extra = 3, cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            // Advancing past the lead byte alone lets the byte that broke the sequence be decoded
            // by itself, so a valid character after a stray lead is kept.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return cp;
}
} // namespace

std::shared_ptr<const Font> Font::load(const std::string& file) {
    auto impl = std::make_unique<Impl>();
    if (!readFile(file, impl->data)) {
        Log::error("font file cannot be read: " + file);
        return nullptr;
    }
    // Index 0 picks the first font when the file is a collection; a negative offset means the data
    // is not a recognised font.
    int offset = stbtt_GetFontOffsetForIndex(impl->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, impl->data.data(), offset)) {
        Log::error("not a TrueType font: " + file);
        return nullptr;
    }
    std::shared_ptr<Font> font(new Font());
    font->m_file = file;
    // With 2048 units per em this is 1/2048, so an advance of 1024 units is stored as 0.5 and
    // measures 8 pixels at size 16.
    impl->emScale = stbtt_ScaleForMappingEmToPixels(&impl->info, 1.0f);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&impl->info, &ascent, &descent, &gap);
    font->m_ascent = ascent * impl->emScale;
    font->m_descent = descent * impl->emScale;
    // Descent is negative below the baseline, so subtracting it adds its depth to the line height.
    font->m_lineHeight = (ascent - descent + gap) * impl->emScale;
    font->m_asciiAdvance.resize(128);
    for (int cp = 0; cp < 128; ++cp) {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&impl->info, cp, &adv, &lsb);
        font->m_asciiAdvance[cp] = adv * impl->emScale;
    }
    font->m_asciiKern.assign(128 * 128, kUnknownKern);
    font->m_impl = std::move(impl);
    return font;
}

std::shared_ptr<const Font> Font::fallback() {
    static std::shared_ptr<const Font> f = [] {
        std::shared_ptr<Font> font(new Font());
        font->m_asciiAdvance.assign(128, 0.5f);
        return font;
    }();
    return f;
}

float Font::advance(uint32_t codepoint, float size, uint32_t previous) const {
    if (codepoint == '\n') return 0;
    // The fallback font has no Impl, so this must return before anything below reads the font
    // tables.
    if (!m_impl) return 0.5f * size;
    float a;
    if (codepoint < 128) {
        a = m_asciiAdvance[codepoint];
    } else {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&m_impl->info, int(codepoint), &adv, &lsb);
        a = adv * m_impl->emScale;
    }
    if (previous) {
        int kern;
        if (codepoint < 128 && previous < 128) {
            // The previous character selects the row: A (65) followed by V (86) is entry 65 * 128
            // + 86 = 8406. The reference lets the first lookup fill the entry in place.
            int16_t& known = m_asciiKern[previous * 128 + codepoint];
            if (known == kUnknownKern)
                known = int16_t(
                    std::clamp(stbtt_GetCodepointKernAdvance(&m_impl->info, int(previous), int(codepoint)),
                               -32767, 32767));
            kern = known;
        } else {
            kern = stbtt_GetCodepointKernAdvance(&m_impl->info, int(previous), int(codepoint));
        }
        a += kern * m_impl->emScale;
    }
    return a * size;
}

// ---------------------------------------------------------------- library

namespace {
struct Library {
    std::map<std::string, std::shared_ptr<const Font>, std::less<>> byPath;
    std::shared_ptr<const Font> defaultFont;
    FontLibrary::Resolver resolver;
    bool warnedFallback = false;
};
// The library is built on the first call, so it is ready even for callers that run during static
// initialisation.
Library& library() {
    static Library l;
    return l;
}
} // namespace

void FontLibrary::setResolver(Resolver resolver) {
    library().resolver = std::move(resolver);
    // Cached entries came from the old mapping, so they are dropped. Fonts already handed out live
    // on through their shared pointers.
    library().byPath.clear();
}

std::string FontLibrary::findSystemFont() {
    namespace fs = std::filesystem;
    const char* known[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    };
    std::error_code ec;
    for (const char* k : known)
        if (fs::is_regular_file(k, ec)) return k;
    // Any DejaVu Sans, then any TrueType file, under the system font folder.
    std::string any;
    // If the folder cannot be opened, ec is set and the loop is skipped, which leaves the result
    // empty.
    for (auto it = fs::recursive_directory_iterator("/usr/share/fonts",
                                                    fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path& p = it->path();
        if (p.filename() == "DejaVuSans.ttf") return p.string();
        if (any.empty() && p.extension() == ".ttf") any = p.string();
    }
    return any;
}

std::shared_ptr<const Font> FontLibrary::defaultFont() {
    Library& lib = library();
    if (!lib.defaultFont) {
        std::string file = findSystemFont();
        if (!file.empty()) lib.defaultFont = Font::load(file);
        // Covers both a missing font file and one that fails to load, so the function does not
        // return null.
        if (!lib.defaultFont) {
            if (!lib.warnedFallback)
                Log::warning("no system font found (install fonts-dejavu-core); text sizes are estimates");
            lib.warnedFallback = true;
            lib.defaultFont = Font::fallback();
        }
    }
    return lib.defaultFont;
}

std::shared_ptr<const Font> FontLibrary::get(std::string_view assetPath) {
    if (assetPath.empty()) return defaultFont();
    Library& lib = library();
    auto it = lib.byPath.find(assetPath);
    if (it != lib.byPath.end()) return it->second;
    std::string file = lib.resolver ? lib.resolver(assetPath) : std::string(assetPath);
    std::shared_ptr<const Font> font;
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) font = Font::load(file);
    if (!font) {
        Log::warning("font '" + std::string(assetPath) + "' not found; the default font is used");
        font = defaultFont();
    }
    // Failures are stored too, so a missing font is searched for and warned about once per path
    // until the resolver changes.
    lib.byPath.emplace(std::string(assetPath), font);
    return font;
}

// ---------------------------------------------------------------- layout

void layoutText(const Font& font, std::string_view text, float size, float maxWidth,
                std::vector<TextLine>& out) {
    out.clear();
    const bool wrap = maxWidth > 0;
    size_t lineBegin = 0;
    float width = 0;        // of the line so far, trailing spaces included
    size_t contentEnd = 0;  // after the last non-space character of the line
    float contentWidth = 0; // width up to contentEnd
    size_t breakStart = 0;  // after the last space that follows content on this line; 0 for none
    size_t breakContentEnd = 0;
    float breakContentWidth = 0;
    uint32_t previous = 0;
    // Every line goes through here, and its width counts only up to the last visible character.
    // Empty text still gives one empty line, and a final line break gives an empty line after it.
    auto emit = [&](size_t end, float w) {
        if (end < lineBegin) end = lineBegin;
        out.push_back({uint32_t(lineBegin), uint32_t(end - lineBegin), end > lineBegin ? w : 0.0f});
    };
    auto newLine = [&](size_t begin) {
        lineBegin = contentEnd = begin;
        width = contentWidth = 0;
        breakStart = 0;
        // Kerning does not reach across a line start.
        previous = 0;
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = i;
        const uint32_t cp = decode(text, i);
        if (cp == '\n') {
            emit(contentEnd, contentWidth);
            newLine(i);
            continue;
        }
        float adv = font.advance(cp, size, previous);
        if (cp == ' ') {
            // Leading spaces offer no break, since breaking there would emit an empty line. In a
            // run of spaces the last one wins, so the next line starts at the word.
            if (contentEnd > lineBegin) {
                breakStart = i;
                breakContentEnd = contentEnd;
                breakContentWidth = contentWidth;
            }
            // Spaces are added without a width check, so they may hang past the edge without
            // causing a break.
            width += adv;
            previous = cp;
            continue;
        }
        // With 5 units per character and a width of 20, "ab cde" reaches 20 at c, and d would make
        // 25. "ab" is emitted with width 10, c is carried down, and the second line ends as "cde"
        // with width 15.
        if (wrap && contentEnd > lineBegin && width + adv > maxWidth && breakStart > lineBegin) {
            // Break at the last space; the part of the word already read moves down.
            emit(breakContentEnd, breakContentWidth);
            const size_t carriedBegin = breakStart;
            newLine(carriedBegin);
            // The carried part is measured again because its first character was kerned against
            // the space, which is no longer before it.
            for (size_t k = carriedBegin; k < at;) {
                uint32_t c = decode(text, k);
                width += font.advance(c, size, previous);
                previous = c;
            }
            contentWidth = width;
            contentEnd = at;
            adv = font.advance(cp, size, previous);
        }
        // This is checked after the word break as well, since the carried part plus this character
        // can still be too wide. Requiring content on the line means a character wider than
        // maxWidth gets a line to itself instead of breaking forever.
        if (wrap && contentEnd > lineBegin && width + adv > maxWidth) {
            // A word wider than the line: break between characters.
            emit(contentEnd, contentWidth);
            newLine(at);
            adv = font.advance(cp, size, 0);
        }
        width += adv;
        contentWidth = width;
        contentEnd = i;
        previous = cp;
    }
    emit(contentEnd, contentWidth);
}

} // namespace engine
