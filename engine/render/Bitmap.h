#pragma once
// RGBA images: decoding PNG/JPEG/TGA/BMP data, writing PNG files, and the table of textures the
// renderer draws with (by asset path, decoded on first use, a failure logged once).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top to bottom

    bool empty() const { return width <= 0 || height <= 0; }
    // Pixel at (x, y) from the top-left; zero outside.
    uint32_t at(int x, int y) const;
};

inline constexpr int kMaxImageSide = 8192;
inline constexpr size_t kMaxImageFileBytes = 64u << 20;

bool decodeImage(std::span<const uint8_t> bytes, Bitmap& out, std::string& error);
bool loadImageFile(const std::filesystem::path& file, Bitmap& out, std::string& error);
// Written to a temporary file beside the target, then renamed over it.
bool writePng(const std::filesystem::path& file, const Bitmap& image, std::string& error);

// Asset paths are '/'-separated relative names of letters, digits, spaces and "._-()"; no empty
// part, no "." or "..", so data can never name a file outside the assets folder.
bool isSafeAssetPath(std::string_view path);

using TextureId = uint32_t;
inline constexpr TextureId kWhiteTexture = 0;

// Shapes sample their textures from texture arrays, one per image size, so that shapes of one
// kind draw in one call whatever their textures: each instance carries its texture's layer.
// Array 0 stands for none (the shape draws untextured).
inline constexpr uint32_t kNoTextureArray = 0;
// Every driver of the OpenGL 3.3 / ES 3.0 generation takes this many layers.
inline constexpr int kMaxArrayLayers = 256;
// An array holds at most this many bytes of base level, so one of large images stays small.
inline constexpr size_t kMaxArrayBytes = 64u << 20;
// Array indices share a 15-bit field of the frame's sort keys.
inline constexpr uint32_t kMaxTextureArrays = 4096;

struct TextureSlot {
    uint32_t array = kNoTextureArray;
    uint32_t layer = 0;
};

// Screen-space images share arrays too, so that icons, discs and panels of different sizes draw
// in one call: each sits in the bottom-left corner of a square layer of the next power of two of
// its larger side (at least kMinSpriteLayer), its edges drawn out over the rest of the layer.
// Pictures larger than kMaxSpriteLayer take arrays of their own size.
inline constexpr int kMinSpriteLayer = 256;
inline constexpr int kMaxSpriteLayer = 512;

struct SpriteSlot {
    uint32_t array = kNoTextureArray;
    uint32_t layer = 0;
    float uScale = 1, vScale = 1; // texture coordinates 0..1 of the image to those of its layer
};

struct TextureArray {
    int width = 0, height = 0;
    bool sprites = false;          // layers of screen-space images (edges drawn out, not tiled)
    std::vector<TextureId> layers; // kWhiteTexture: a layer freed by a replaced image
};

class TextureTable {
public:
    explicit TextureTable(std::filesystem::path root = "data/assets") : m_root(std::move(root)) {}

    void setRoot(std::filesystem::path root) { m_root = std::move(root); }
    const std::filesystem::path& root() const { return m_root; }

    // The id for a path (kWhiteTexture for an empty one); the file is read on first image().
    TextureId idFor(std::string_view path);
    // An image given by code (generated textures); replaces any image of that name.
    TextureId add(std::string name, Bitmap image);
    // The decoded image, or nullptr when the file does not load (reported once).
    const Bitmap* image(TextureId id);
    // Bumped when an image is replaced, so uploads can be redone.
    uint32_t version(TextureId id) const;
    size_t size() const { return m_entries.size(); }

    // The array and layer shapes sample the texture from, given on first use to an array of its
    // size (decoding it); none when it does not load.
    TextureSlot slot(TextureId id);
    // The array, layer and scale screen-space drawing samples the image with; none when it does
    // not load.
    SpriteSlot spriteSlot(TextureId id);
    // Arrays 1 .. arrayCount() - 1 (0 is none); nullptr outside.
    const TextureArray* array(uint32_t index) const {
        return index > kNoTextureArray && index < m_arrays.size() ? &m_arrays[index] : nullptr;
    }
    uint32_t arrayCount() const { return uint32_t(m_arrays.size()); }

private:
    struct Entry {
        std::string path;
        Bitmap image;
        bool tried = false;
        bool ok = false;
        uint32_t version = 0;
        bool slotted = false, spriteSlotted = false;
        TextureSlot slot;
        SpriteSlot sprite;
    };
    void freeSlot(Entry& e);
    // A layer for `id` in an array of w x h layers of the kind, or none.
    TextureSlot place(TextureId id, int w, int h, bool sprites);
    std::filesystem::path m_root;
    std::vector<Entry> m_entries{Entry{}}; // 0 is the white texture
    std::vector<TextureArray> m_arrays{TextureArray{}};
    // Looked up by view without making a string (no allocation per frame).
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, TextureId, PathHash, std::equal_to<>> m_byPath;
};

} // namespace engine
