// The UI toolkit drawn by the renderer: screen canvases scaled to the picture, text where the
// toolkit laid it out, fills, world canvases over the scene and the immediate pass.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/WindowedGame.h"
#include "engine/render/Bitmap.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"
#include "engine/view/Camera.h"
#include "engine/view/MeshRenderer.h"

using namespace engine;
using app::runWindowed;
using app::WindowOptions;

namespace uipicture {

// Writes an immediate-mode label every frame, as a debug overlay would.
class PausedLabel final : public Component {
public:
    void onUpdate() override {
        Gui& gui = world().system<UISystem>().gui();
        gui.color = Color(1, 0, 1);
        gui.fontSize = 24;
        gui.label({10, 10, 200, 30}, "PAUSED");
    }
};
FIELDOPS_COMPONENT(PausedLabel);

namespace {

struct Rgb {
    int r, g, b;
};
Rgb at(const Bitmap& img, float x, float yUp) {
    uint32_t p = img.at(int(x), img.height - 1 - int(yUp));
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
bool near(Rgb a, Rgb b, int tol = 4) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
// Pixels matching `match` inside and outside a rectangle (y up), over the whole picture.
template <class F>
std::pair<int, int> countIn(const Bitmap& img, const Rect& r, F match) {
    int in = 0, out = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t p = img.at(x, y);
            if (!match(Rgb{int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)})) continue;
            Vector2 s(float(x) + 0.5f, float(img.height - 1 - y) + 0.5f);
            (r.contains(s) ? in : out)++;
        }
    return {in, out};
}

const Color kSky(0.1f, 0.2f, 0.6f);
const Rgb kSkyRgb{26, 51, 153};

TEST(UiPicture, CanvasesTextFillsWorldCanvasAndImmediatePass) {
    auto dir = std::filesystem::temp_directory_path() / ("fieldops-ui-picture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    World w;
    UISystem& ui = w.system<UISystem>();
    SceneObject& camObj = w.createObject("cam");
    camObj.setTag("MainCamera");
    camObj.transform().setPosition({0, 0, -10});
    Camera& cam = camObj.addComponent<Camera>();
    cam.backgroundColor = kSky;

    SceneObject& canvasObj = w.createObject("Canvas");
    canvasObj.addComponent<Canvas>(); // 1280 x 720 reference: half size on a 640 x 360 picture
    auto element = [&](const char* name, Vector2 pos, Vector2 size, SceneObject& parent) -> SceneObject& {
        SceneObject& o = w.createObject(name, &parent.transform());
        auto& rt = o.addComponent<RectTransform>();
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        return o;
    };
    SceneObject& panel = element("Panel", {-400, 150}, {200, 100}, canvasObj);
    panel.addComponent<Image>().color = Color::red();
    SceneObject& dial = element("Dial", {0, 150}, {120, 120}, canvasObj);
    Image& dialImage = dial.addComponent<Image>();
    dialImage.color = Color::green();
    dialImage.type = Image::Type::Filled;
    dialImage.fillMethod = Image::FillMethod::Radial360;
    dialImage.fillOrigin = 2; // from the top
    dialImage.setFillAmount(0.25f);
    SceneObject& label = element("Label", {300, -100}, {400, 80}, canvasObj);
    Text& text = label.addComponent<Text>();
    text.setText("HEALTH 100");
    text.fontSize = 48;
    text.color = Color::white();

    // A health bar over a box in the world.
    SceneObject& box = w.createObject("box");
    box.transform().setPosition({-2, -2, 0});
    box.addComponent<MeshRenderer>().material.color = Color::black();
    SceneObject& bar = w.createObject("Bar", &box.transform());
    bar.transform().setLocalPosition({0, 1, 0});
    Canvas& barCanvas = bar.addComponent<Canvas>();
    barCanvas.renderMode = Canvas::RenderMode::WorldSpace;
    bar.addComponent<RectTransform>().sizeDelta = {2, 0.3f};
    SceneObject& fill = w.createObject("Fill", &bar.transform());
    fill.addComponent<RectTransform>().stretch();
    fill.addComponent<Image>().color = Color::yellow();

    w.createObject("debug").addComponent<PausedLabel>();

    WindowOptions o;
    o.width = 640;
    o.height = 360;
    o.screenshotPath = (dir / "ui.png").string();
    o.frames = 2;
    ASSERT_EQ(runWindowed(w, o), 0);
    Bitmap img;
    std::string error;
    ASSERT_TRUE(loadImageFile(o.screenshotPath, img, error)) << error;
    EXPECT_EQ(ui.screenSize(), Vector2(640, 360));

    EXPECT_TRUE(near(at(img, 2, 200), kSkyRgb));
    Rect pr = panel.getComponent<RectTransform>()->canvasRect();
    EXPECT_NEAR(pr.width, 100, 0.01f); // half the reference size
    EXPECT_TRUE(near(at(img, pr.center().x, pr.center().y), {255, 0, 0}));

    // A quarter of the dial, from the top clockwise: the top-right quarter only.
    Rect dr = dial.getComponent<RectTransform>()->canvasRect();
    Vector2 c = dr.center();
    float q = dr.width * 0.25f;
    EXPECT_TRUE(near(at(img, c.x + q, c.y + q), {0, 255, 0}));
    for (Vector2 d : {Vector2(-q, q), Vector2(-q, -q), Vector2(q, -q)})
        EXPECT_TRUE(near(at(img, c.x + d.x, c.y + d.y), kSkyRgb)) << d.x << "," << d.y;

    // The label's white pixels all inside its rectangle.
    Rect lr = label.getComponent<RectTransform>()->canvasRect();
    auto [whiteIn, whiteOut] = countIn(img, lr, [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; });
    EXPECT_GT(whiteIn, 200);
    EXPECT_EQ(whiteOut, 0);

    // The bar over the box, where the camera sees the bar's middle.
    Vector3 barAt = cam.worldToScreenPoint(bar.transform().position());
    Rgb barPixel = at(img, barAt.x, barAt.y);
    EXPECT_GT(barPixel.r, 230);
    EXPECT_GT(barPixel.g, 210);
    EXPECT_LT(barPixel.b, 40);

    // The immediate label in the top-left corner (the pass counts y down from the top).
    auto [magIn, magOut] =
        countIn(img, Rect(10, 360 - 40, 200, 30), [](Rgb p) { return p.r > 150 && p.b > 150 && p.g < 90; });
    EXPECT_GT(magIn, 60);
    EXPECT_EQ(magOut, 0);

    if (!std::getenv("FIELDOPS_KEEP_PICTURES")) std::filesystem::remove_all(dir);
}

} // namespace
} // namespace uipicture
