/*
 * Turns image files into RGBA pixels, writes pixels back as PNG, and keeps the table from asset
 * paths to texture ids, decoded images and layers of texture arrays. An id is an index into the
 * table's entries. Asking for a slot decodes the image on first use, then place() finds it a
 * layer; the answer, even a failed one, is kept in the entry. add() swaps in new pixels and raises
 * the version; when the size changes it gives the old layers back, and place() hands them out
 * again.
 */
#include "engine/render/Bitmap.h"

#include "engine/data/DataFiles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

#include <stb_image.h>
#include <stb_image_write.h>

#include "engine/core/Log.h"

namespace engine {

// Red lands in the highest byte: opaque red (255, 0, 0, 255) reads as 0xFF0000FF. The bounds come
// from width and height, so rgba must hold width * height * 4 bytes.
uint32_t Bitmap::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// On failure `out` keeps its earlier contents, since it is written only after the pixels have
// decoded.
bool decodeImage(std::span<const uint8_t> bytes, Bitmap& out, std::string& error) {
    if (bytes.empty()) {
        error = "empty image data";
        return false;
    }
    if (bytes.size() > kMaxImageFileBytes || bytes.size() > size_t(std::numeric_limits<int>::max())) {
        error = "image data too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The header first: refuse absurd sizes before any pixel memory is taken.
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels)) {
        const char* why = stbi_failure_reason();
        error = std::string("not a readable image (") + (why ? why : "unknown format") + ")";
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        error = "image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
                std::to_string(kMaxImageSide) + " a side";
        return false;
    }
    // The final 4 asks for RGBA whatever the file stores, so the buffer holds w * h * 4 bytes;
    // `channels` gets the file's own count.
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        error = std::string("image does not decode (") + (why ? why : "corrupt data") + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

bool loadImageFile(const std::filesystem::path& file, Bitmap& out, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "no such file";
        return false;
    }
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxImageFileBytes) {
        error = ec ? "cannot read its size" : "file too large";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    // An empty file reads zero bytes without an error here and is then refused by decodeImage; one
    // that shrank since its size was taken fails the read.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = "cannot read the file";
        return false;
    }
    return decodeImage(bytes, out, error);
}

bool writePng(const std::filesystem::path& file, const Bitmap& image, std::string& error) {
    if (image.empty() || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "no picture to write";
        return false;
    }
    std::vector<uint8_t> png;
    auto append = [](void* context, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(context);
        auto* p = static_cast<uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    if (!stbi_write_png_to_func(append, &png, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4)) {
        error = "PNG encoding failed";
        return false;
    }
    std::filesystem::path tmp = file;
    // Appended to the whole name (shot.png becomes shot.png.tmp), so it stays in the target's
    // folder and the rename does not cross file systems.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        // Flushing first lets the test below see a full disk before the old picture is replaced.
        out.flush();
        if (!out) {
            error = "cannot write " + tmp.string();
            out.close();
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        error = "cannot move the picture into place: " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

bool isSafeAssetPath(std::string_view path) {
    // One rule for every path into the data folder.
    return isSafeDataPath(path);
}

// Entries are not removed, so an id stays valid for the table's life. A new path grows m_entries,
// which can move them: a pointer from image() must not be kept across it.
TextureId TextureTable::idFor(std::string_view path) {
    if (path.empty()) return kWhiteTexture;
    auto it = m_byPath.find(path);
    if (it != m_byPath.end()) return it->second;
    auto id = TextureId(m_entries.size());
    Entry e;
    e.path = std::string(path);
    m_entries.push_back(std::move(e));
    m_byPath.emplace(std::string(path), id);
    return id;
}

TextureId TextureTable::add(std::string name, Bitmap image) {
    TextureId id = idFor(name);
    if (id == kWhiteTexture) return id;
    Entry& e = m_entries[id];
    // An image of the same size keeps its layer (the renderer uploads it again by the version);
    // another size moves to an array of that size on next use.
    if ((e.slotted || e.spriteSlotted) &&
        (image.width != e.image.width || image.height != e.image.height || image.empty()))
        freeSlot(e);
    // Replaced after the test above, which needs the old size. An entry whose file failed has size
    // 0 x 0, so a real image also clears its remembered failure and gets a layer on next use.
    e.image = std::move(image);
    e.tried = true;
    e.ok = !e.image.empty();
    ++e.version;
    return id;
}

const Bitmap* TextureTable::image(TextureId id) {
    if (id == kWhiteTexture || id >= m_entries.size()) return nullptr;
    Entry& e = m_entries[id];
    if (!e.tried) {
        // Set before loading, so a missing file is read and logged once rather than every frame.
        // add() sets it too, so a generated name is not looked up on disk.
        e.tried = true;
        std::string error;
        if (!isSafeAssetPath(e.path)) {
            error = "not a valid asset path";
        } else if (loadImageFile(m_root / e.path, e.image, error)) {
            e.ok = true;
            ++e.version;
        }
        if (!e.ok) Log::error("Texture does not load, drawing without it: " + error, e.path);
    }
    return e.ok ? &e.image : nullptr;
}

// The layers are marked free, not erased: erasing would shift the layer numbers other entries
// hold.
void TextureTable::freeSlot(Entry& e) {
    if (e.slot.array != kNoTextureArray) m_arrays[e.slot.array].layers[e.slot.layer] = kWhiteTexture;
    if (e.sprite.array != kNoTextureArray) m_arrays[e.sprite.array].layers[e.sprite.layer] = kWhiteTexture;
    e.slotted = e.spriteSlotted = false;
    e.slot = {};
    e.sprite = {};
}

TextureSlot TextureTable::place(TextureId id, int w, int h, bool sprites) {
    size_t layerBytes = size_t(w) * size_t(h) * 4;
    // Layers of 1024 x 1024 take 4 MiB, so an array holds 16; at 256 x 256 it reaches the limit of
    // 256. One 8192 x 8192 image exceeds the byte limit, and the clamp still gives it a layer.
    size_t maxLayers = std::clamp<size_t>(kMaxArrayBytes / layerBytes, 1, kMaxArrayLayers);
    // A freed layer of an array of this size first, then room at the end of one, then a new array.
    uint32_t spare = kNoTextureArray;
    for (uint32_t a = 1; a < m_arrays.size(); ++a) {
        TextureArray& arr = m_arrays[a];
        if (arr.width != w || arr.height != h || arr.sprites != sprites) continue;
        for (size_t l = 0; l < arr.layers.size(); ++l)
            if (arr.layers[l] == kWhiteTexture) {
                arr.layers[l] = id;
                return {a, uint32_t(l)};
            }
        if (arr.layers.size() < maxLayers && spare == kNoTextureArray) spare = a;
    }
    if (spare == kNoTextureArray) {
        if (m_arrays.size() >= kMaxTextureArrays) {
            Log::error("Too many texture sizes in use, drawing without this one", m_entries[id].path);
            return {};
        }
        spare = uint32_t(m_arrays.size());
        m_arrays.push_back({w, h, sprites, {}});
    }
    TextureArray& arr = m_arrays[spare];
    arr.layers.push_back(id);
    return {spare, uint32_t(arr.layers.size() - 1)};
}

TextureSlot TextureTable::slot(TextureId id) {
    if (id == kWhiteTexture || id >= m_entries.size()) return {};
    if (m_entries[id].slotted) return m_entries[id].slot;
    const Bitmap* img = image(id);
    // Marked before the result is known, so a texture that failed to load or found no array is not
    // tried again on later calls.
    m_entries[id].slotted = true;
    if (!img) return {};
    TextureSlot s = place(id, img->width, img->height, false);
    m_entries[id].slot = s;
    return s;
}

SpriteSlot TextureTable::spriteSlot(TextureId id) {
    if (id == kWhiteTexture || id >= m_entries.size()) return {};
    if (m_entries[id].spriteSlotted) return m_entries[id].sprite;
    const Bitmap* img = image(id);
    m_entries[id].spriteSlotted = true;
    if (!img) return {};
    // Larger pictures (backgrounds) take an array of their own size rather than a mostly empty layer.
    int side = kMinSpriteLayer;
    while (side < img->width || side < img->height)
        side *= 2;
    // A 300 x 40 icon takes a 512 layer with scales 300/512 and 40/512; a 600 x 400 picture would
    // need 1024, so it gets an array of 600 x 400 and scales of 1.
    int w = side, h = side;
    if (side > kMaxSpriteLayer) w = img->width, h = img->height;
    TextureSlot s = place(id, w, h, true);
    SpriteSlot& out = m_entries[id].sprite;
    if (s.array != kNoTextureArray)
        out = {s.array, s.layer, float(img->width) / float(w), float(img->height) / float(h)};
    return out;
}

uint32_t TextureTable::version(TextureId id) const {
    return id < m_entries.size() ? m_entries[id].version : 0;
}

} // namespace engine
