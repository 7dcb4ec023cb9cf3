// A canvas of 500 elements: layout and hit testing per frame, and a whole frame with pointer events.
#include <benchmark/benchmark.h>

#include <string>

#include "AllocCounter.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"

using namespace engine;

namespace {
// 50 panels in a grid, each with a background, a button with a label, an icon and a slider:
// 1 + 50 * 10 = 501 elements.
void buildCanvas(World& world) {
    SceneObject& root = world.createObject("Canvas");
    root.addComponent<Canvas>();
    // Makes a child of parent that already has its RectTransform, which is why the code below can
    // dereference getComponent<RectTransform>() on these objects without a null check.
    auto element = [&](SceneObject& parent, const std::string& name, Vector2 pos,
                       Vector2 size) -> SceneObject& {
        SceneObject& o = world.createObject(name, &parent.transform());
        auto& rt = o.addComponent<RectTransform>();
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        return o;
    };
    for (int i = 0; i < 50; ++i) {
        // Ten columns and five rows: panel 0 sits at (-560, -300) and panel 49 at (556, 260). The
        // pitch of 124 by 140 exceeds the panel size of 120 by 130, so neighbours do not overlap.
        Vector2 at{-560.0f + float(i % 10) * 124, -300.0f + float(i / 10) * 140};
        // Of the ten elements made in each pass, six get an Image and two a Text, so the canvas
        // carries 400 of these components; the two slider areas have neither.
        SceneObject& panel = element(root, "Panel" + std::to_string(i), at, {120, 130});
        panel.addComponent<Image>();
        panel.addComponent<CanvasGroup>().alpha = 0.9f;
        SceneObject& button = element(panel, "Button", {0, 30}, {100, 40});
        button.addComponent<Image>();
        button.addComponent<Button>();
        SceneObject& label = element(button, "Label", {}, {100, 40});
        label.getComponent<RectTransform>()->stretch();
        label.addComponent<Text>().setText("Play");
        SceneObject& icon = element(panel, "Icon", {-40, -20}, {30, 30});
        icon.addComponent<Image>();
        SceneObject& title = element(panel, "Title", {10, -20}, {70, 20});
        title.addComponent<Text>().setText("Level");
        SceneObject& slider = element(panel, "Slider", {0, -50}, {100, 16});
        slider.addComponent<Image>();
        Slider& s = slider.addComponent<Slider>();
        SceneObject& area = element(slider, "FillArea", {}, {});
        area.getComponent<RectTransform>()->stretch();
        SceneObject& fill = element(area, "Fill", {}, {});
        fill.addComponent<Image>();
        s.fillRect = *fill.getComponent<RectTransform>();
        SceneObject& handleArea = element(slider, "HandleArea", {}, {});
        handleArea.getComponent<RectTransform>()->stretch();
        SceneObject& handle = element(handleArea, "Handle", {}, {16, 0});
        handle.addComponent<Image>();
        s.handleRect = *handle.getComponent<RectTransform>();
        // Values run from 0 on panel 0 to 0.98 on panel 49, so the sliders do not all share one
        // state. Both rects are attached before the value is set.
        s.setValueWithoutNotify(float(i) / 50.0f);
    }
}

void BM_UiLayoutAndHitTest500(benchmark::State& state) {
    TestWorld world;
    buildCanvas(world);
    UISystem& ui = world.system<UISystem>();
    // One whole frame goes first, so the loop measures repeated layout and not the first one after
    // building.
    world.step();
    float x = 0;
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        ui.layout();
        // Moves the hit test along the row y = 360 in steps of 7, from 0 up to 1281 and then back
        // to 0, so successive rays meet different elements and gaps.
        x = x >= 1280 ? 0 : x + 7;
        benchmark::DoNotOptimize(ui.raycast({x, 360}));
        allocs += benchalloc::count.load() - before;
    }
    state.counters["graphics"] = double(ui.drawList().size());
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_UiLayoutAndHitTest500)->Unit(benchmark::kMicrosecond);

// A whole frame while a pointer drags across the canvas (layout, events, layout again).
void BM_UiFrameWithDrag500(benchmark::State& state) {
    TestWorld world;
    buildCanvas(world);
    UISystem& ui = world.system<UISystem>();
    world.step();
    float x = 0;
    bool down = false;
    long long allocs = 0;
    for (auto _ : state) {
        // Each sweep takes 99 frames: 98 steps of 13 reach 1274, and the next passes 1280 and
        // returns to 0. The button state flips there, so sweeps alternate between hovering, which
        // comes first, and dragging.
        x += 13;
        if (x > 1280) {
            x = 0;
            down = !down;
        }
        // Called before the counter is read: its time is part of the measured frame, but
        // allocations it makes are not part of allocs/frame.
        ui.setPointer(0, {x, 250}, down);
        long long before = benchalloc::count.load();
        world.step();
        allocs += benchalloc::count.load() - before;
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_UiFrameWithDrag500)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
