/*
 * Turns a font file into glyph quads and metrics for text, packing glyph images into one
 * single-channel atlas that grows on demand. Bytes enter through load or fromBytes, which check
 * the header, then cache glyph indices and advances per slot, a slot being a codepoint's place in
 * the baked ranges. Metrics come straight from font units times emScale, while glyph() goes
 * through bucketFor and bake to put a whole pixel size into the atlas. Those steps share the
 * packer, the pixels and the buckets. A rebuild moves glyphs, so quads obtained earlier hold stale
 * texture coordinates once m_generation changes.
 */
#include "engine/render/GlyphAtlas.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include <stb_truetype.h>

#include "engine/core/Log.h"

namespace engine {

namespace {
constexpr size_t kMaxFontBytes = 64u << 20;
// Baked for every size: printable ASCII and Latin-1.
struct Range {
    int first, count;
};
constexpr Range kRanges[] = {{32, 95}, {160, 96}};
constexpr int kRangeCount = 2;
// Must equal the sum of the counts in kRanges and the length of Bucket::chars, because one slot
// number indexes all the per-glyph tables.
constexpr int kSlots = 95 + 96;
// Marks a pair not looked up yet. Real values are clamped to -32767 and above, so they cannot
// collide with it.
constexpr int16_t kUnknownKern = INT16_MIN;
constexpr int kWhiteRows = 4;
constexpr int kFirstAtlasSide = 1024;
constexpr int kLastAtlasSide = 2048;
} // namespace

struct GlyphAtlas::Impl {
    // Keeps a pointer into m_bytes, so those bytes must stay put as long as the font lives.
    stbtt_fontinfo info{};
    stbtt_pack_context pack{};
    bool packing = false;
    float emScale = 0; // font units to pixels for a size of 1
};

// One pixel size's packed glyphs, in slot order. When baked is false, chars may still describe
// places in an atlas that has been discarded.
struct GlyphAtlas::Bucket {
    int size = 0;
    bool baked = false;
    stbtt_packedchar chars[95 + 96]{};
};

// The packer owns memory of its own that only stbtt_PackEnd frees, and it is open exactly while
// packing is true.
GlyphAtlas::~GlyphAtlas() {
    if (m && m->packing) stbtt_PackEnd(&m->pack);
}

std::shared_ptr<GlyphAtlas> GlyphAtlas::load(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = file.string() + ": no such font file";
        return nullptr;
    }
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size == 0 || size > kMaxFontBytes) {
        error = file.string() + (ec ? ": cannot read its size" : ": not a usable font size");
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = file.string() + ": cannot read the file";
        return nullptr;
    }
    auto font = fromBytes(std::move(bytes), file.filename().string(), error);
    if (!font) {
        error = file.string() + ": " + error;
        return nullptr;
    }
    font->m_file = file.string();
    return font;
}

// Takes ownership of the bytes and returns null with a reason in error on failure. load() puts the
// path in front of that reason.
std::shared_ptr<GlyphAtlas> GlyphAtlas::fromBytes(std::vector<uint8_t> bytes, std::string name,
                                                  std::string& error) {
    // The TrueType header: an sfnt version and a table count the file can hold.
    if (bytes.size() < 12) {
        error = "not a TrueType font";
        return nullptr;
    }
    uint32_t tag = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */) {
        error = "not a TrueType font";
        return nullptr;
    }
    // The table count is big-endian, and each directory entry takes 16 bytes after the 12-byte
    // header: 20 tables need at least 332 bytes.
    size_t tables = size_t(bytes[4]) << 8 | bytes[5];
    if (12 + tables * 16 > bytes.size()) {
        error = "truncated font";
        return nullptr;
    }
    static std::atomic<uint32_t> nextId{0};
    std::shared_ptr<GlyphAtlas> font(new GlyphAtlas());
    // Ids start at 1, and a font rejected further down still uses one up.
    font->m_id = ++nextId;
    font->m_name = std::move(name);
    font->m_bytes = std::move(bytes);
    font->m = std::make_unique<Impl>();
    int offset = stbtt_GetFontOffsetForIndex(font->m_bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&font->m->info, font->m_bytes.data(), offset)) {
        error = "the font's tables do not read";
        return nullptr;
    }
    font->m->emScale = stbtt_ScaleForMappingEmToPixels(&font->m->info, 1.0f);
    // Written as a negated comparison so that NaN fails too; an em of zero units would give
    // infinity.
    if (!(font->m->emScale > 0) || !std::isfinite(font->m->emScale)) {
        error = "the font has no usable em size";
        return nullptr;
    }
    stbtt_GetFontVMetrics(&font->m->info, &font->m_ascent, &font->m_descent, &font->m_lineGap);
    font->m_glyphIndex.resize(kSlots);
    font->m_advance.resize(kSlots);
    int slot = 0;
    for (const Range& r : kRanges)
        for (int cp = r.first; cp < r.first + r.count; ++cp, ++slot) {
            font->m_glyphIndex[size_t(slot)] = stbtt_FindGlyphIndex(&font->m->info, cp);
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&font->m->info, font->m_glyphIndex[size_t(slot)], &adv, &lsb);
            font->m_advance[size_t(slot)] = adv;
        }
    // slotOrFallback relies on this check: once it passes, there is a real glyph to stand in for
    // missing ones.
    if (font->m_glyphIndex[size_t(slotOf(kFallback))] == 0) {
        error = "the font has no '?' glyph";
        return nullptr;
    }
    font->m_kern.assign(size_t(kSlots) * kSlots, kUnknownKern);
    font->resetAtlas(kFirstAtlasSide, kFirstAtlasSide);
    return font;
}

// The environment variable comes first, but a value that is not a regular file just falls through
// to the directories. The searched list is written only when nothing is found.
std::filesystem::path GlyphAtlas::findSystemFont(std::string* searched) {
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("FIELDOPS_FONT"); env && *env) candidates.emplace_back(env);
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                            "/usr/share/fonts/TTF", "/usr/local/share/fonts", "/usr/share/fonts/truetype"})
        candidates.push_back(std::filesystem::path(dir) / "DejaVuSans.ttf");
    std::string list;
    for (auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) return c;
        if (!list.empty()) list += ", ";
        list += c.string();
    }
    if (searched) *searched = list;
    return {};
}

std::shared_ptr<GlyphAtlas> GlyphAtlas::system() {
    static std::mutex mutex;
    static std::shared_ptr<GlyphAtlas> font;
    static bool tried = false;
    std::lock_guard lock(mutex);
    // One attempt per process: a failure is remembered too, so later calls return null without
    // searching or logging again.
    if (!tried) {
        tried = true;
        std::string searched, error;
        auto path = findSystemFont(&searched);
        if (path.empty()) {
            Log::error("No font found, text is not drawn (looked for " + searched +
                       "; install fonts-dejavu-core or set FIELDOPS_FONT)");
        } else if (!(font = load(path, error))) {
            Log::error("GlyphAtlas does not load, text is not drawn: " + error);
        }
    }
    return font;
}

// Ranges are laid end to end: 'A' (65) gives 65 - 32 = 33, and 233 gives 95 + 233 - 160 = 168.
// Codepoints outside both give -1.
int GlyphAtlas::slotOf(uint32_t codepoint) {
    int base = 0;
    for (const Range& r : kRanges) {
        if (int64_t(codepoint) >= r.first && int64_t(codepoint) < r.first + r.count)
            return base + int(codepoint) - r.first;
        base += r.count;
    }
    return -1;
}

int GlyphAtlas::slotOrFallback(uint32_t codepoint) const {
    int s = slotOf(codepoint);
    // Glyph index 0 means the font lacks the character. Space is exempt, as it would otherwise
    // show up as the fallback glyph.
    if (s < 0 || (m_glyphIndex[size_t(s)] == 0 && codepoint != ' ')) s = slotOf(kFallback);
    return s;
}

float GlyphAtlas::ascent(float size) const {
    return float(m_ascent) * m->emScale * size;
}
float GlyphAtlas::descent(float size) const {
    return float(m_descent) * m->emScale * size;
}
float GlyphAtlas::lineHeight(float size) const {
    // Descent is negative below the baseline, so subtracting it adds. With 800, -200 and a gap of
    // 90 in a 1000-unit em, size 10 gives 10.9.
    return float(m_ascent - m_descent + m_lineGap) * m->emScale * size;
}

bool GlyphAtlas::hasGlyph(uint32_t codepoint) const {
    int s = slotOf(codepoint);
    return s >= 0 && (m_glyphIndex[size_t(s)] != 0 || codepoint == ' ');
}

float GlyphAtlas::advance(uint32_t codepoint, float size) const {
    return float(m_advance[size_t(slotOrFallback(codepoint))]) * m->emScale * size;
}

// Fills the pair table lazily, in font units, so one lookup serves all sizes. Order matters: (a,
// b) and (b, a) are separate entries.
float GlyphAtlas::kerning(uint32_t left, uint32_t right, float size) const {
    int a = slotOrFallback(left), b = slotOrFallback(right);
    int16_t& k = m_kern[size_t(a) * kSlots + size_t(b)];
    if (k == kUnknownKern) {
        int v = stbtt_GetGlyphKernAdvance(&m->info, m_glyphIndex[size_t(a)], m_glyphIndex[size_t(b)]);
        k = int16_t(std::clamp(v, -32767, 32767));
    }
    return float(k) * m->emScale * size;
}

// Discards the packed glyphs and marks all buckets unbaked. The old packer must end first, and the
// new one begins after the assign because it keeps the pixel pointer.
void GlyphAtlas::resetAtlas(int width, int height) {
    if (m->packing) stbtt_PackEnd(&m->pack);
    m->packing = false;
    m_atlasW = width;
    m_atlasH = height;
    m_atlas.assign(size_t(width) * size_t(height), 0);
    // The white block along the bottom rows, outside the packer's area.
    std::fill(m_atlas.end() - ptrdiff_t(width) * kWhiteRows, m_atlas.end(), uint8_t(255));
    // The packer sees a shorter atlas, 1020 of 1024 rows at first, so neither its clearing nor its
    // glyphs touch the white rows. The 1 is the padding between glyphs.
    if (stbtt_PackBegin(&m->pack, m_atlas.data(), width, height - kWhiteRows, width, 1, nullptr)) {
        stbtt_PackSetSkipMissingCodepoints(&m->pack, 1);
        m->packing = true;
    }
    for (auto& b : m_buckets)
        b->baked = false;
    // The version changes whenever pixels do, including after a successful bake; the generation
    // changes only here, when existing coordinates become invalid.
    ++m_atlasVersion;
    ++m_generation;
}

Vector2 GlyphAtlas::whiteUv() const {
    // The centre of the third texel across and the middle of the four white rows, 1022/1024 at
    // first, so linear filtering blends white with white.
    return {2.5f / float(m_atlasW), (float(m_atlasH) - 2.0f) / float(m_atlasH)};
}

bool GlyphAtlas::bake(Bucket& b) {
    if (!m->packing) return false;
    stbtt_pack_range ranges[kRangeCount]{};
    int at = 0;
    for (int i = 0; i < kRangeCount; ++i) {
        // Makes the size mean em height, matching emScale. A plain number would mean ascent to
        // descent, and the quads would not agree with advance().
        ranges[i].font_size = STBTT_POINT_SIZE(float(b.size));
        ranges[i].first_unicode_codepoint_in_range = kRanges[i].first;
        ranges[i].num_chars = kRanges[i].count;
        ranges[i].chardata_for_range = b.chars + at;
        at += kRanges[i].count;
    }
    if (stbtt_PackFontRanges(&m->pack, m_bytes.data(), 0, ranges, kRangeCount)) {
        b.baked = true;
        ++m_atlasVersion;
        return true;
    }
    return false;
}

GlyphAtlas::Bucket* GlyphAtlas::bucketFor(int size) {
    for (auto& b : m_buckets)
        if (b->size == size) {
            if (b->baked) return b.get();
            return bake(*b) ? b.get() : nullptr;
        }
    m_buckets.push_back(std::make_unique<Bucket>());
    // The bucket is held by pointer, so this reference would survive growth of the vector.
    Bucket& b = *m_buckets.back();
    b.size = size;
    if (bake(b)) return &b;
    // Full: a larger atlas with every size baked again, or at the largest, only this size (the
    // others bake again when next asked for).
    if (m_atlasW < kLastAtlasSide) {
        resetAtlas(kLastAtlasSide, kLastAtlasSide);
        for (auto& other : m_buckets)
            if (other.get() != &b) bake(*other);
        if (bake(b)) return &b;
    }
    resetAtlas(m_atlasW, m_atlasH);
    if (bake(b)) return &b;
    Log::error("GlyphAtlas size " + std::to_string(size) + " does not fit the glyph atlas", m_name);
    return nullptr;
}

bool GlyphAtlas::glyph(uint32_t codepoint, float size, GlyphQuad& out) {
    if (!(size > 0) || !std::isfinite(size)) return false;
    int index = slotOrFallback(codepoint);
    int px = std::clamp(int(std::lround(size)), kMinBakeSize, kMaxBakeSize);
    Bucket* b = bucketFor(px);
    if (!b) return false;
    const stbtt_packedchar& c = b->chars[index];
    // Glyphs without ink, such as space, have an empty box: there is nothing to draw, though
    // advance() still gives their width.
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return false;
    float x = 0, y = 0;
    stbtt_aligned_quad q{};
    stbtt_GetPackedQuad(b->chars, m_atlasW, m_atlasH, index, &x, &y, &q, 0);
    // Fractional or out-of-range sizes stretch the nearest baked one: 13.4 uses the 13-pixel
    // glyphs scaled by about 1.031.
    float k = size / float(px);
    out.x0 = q.x0 * k;
    out.x1 = q.x1 * k;
    // stb_truetype's y points down and the result's points up, so the edges swap as well as change
    // sign: -12 to 3 becomes -3 to 12. The v coordinates swap along with them.
    out.y0 = -q.y1 * k;
    out.y1 = -q.y0 * k;
    out.u0 = q.s0;
    out.u1 = q.s1;
    out.v0 = q.t1;
    out.v1 = q.t0;
    return true;
}

// Decodes one UTF-8 sequence at i, which must be below s.size(), and moves i past it. Malformed
// input yields 0xFFFD and advances one byte, so a loop always progresses and can resume at the
// next valid lead byte.
uint32_t nextCodepoint(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return uint8_t(s[k]); };
    uint8_t c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07u, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + size_t(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        uint8_t cc = byte(i + size_t(k));
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3, then 3 * 64 + 41 = 233.
        cp = cp << 6 | (cc & 0x3Fu);
    }
    // Refuses overlong forms (C0 80 would decode to 0, below the two-byte minimum of 0x80), values
    // past Unicode's end and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += size_t(extra) + 1;
    return cp;
}

} // namespace engine
