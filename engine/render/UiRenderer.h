#pragma once
// Draws the UI toolkit's canvases (images and text, in the toolkit's draw order) and its
// immediate-mode pass into a UI batch. Screen canvases map their pixels onto the drawn screen;
// world canvases are projected through the main camera and drawn beneath the screen canvases.
// Text is placed with the toolkit's own line breaks and metrics, so what it measured is drawn.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace engine {

class World;
class UiBatch;
class GlyphAtlas;
class Font;

class UiRenderer {
public:
    // `defaultAtlas` draws text whose font has no file of its own.
    void draw(World& world, UiBatch& batch, GlyphAtlas* defaultAtlas);

private:
    GlyphAtlas* atlasFor(const Font& font, GlyphAtlas* defaultAtlas);
    GlyphAtlas* findAtlas(const Font& font, GlyphAtlas* defaultAtlas);
    std::unordered_map<std::string, std::shared_ptr<GlyphAtlas>> m_atlases; // by font file
    // The last font asked for, by address and file (a font freed and another made in its place
    // would share the address).
    const Font* m_lastFont = nullptr;
    std::string m_lastFile;
    GlyphAtlas* m_lastDefault = nullptr;
    GlyphAtlas* m_lastAtlas = nullptr;
};

} // namespace engine
