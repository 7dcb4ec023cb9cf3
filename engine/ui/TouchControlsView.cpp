/*
 * Draws the input device's touch controls as objects on a canvas. onCreate loads the layout into
 * the device's TouchControls, and build() then makes an object for each panel and control, keeping
 * references to the parts that change in m_visuals. resize() sets the sizes that depend on the
 * screen, and onLateUpdate copies visibility, held state and stick positions to the objects. The
 * controls' state stays in the device, so each visual looks its control up again by panel, index
 * and name. onDestroy clears the device's controls.
 */
#include "engine/ui/TouchControlsView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/input/InputSystem.h"
#include "engine/input/TouchLayout.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// The canvas keeps 720 units from bottom to top on every screen, so sizes follow the height, as
// the areas' heights do.
constexpr float kReferenceHeight = 720;
constexpr const char* kFill = "sprites/touch/disc.png";
constexpr const char* kRim = "sprites/touch/ring.png";
constexpr const char* kRoundedFill = "sprites/touch/rounded.png";
constexpr const char* kRoundedRim = "sprites/touch/rounded_ring.png";
constexpr const char* kStickBase = "sprites/touch/stick_base.png";
constexpr const char* kStickKnob = "sprites/touch/stick_knob.png";
// Look-area hints, in canvas units.
constexpr float kHintIcon = 96;
constexpr int kHintFont = 26;

// Adds the component only when it is absent, so it can be called repeatedly on the same object.
RectTransform& rectOf(SceneObject& o) {
    auto* rect = o.getComponent<RectTransform>();
    return rect ? *rect : o.addComponent<RectTransform>();
}

// The anchors carry the whole placement: an area at x 0.7 with width 0.2 gets anchors 0.7 and 0.9.
// With sizeDelta and anchoredPosition at zero, the rectangle follows its parent's size without
// further updates.
RectTransform& placeAt(SceneObject& o, const ScreenRect& area) {
    auto& rect = rectOf(o);
    rect.setAnchors({area.x, area.y}, {area.x + area.width, area.y + area.height});
    rect.sizeDelta = {0, 0};
    rect.anchoredPosition = {0, 0};
    return rect;
}

// A child spanning the given fractions of its parent.
SceneObject& child(World& world, SceneObject& parent, const char* name, Vector2 min = {0, 0},
                   Vector2 max = {1, 1}) {
    SceneObject& o = world.createObject(name, &parent.transform());
    placeAt(o, {min.x, min.y, max.x - min.x, max.y - min.y});
    return o;
}

Image& image(SceneObject& o, const std::string& sprite) {
    auto& img = o.addComponent<Image>();
    img.sprite.path = sprite;
    img.preserveAspect = true;
    img.raycastTarget = false; // the controls read the pointer in the device layer
    return img;
}

Color opaque(Color c) {
    c.a = 1;
    return c;
}

// Scales the alpha already there: 0.5 faded by 0.5 gives 0.25.
Color faded(Color c, float alpha) {
    c.a *= alpha;
    return c;
}

Color rgbOf(Color c) {
    c.a = 1;
    return c;
}

// The largest font size (in canvas units) at which a label fits the width, capped by the height.
int fitFont(float widthPerUnit, float width, float maxSize) {
    // widthPerUnit is the label's width at font size 1. At 2.5 per unit, a width of 60 allows size
    // 24, or less if maxSize is smaller. A label with no measured width takes maxSize and avoids
    // the division.
    float size = widthPerUnit > 0 ? std::min(maxSize, width / widthPerUnit) : maxSize;
    // Rounds down, as rounding up could overrun the width, and keeps the size at 1 or more.
    return std::max(1, int(std::floor(size)));
}

// Tries the remembered index first and checks its name, then searches by name in case the list's
// order has changed. Returns null when the control is gone. The pointer refers into the list, so
// it must not be kept across changes to it.
template <class T>
const T* findIn(const std::vector<T>& list, size_t index, const std::string& name) {
    if (index < list.size() && list[index].name == name) return &list[index];
    for (const T& c : list)
        if (c.name == name) return &c;
    return nullptr;
}

} // namespace

// build() runs even after a failed load, making objects for whatever panels the controls hold
// then. Missing icons only cause warnings, and m_loaded stays true.
void TouchControlsView::onCreate() {
    TouchControls& controls = world().system<InputSystem>().device().touchControls();
    std::string error;
    if (!isSafeDataPath(layout)) {
        Log::error("touch controls: \"" + layout + "\" is not a path inside the data folder",
                   object().path());
    } else if (!loadTouchLayout(dataDirectory() / layout, controls, &error)) {
        Log::error("touch controls: " + error, object().path());
    } else {
        m_loaded = true;
        for (const std::string& missing : missingTouchIcons(controls.panels(), dataDirectory() / "assets"))
            Log::warning("touch controls: " + missing, object().path());
    }
    build();
}

std::vector<std::string> TouchControlsView::layoutProblems() const {
    if (!isSafeDataPath(layout)) return {"layout \"" + layout + "\" is not a path inside the data folder"};
    // Reads into a scratch object, so checking a layout leaves the device's live controls
    // untouched.
    TouchControls scratch;
    std::string error;
    std::filesystem::path file = dataDirectory() / layout;
    if (!loadTouchLayout(file, scratch, &error)) {
        // The reader names the file itself; the data folder's path says nothing here.
        std::string prefix = file.string() + ": ";
        if (error.starts_with(prefix)) error = error.substr(prefix.size());
        return {"layout \"" + layout + "\": " + error};
    }
    std::vector<std::string> problems;
    for (std::string& missing : missingTouchIcons(scratch.panels(), dataDirectory() / "assets"))
        problems.push_back("layout \"" + layout + "\": " + std::move(missing));
    return problems;
}

void TouchControlsView::build() {
    World& w = world();
    const TouchControls& controls = w.system<InputSystem>().device().touchControls();
    SceneObject& canvasObject = w.createObject("TouchControls", &transform());
    canvasObject.addComponent<RectTransform>();
    auto& canvas = canvasObject.addComponent<Canvas>();
    canvas.sortingOrder = sortingOrder;
    // 720 * 16 / 9 makes this 1280 by 720; matching fully on height keeps the 720 fixed.
    canvas.referenceResolution = {kReferenceHeight * 16 / 9, kReferenceHeight};
    canvas.matchWidthOrHeight = 1;
    m_canvas = canvasObject;

    // An icon and a label in a square parent: the icon fills the middle, or the upper part when a
    // label goes under it.
    auto decorate = [&](Visual& v, SceneObject& parent, const TouchStyle& style) {
        // An icon and a label together share the square: the icon spans 0.38 to 0.84 of its height
        // and the label 0.12 to 0.38, so they meet without overlapping.
        bool both = !style.icon.empty() && !style.label.empty();
        if (!style.icon.empty()) {
            SceneObject& o = both ? child(w, parent, "Icon", {0.27f, 0.38f}, {0.73f, 0.84f})
                                  : child(w, parent, "Icon", {0.2f, 0.2f}, {0.8f, 0.8f});
            v.icon = image(o, style.icon);
        }
        if (!style.label.empty()) {
            SceneObject& o = both ? child(w, parent, "Label", {0.18f, 0.12f}, {0.82f, 0.38f})
                                  : child(w, parent, "Label", {0.08f, 0.08f}, {0.92f, 0.92f});
            auto& text = o.addComponent<Text>();
            text.text = style.label;
            text.alignment = TextAnchor::MiddleCenter;
            text.wrap = false;
            text.raycastTarget = false;
            // The size must be set before measuring. A label 250 units wide at size 100 stores 2.5
            // per unit of font size, which resize() passes to fitFont; measuring at a large size
            // and dividing lets one measurement serve all later sizes.
            text.fontSize = 100;
            v.labelWidth = text.preferredWidth() / 100;
            v.labelUnderIcon = both;
            v.label = text;
        }
    };

    const ScreenRect whole{0, 0, 1, 1};
    for (const TouchPanel& panel : controls.panels()) {
        SceneObject& panelObject = w.createObject(panel.name, &canvasObject.transform());
        // Each panel covers the whole canvas, so its children's areas can be used directly as
        // fractions of the screen.
        placeAt(panelObject, whole);
        m_panels.push_back({panel.name, panelObject});
        for (size_t i = 0; i < panel.sticks.size(); ++i) {
            const TouchStick& s = panel.sticks[i];
            // The base moves over the whole screen with the thumb.
            SceneObject& o = w.createObject(s.name, &panelObject.transform());
            placeAt(o, whole);
            SceneObject& base = w.createObject("Base", &o.transform());
            // Only makes sure the base has a rectangle. resize() gives it a size, and onLateUpdate
            // gives it a position.
            rectOf(base);
            // The knob is half the base's width. resize() relies on this when it uses the travel
            // distance as the knob's side.
            SceneObject& knob = child(w, base, "Knob", {0.25f, 0.25f}, {0.75f, 0.75f});
            Visual v{panel.name, s.name, Visual::Kind::Stick, i, s.style.color, base, {}, {}, {}, {}, {},
                     0,          false};
            v.rim = image(base, kStickBase);
            v.knob = image(knob, kStickKnob);
            decorate(v, knob, s.style);
            m_visuals.push_back(std::move(v));
        }
        for (size_t i = 0; i < panel.lookAreas.size(); ++i) {
            const TouchLookArea& l = panel.lookAreas[i];
            SceneObject& o = w.createObject(l.name, &panelObject.transform());
            placeAt(o, l.area);
            // Face stays empty for a look area with no icon or label, and resize() then skips the
            // visual.
            Visual v{panel.name, l.name, Visual::Kind::Look, i, l.style.color, {}, {}, {}, {}, {}, {},
                     0,          false};
            if (!l.style.icon.empty() || !l.style.label.empty()) {
                SceneObject& hint = w.createObject("Hint", &o.transform());
                // The hint square is 96 * 1.6 = 153.6 units wide; an icon alone takes 0.6 of it,
                // about 92.
                rectOf(hint).sizeDelta = {kHintIcon * 1.6f, kHintIcon * 1.6f};
                v.face = hint;
                decorate(v, hint, l.style);
            }
            m_visuals.push_back(std::move(v));
        }
        for (size_t i = 0; i < panel.buttons.size(); ++i) {
            const TouchButton& b = panel.buttons[i];
            SceneObject& o = w.createObject(b.name, &panelObject.transform());
            placeAt(o, b.area);
            // The face is separate from the object that holds the button's area, so it can be kept
            // square and scaled on a press while that object keeps its placement.
            SceneObject& face = w.createObject("Face", &o.transform());
            rectOf(face);
            bool round = b.style.shape == TouchStyle::Shape::Circle;
            Visual v{panel.name, b.name, Visual::Kind::Button, i, b.style.color, face, {}, {}, {}, {}, {},
                     0,          false};
            v.fill = image(child(w, face, "Fill"), round ? kFill : kRoundedFill);
            v.rim = image(child(w, face, "Rim"), round ? kRim : kRoundedRim);
            decorate(v, face, b.style);
            m_visuals.push_back(std::move(v));
        }
    }
    // Sizes everything once now, because onLateUpdate calls resize() only when the screen size
    // differs from m_screen.
    resize(w.system<InputSystem>().device().screenSize());
}

// Faces are squares inscribed in their areas and sticks follow the screen's shorter side, so their
// sizes in canvas units change with the screen's shape.
void TouchControlsView::resize(Vector2 screen) {
    // Stored before the check, so an empty screen size is not tried again each frame; the next
    // different size triggers a new pass.
    m_screen = screen;
    if (!(screen.x > 0 && screen.y > 0)) return;
    TouchControls& controls = world().system<InputSystem>().device().touchControls();
    // Converts pixels to canvas units: a screen 1080 pixels high gives 720 / 1080, about 0.667.
    float unitsPerPixel = kReferenceHeight / screen.y;
    float shorter = std::min(screen.x, screen.y);
    for (Visual& v : m_visuals) {
        const TouchPanel* panel = controls.panel(v.panel);
        SceneObject* face = v.face.get();
        if (!panel || !face) continue;
        float side = 0; // of the square the icon and label sit in
        if (v.kind == Visual::Kind::Button) {
            const TouchButton* b = findIn(panel->buttons, v.index, v.control);
            if (!b) continue;
            // Width and height are fractions of different lengths, so both become pixels before
            // they are compared. An area of 0.1 by 0.2 on 1920 by 1080 is 192 by 216 pixels, so
            // the side is 192 * 0.667 = 128 units.
            side = std::min(b->area.width * screen.x, b->area.height * screen.y) * unitsPerPixel;
            rectOf(*face).sizeDelta = {side, side};
        } else if (v.kind == Visual::Kind::Stick) {
            const TouchStick* s = findIn(panel->sticks, v.index, v.control);
            if (!s) continue;
            // A radius of 0.1 on 1920 by 1080 is 108 pixels, or 72 units, which gives a base of
            // 144 and a knob of 72. The minimum of one pixel keeps the travel above zero for a
            // zero radius.
            float travel = std::max(s->radius * shorter, 1.0f) * unitsPerPixel;
            rectOf(*face).sizeDelta = {2 * travel, 2 * travel};
            side = travel; // the knob
        } else {
            side = kHintIcon * 1.6f;
        }
        // The fractions stay inside the label boxes made in build(): 0.62 of the side in a box
        // 0.64 wide, or 0.76 in one 0.84 wide. For a side of 128 under an icon, the size is capped
        // at 21.
        if (Text* label = v.label.get()) {
            if (v.kind == Visual::Kind::Look)
                label->fontSize = kHintFont;
            else if (v.labelUnderIcon)
                label->fontSize = fitFont(v.labelWidth, side * 0.62f, side * 0.17f);
            else
                label->fontSize = fitFont(v.labelWidth, side * 0.76f, side * 0.3f);
        }
    }
}

void TouchControlsView::onLateUpdate() {
    TouchControls& controls = world().system<InputSystem>().device().touchControls();
    // Under a modal panel the controls take nothing, so they show nothing either.
    if (SceneObject* canvas = m_canvas.get(); canvas && canvas->activeSelf() == controls.suspended())
        canvas->setActive(!controls.suspended());
    // Nothing below runs while suspended. A screen change in that time is caught on the first
    // frame afterwards, because m_screen still holds the old size.
    if (controls.suspended()) return;
    Vector2 screen = world().system<InputSystem>().device().screenSize();
    if (screen != m_screen) resize(screen);
    for (PanelObject& p : m_panels) {
        const TouchPanel* panel = controls.panel(p.name);
        // A panel that the controls no longer contain is hidden as well.
        bool visible = panel && panel->visible;
        if (SceneObject* o = p.object.get(); o && o->activeSelf() != visible) o->setActive(visible);
    }
    if (!(screen.x > 0 && screen.y > 0)) return;
    float unitsPerPixel = kReferenceHeight / screen.y;
    float shorter = std::min(screen.x, screen.y);
    Color iconHeld = opaque(iconColor);
    for (Visual& v : m_visuals) {
        const TouchPanel* panel = controls.panel(v.panel);
        if (!panel || !panel->visible) continue;
        Image* icon = v.icon.get();
        Text* label = v.label.get();
        if (v.kind == Visual::Kind::Button) {
            const TouchButton* b = findIn(panel->buttons, v.index, v.control);
            // A button that can no longer be found is drawn as idle.
            bool held = b && b->held();
            if (Image* fill = v.fill.get()) fill->color = (held ? heldColor : idleColor) * v.tint;
            // The tint's alpha is set to 1 first, so a translucent tint colours the rim without
            // thinning it. The fill above uses the tint's alpha too.
            if (Image* rim = v.rim.get()) rim->color = (held ? iconHeld : iconColor) * rgbOf(v.tint);
            if (icon) icon->color = held ? iconHeld : iconColor;
            if (label) label->color = held ? iconHeld : iconColor;
            float scale = held ? pressedScale : 1.0f;
            // Scaling the face shrinks or grows the fill, rim, icon and label together, since all
            // are its children.
            if (SceneObject* face = v.face.get()) face->transform().setLocalScale({scale, scale, 1});
        } else if (v.kind == Visual::Kind::Stick) {
            const TouchStick* s = findIn(panel->sticks, v.index, v.control);
            SceneObject* base = v.face.get();
            if (!s || !base) continue;
            // A pointer of -1 means that no touch holds the stick.
            bool held = s->pointer != -1;
            // At rest the stick waits in the middle of its area.
            Vector2 centre = held ? s->centre
                                  : Vector2((s->area.x + s->area.width * 0.5f) * screen.x,
                                            (s->area.y + s->area.height * 0.5f) * screen.y);
            // The centre is in pixels, while anchors are fractions of the screen. Using the same
            // point for both anchors leaves the base's size to the sizeDelta set in resize().
            Vector2 at(centre.x / screen.x, centre.y / screen.y);
            rectOf(*base).setAnchors(at, at);
            float alpha = held ? 1.0f : idleStickAlpha;
            if (Image* rim = v.rim.get()) rim->color = faded(iconColor * v.tint, alpha);
            if (Image* knob = v.knob.get()) {
                knob->color = faded(knobColor * v.tint, alpha);
                // Must match the travel in resize(). The base is twice this wide, so a value of
                // (1, 0) moves the knob's centre exactly to the base's edge.
                float travel = std::max(s->radius * shorter, 1.0f) * unitsPerPixel;
                if (auto* rect = knob->getComponent<RectTransform>())
                    rect->anchoredPosition = held ? s->value * travel : Vector2{};
            }
            if (icon) icon->color = faded(iconColor, alpha);
            if (label) label->color = faded(iconColor, alpha);
        } else {
            // Hints have no held state; their colour is still set each frame, so changes to
            // iconColor or hintAlpha show at once.
            Color hint = faded(iconColor * v.tint, hintAlpha);
            if (icon) icon->color = hint;
            if (label) label->color = hint;
        }
    }
}

void TouchControlsView::onDestroy() {
    // Uses the lookup that can return null, so destruction copes with a world that has no
    // InputSystem.
    if (auto* input = world().findSystem<InputSystem>()) input->device().touchControls().clear();
}

// Changes the panel's state in the device only; onLateUpdate then switches the matching object. An
// unknown name is logged and otherwise ignored, as in HidePanel.
void TouchControlsView::ShowPanel(std::string name) {
    if (!world().system<InputSystem>().device().touchControls().setPanelVisible(name, true))
        Log::warning("touch controls: no panel \"" + name + "\"", object().path());
}

void TouchControlsView::HidePanel(std::string name) {
    if (!world().system<InputSystem>().device().touchControls().setPanelVisible(name, false))
        Log::warning("touch controls: no panel \"" + name + "\"", object().path());
}

FIELDOPS_COMPONENT(TouchControlsView);

} // namespace engine
