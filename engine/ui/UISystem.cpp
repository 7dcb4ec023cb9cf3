/*
 * Lays out the world's active canvases into one bottom-to-top draw list, then plays pointer events
 * against that list. At frame begin, device state and reported samples are folded into edges
 * (move, down, up) against the latched state of each pointer. After the update, the canvases are
 * laid out and the edges are handled in order, with a fresh layout before the next edge whenever a
 * handler ran. Hit testing reads the rectangles and list of the last layout, so a layout has to
 * come first. A scripted click sends its own two edges through the same handler.
 */
#include "engine/ui/UISystem.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace engine {

namespace {
// RectTransform and Canvas are final: an exact type test is enough and cheaper than a cast.
template <class T>
T* exactComponent(const SceneObject& o) {
    // typeid on the referenced object gives its dynamic type, so a class derived from T would not
    // match here. The first match wins.
    for (const auto& c : o.components()) {
        const Component& component = *c;
        if (typeid(component) == typeid(T)) return static_cast<T*>(c.get());
    }
    return nullptr;
}

// A canvas under another active canvas is visited as part of that one's tree. Treating it as a
// root too would put its graphics in the draw list twice. The walk starts at the parent so that a
// canvas does not find itself.
bool hasCanvasAbove(const SceneObject& o) {
    for (const Transform* t = o.transform().parent(); t; t = t->parent())
        if (Canvas* c = exactComponent<Canvas>(t->object()); c && c->isActiveAndEnabled()) return true;
    return false;
}

// The transform's scale and rotation as seen in the canvas plane.
Affine2D linearPart(const Transform& t) {
    Vector3 s = t.localScale();
    Quaternion q = t.localRotation();
    // Without rotation the matrix is just the scale, which saves two quaternion products for such
    // elements.
    if (q.x == 0 && q.y == 0 && q.z == 0) return {s.x, 0, 0, s.y, 0, 0};
    // The images of the x and y axes become the matrix columns, and their z is dropped. Turning an
    // element 60 degrees about y therefore halves its width on the canvas, as cos 60 is 0.5.
    Vector3 rx = q * Vector3(s.x, 0, 0);
    Vector3 ry = q * Vector3(0, s.y, 0);
    return {rx.x, rx.y, ry.x, ry.y, 0, 0};
}

// Climbs from the object to the nearest one, itself included, with an active handler of type H.
// This is how a press on a button's label reaches the button. A null start gives null.
template <class H>
SceneObject* handlerObject(SceneObject* from) {
    for (Transform* t = from ? &from->transform() : nullptr; t; t = t->parent()) {
        SceneObject& o = t->object();
        for (const auto& c : o.components())
            if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) return &o;
    }
    return nullptr;
}

// Calls fn(handler) on each active, enabled handler of the object; the handlers are listed first
// because a handler may change the object's components. Objects rarely carry more than a few, so
// the list lives on the stack unless it is long.
template <class H, class Fn>
bool dispatch(SceneObject* object, Fn fn) {
    if (!object) return false;
    constexpr size_t kInline = 8;
    Ref<Component> inlineList[kInline];
    std::vector<Ref<Component>> longList;
    size_t n = 0;
    for (const auto& c : object->components()) {
        if (!c->isActiveAndEnabled() || !dynamic_cast<H*>(c.get())) continue;
        if (n < kInline) {
            inlineList[n] = Ref<Component>(c.get());
        } else {
            // The ninth handler moves the eight inline ones over first, so the long list is
            // complete and in order. The loop below reads it whenever n exceeds 8.
            if (longList.empty()) longList.assign(inlineList, inlineList + kInline);
            longList.emplace_back(c.get());
        }
        ++n;
    }
    // An earlier handler may have destroyed or disabled a later one, so each is checked again just
    // before its call.
    for (size_t i = 0; i < n; ++i) {
        Component* c = (n > kInline ? longList[i] : inlineList[i]).get();
        if (c && c->isActiveAndEnabled()) fn(*dynamic_cast<H*>(c));
    }
    // True means that handlers were listed, even if some were skipped above. handleEdge takes it
    // as a sign that the layout may be stale.
    return n > 0;
}
} // namespace

// ---------------------------------------------------------------- canvases

void UISystem::addCanvas(Canvas& canvas) {
    for (auto& e : m_canvases)
        if (e.canvas.get() == &canvas) return;
    m_canvases.push_back({Ref<Canvas>(canvas), ++m_canvasSequence});
}

void UISystem::removeCanvas(Canvas& canvas) {
    // Entries whose canvas is already destroyed go at the same time.
    std::erase_if(m_canvases, [&](const CanvasEntry& e) { return !e.canvas || e.canvas.get() == &canvas; });
}

void UISystem::setScreenSize(Vector2 size) {
    // Written as a negated test so that NaN is refused too, since comparisons with it are false. A
    // refused size leaves the previous one in place.
    if (!(size.x > 0 && size.y > 0) || !std::isfinite(size.x) || !std::isfinite(size.y)) {
        Log::error("refused a screen size that is not positive");
        return;
    }
    m_screen = size;
}

// ---------------------------------------------------------------- layout

void UISystem::layout() {
    // place() stamps this number on the rectangles it reaches, so a rectangle with an older number
    // was not part of the latest layout. click() relies on that.
    ++m_pass;
    m_dirty = false;
    m_draw.clear();
    m_sorted.clear();
    // Must come before the loop below, which uses the canvas pointers without a null check.
    std::erase_if(m_canvases, [](const CanvasEntry& e) { return !e.canvas; });
    // Entries are in enabling order, so a stable sort by sorting order keeps it for ties.
    for (auto& e : m_canvases) {
        Canvas* c = e.canvas.get();
        if (c->isActiveAndEnabled() && !hasCanvasAbove(c->object())) m_sorted.push_back(c);
    }
    // Insertion sort: stable, in place (no allocation per frame), and the list is short.
    for (size_t i = 1; i < m_sorted.size(); ++i)
        for (size_t j = i; j > 0 && m_sorted[j]->sortingOrder < m_sorted[j - 1]->sortingOrder; --j)
            std::swap(m_sorted[j], m_sorted[j - 1]);
    // The canvases append to one list, so a higher sorting order lands later: drawn on top and hit
    // first.
    for (Canvas* c : m_sorted)
        layoutCanvas(*c);
}

void UISystem::layoutCanvas(Canvas& canvas) {
    SceneObject& root = canvas.object();
    Rect rect;
    Affine2D toCanvas;
    if (canvas.renderMode == Canvas::RenderMode::ScreenSpace) {
        float s = canvas.scaleFor(m_screen);
        canvas.m_scale = s;
        // With a 1280x720 screen and a scale of 2, the canvas is 640x360 units with its origin in
        // the middle. Its corner (-320, -180) scales to (-640, -360) and then shifts by (640, 360)
        // to pixel (0, 0).
        Vector2 size = m_screen / s;
        rect = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
        toCanvas = Affine2D::translate(m_screen * 0.5f) * Affine2D::scale({s, s});
    } else {
        // A world canvas ignores the screen: its size is its own sizeDelta, or 100x100 without a
        // RectTransform, laid around the pivot at the origin.
        canvas.m_scale = 1;
        RectTransform* rt = exactComponent<RectTransform>(root);
        Vector2 size = rt ? rt->sizeDelta : Vector2(100, 100);
        Vector2 pivot = rt ? rt->pivot : Vector2(0.5f, 0.5f);
        rect = Rect(-pivot.x * size.x, -pivot.y * size.y, size.x, size.y);
    }
    // Passed as root, so the canvas's own anchors and transform are not applied on top of the
    // rectangle worked out here.
    visit(root, canvas, rect, toCanvas, Group{}, true);
}

void UISystem::place(RectTransform& rt, Canvas& canvas, const Rect& rect, const Affine2D& toCanvas) {
    rt.m_rect = rect;
    rt.m_toCanvas = toCanvas;
    // The reference is rebuilt only when the element has moved to another canvas; otherwise this
    // costs one id comparison.
    if (rt.m_canvasRef.id() != canvas.handle()) rt.m_canvasRef = Ref<Canvas>(canvas);
    rt.m_layoutPass = m_pass;
}

void UISystem::visit(SceneObject& object, Canvas& canvas, const Rect& parentRect,
                     const Affine2D& parentToCanvas, Group group, bool root) {
    RectTransform* rt = exactComponent<RectTransform>(object);
    Rect rect = parentRect;
    Affine2D toCanvas = parentToCanvas;
    if (rt && !root) {
        // Anchors are fractions of the parent's rectangle, and sizeDelta is added to the span
        // between them. In a parent 200 wide, anchors 0 and 1 with a sizeDelta of -20 give a width
        // of 180; with pivot 0.5 and no offset, that leaves 10 free on each side.
        Vector2 psize = parentRect.size(), pmin = parentRect.min();
        Vector2 amin = pmin + Vector2::scale(rt->anchorMin, psize);
        Vector2 amax = pmin + Vector2::scale(rt->anchorMax, psize);
        Vector2 size = (amax - amin) + rt->sizeDelta;
        Vector2 pivotAt = amin + Vector2::scale(amax - amin, rt->pivot) + rt->anchoredPosition;
        // The rectangle is kept relative to the pivot, so the element's scale and rotation act
        // about that point. The pivot's place in the parent goes into the matrix translation
        // instead.
        rect = Rect(-rt->pivot.x * size.x, -rt->pivot.y * size.y, size.x, size.y);
        Affine2D local = linearPart(object.transform());
        local.tx = pivotAt.x;
        local.ty = pivotAt.y;
        toCanvas = parentToCanvas * local;
    }
    // An object without a RectTransform hands its parent's rectangle, matrix and group on to its
    // children unchanged. A canvas group on such an object has no effect here.
    if (rt) {
        place(*rt, canvas, rect, toCanvas);
        // The cached siblings are looked up again when the component count changes. The id checks
        // catch the case where the count stays equal, such as one component destroyed and another
        // added.
        if (rt->m_siblingCount != object.components().size() || (rt->m_graphic.id() && !rt->m_graphic) ||
            (rt->m_selectable.id() && !rt->m_selectable) || (rt->m_group.id() && !rt->m_group))
            rt->refreshSiblings();
        // Nested groups multiply: 0.5 inside 0.5 shows at 0.25. ignoreParentGroups starts afresh
        // from this group alone. The group is passed by value, so changes reach this object and
        // its descendants but not its siblings. A NaN alpha counts as 0.
        if (CanvasGroup* g = rt->m_group.get(); g && g->enabled()) {
            float a = std::isnan(g->alpha) ? 0.0f : mathf::clamp01(g->alpha);
            if (g->ignoreParentGroups)
                group = Group{a, g->interactable, g->blocksRaycasts};
            else
                group = Group{group.alpha * a, group.interactable && g->interactable,
                              group.blocks && g->blocksRaycasts};
        }
        // Comes before the graphic below, which mixes the tint into its draw colour, so a target
        // on this object shows a press in the same pass. The group's permission is stored even
        // while the control is disabled.
        if (Selectable* s = rt->m_selectable.get()) {
            s->m_groupsAllow = group.interactable;
            if (s->isActiveAndEnabled()) {
                if (Graphic* target = s->resolveTarget())
                    target->setTint(!s->isInteractable() ? s->disabledColor
                                    : s->isPressed()     ? s->pressedColor
                                                         : s->normalColor);
                s->onLayout();
            }
        }
        if (Graphic* g = rt->m_graphic.get(); g && g->isActiveAndEnabled()) {
            Color c = g->color * g->m_tint;
            c.a *= group.alpha;
            g->m_drawColor = c;
            // Group alpha does not affect the raycast flag, so a fully faded graphic still takes
            // the pointer unless its group stops blocking. The ids are kept for alive(), which
            // needs them once the pointers may be stale.
            m_draw.push_back({&canvas, g, rt, g->raycastTarget && group.blocks, canvas.handle(), g->handle(),
                              rt->handle()});
        }
    }
    // Children follow their parent in the list, so they draw over it and are hit before it.
    // activeSelf is enough because the walk does not enter inactive objects.
    for (Transform* child : object.transform().children())
        if (child->object().activeSelf()) visit(child->object(), canvas, rect, toCanvas, group, false);
}

bool UIDrawItem::alive() const {
    // Looks the ids up and compares addresses without dereferencing the stored pointers, which may
    // point at destroyed objects.
    return detail::lookupHandle(canvasId, HandleKind::Component) == static_cast<const Component*>(canvas) &&
           detail::lookupHandle(graphicId, HandleKind::Component) == static_cast<Component*>(graphic) &&
           detail::lookupHandle(rectId, HandleKind::Component) == static_cast<Component*>(rect);
}

void UISystem::pruneDestroyed() {
    std::erase_if(m_draw, [](const UIDrawItem& item) { return !item.alive(); });
}

void UISystem::onFrameEnd() {
    pruneDestroyed();
}

SceneObject* UISystem::raycast(Vector2 p) {
    pruneDestroyed(); // objects may have gone since the last layout
    return hitTest(p);
}

SceneObject* UISystem::hitTest(Vector2 p) const {
    // Returns the object of the topmost graphic, which need not handle anything itself; callers
    // climb from it with handlerObject. The items are dereferenced unchecked, so anything
    // destroyed since the last layout must have been pruned.
    for (auto it = m_draw.rbegin(); it != m_draw.rend(); ++it) {
        if (!it->raycast || it->canvas->renderMode != Canvas::RenderMode::ScreenSpace) continue;
        if (it->rect->containsCanvasPoint(p)) return &it->rect->object();
    }
    return nullptr;
}

// ---------------------------------------------------------------- pointer

void UISystem::setPointer(int id, Vector2 position, bool down) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        Log::error("refused a pointer position that is not finite");
        return;
    }
    // Only queues the sample. Latched state and edges change in onFrameBegin, so pointerDown()
    // does not see it until then.
    m_samples.push_back({id, position, down, false});
}

void UISystem::removePointer(int id) {
    m_samples.push_back({id, {}, false, true});
}

bool UISystem::pointerDown(int id) const {
    for (auto& l : m_latched)
        if (l.id == id) return l.down;
    return false;
}

void UISystem::feedFromDevice() {
    auto* input = world().findSystem<InputSystem>();
    if (!input) return;
    const InputDevice& dev = input->device();
    Vector2 screen = dev.screenSize();
    // Set directly, so a device that reports no size keeps the last one without logging an error.
    if (screen.x > 0 && screen.y > 0) m_screen = screen;
    auto known = [&](int id) -> DevicePointer* {
        for (auto& p : m_devicePointers)
            if (p.id == id) return &p;
        return nullptr;
    };
    auto feed = [&](int id, Vector2 position, bool down) {
        DevicePointer* p = known(id);
        // An unchanged device pointer queues nothing. A position reported through setPointer for
        // the same id thus stays in force until the device itself changes.
        if (p && p->position == position && p->down == down) return;
        setPointer(id, position, down);
        if (p)
            *p = {id, position, down};
        else
            m_devicePointers.push_back({id, position, down});
    };
    if (dev.mousePresent()) {
        Vector2 at = dev.mousePosition();
        bool down = dev.getMouseButton(0);
        if (dev.getMouseButtonDown(0) && !down) feed(0, at, true); // pressed and released in one frame
        feed(0, at, down);
    }
    for (const Touch& t : dev.touches()) {
        // The base keeps finger 0 (pointer 1) apart from the mouse (pointer 0).
        int id = kTouchPointerBase + t.fingerId;
        bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        feed(id, t.position, !ended);
        // The up sample fed above releases the press at the touch's final position, and the
        // removal then drops the pointer. Forgetting the fed state lets a later touch with the
        // same finger id start clean.
        if (ended) {
            removePointer(id);
            std::erase_if(m_devicePointers, [id](const DevicePointer& p) { return p.id == id; });
        }
    }
}

void UISystem::onFrameBegin() {
    feedFromDevice();
    m_edges.clear();
    m_gui.m_commands.clear();
    m_gui.m_releases.clear();
    for (const Sample& s : m_samples) {
        auto it =
            std::find_if(m_latched.begin(), m_latched.end(), [&](const Latched& l) { return l.id == s.id; });
        if (s.remove) {
            if (it == m_latched.end()) continue;
            // A pointer removed while held still gets its release, at the last known position, so
            // pressed controls are let go.
            if (it->down) {
                m_edges.push_back({s.id, EdgeKind::Up, it->position});
                m_gui.m_releases.push_back({topLeft(it->pressPosition), topLeft(it->position)});
            }
            m_latched.erase(it);
            continue;
        }
        if (it == m_latched.end()) {
            // A new pointer starts as up at the sample's own position. Its first sample makes no
            // move edge, and a pressed one makes a down edge through the comparison below.
            m_latched.push_back({s.id, s.position, false, s.position});
            it = m_latched.end() - 1;
        } else if (it->position != s.position) {
            // The move goes ahead of any press or release in the same sample, so a drag reaches
            // its final point before it ends.
            m_edges.push_back({s.id, EdgeKind::Move, s.position});
        }
        it->position = s.position;
        if (s.down != it->down) {
            it->down = s.down;
            m_edges.push_back({s.id, s.down ? EdgeKind::Down : EdgeKind::Up, s.position});
            if (s.down)
                it->pressPosition = s.position;
            else
                m_gui.m_releases.push_back({topLeft(it->pressPosition), topLeft(s.position)});
        }
    }
    m_samples.clear();
}

UISystem::PointerState& UISystem::stateOf(int id) {
    // The reference lasts until another id is added, since growing the vector may move its
    // elements.
    for (auto& s : m_states)
        if (s.id == id) return s;
    PointerState& s = m_states.emplace_back();
    s.id = id;
    return s;
}

void UISystem::handleEdge(const Edge& edge) {
    if (m_dirty) layout();
    PointerState& st = stateOf(edge.id);
    PointerEvent e;
    e.pointerId = edge.id;
    e.position = edge.position;
    // Measured from this pointer's previous edge, so it has to be taken before st.position is
    // overwritten.
    e.delta = edge.position - st.position;
    e.pressPosition = st.pressPosition;
    e.dragging = st.dragging;
    st.position = edge.position;
    bool ran = false;
    switch (edge.kind) {
    case EdgeKind::Down: {
        SceneObject* hit = hitTest(edge.position);
        st.down = true;
        st.dragging = false;
        st.pressPosition = e.pressPosition = edge.position;
        // The three targets are found separately from one hit. A press on a button inside a
        // draggable list can give the press and click to the button and the drag to the list.
        st.pressTarget = handlerObject<PointerDownHandler>(hit);
        st.clickTarget = handlerObject<PointerClickHandler>(hit);
        st.dragTarget = handlerObject<DragHandler>(hit);
        e.hit = hit;
        ran = dispatch<PointerDownHandler>(st.pressTarget.get(),
                                           [&](PointerDownHandler& h) { h.onPointerDown(e); });
        break;
    }
    case EdgeKind::Move:
        if (!st.down) break;
        e.hit = hitTest(edge.position);
        // With the default threshold of 10, a press at (100, 100) moved to (106, 108) has gone
        // exactly 10 pixels and starts a drag. That same edge then delivers onDrag as well.
        if (!st.dragging && st.dragTarget &&
            Vector2::distance(edge.position, st.pressPosition) >= dragThreshold) {
            st.dragging = e.dragging = true;
            ran |= dispatch<DragHandler>(st.dragTarget.get(), [&](DragHandler& h) { h.onBeginDrag(e); });
        }
        if (st.dragging)
            ran |= dispatch<DragHandler>(st.dragTarget.get(), [&](DragHandler& h) { h.onDrag(e); });
        break;
    case EdgeKind::Up: {
        if (!st.down) break;
        SceneObject* hit = hitTest(edge.position);
        e.hit = hit;
        // Handlers may move things: read the click target first, then release.
        SceneObject* clickUp = handlerObject<PointerClickHandler>(hit);
        // A click needs press and release to lead to the same handler object; the graphics hit may
        // differ. A drag in between does not cancel it.
        bool clicks = clickUp && clickUp == st.clickTarget.get();
        // The state is reset before any handler runs, so a handler that sends new edges finds this
        // pointer already up. The calls below work from the copy and run in the order up, click,
        // end of drag.
        PointerState copy = st;
        st = PointerState();
        st.id = edge.id;
        st.position = edge.position;
        ran |= dispatch<PointerUpHandler>(copy.pressTarget.get(),
                                          [&](PointerUpHandler& h) { h.onPointerUp(e); });
        if (clicks)
            ran |= dispatch<PointerClickHandler>(copy.clickTarget.get(),
                                                 [&](PointerClickHandler& h) { h.onPointerClick(e); });
        if (copy.dragging)
            ran |= dispatch<DragHandler>(copy.dragTarget.get(), [&](DragHandler& h) { h.onEndDrag(e); });
        break;
    }
    }
    if (ran) m_dirty = true;
}

void UISystem::onPostUpdate() {
    layout();
    for (size_t i = 0; i < m_edges.size(); ++i)
        handleEdge(m_edges[i]);
    m_edges.clear();
    // Brings the draw list up to date with what the last handler changed, before the frame is
    // drawn.
    if (m_dirty) layout();
}

bool UISystem::click(SceneObject& element) {
    auto refuse = [&](const std::string& why) {
        Log::warning("click refused: " + why, element.path());
        return false;
    };
    // A fresh layout makes the pass comparison below meaningful: an element not reached in this
    // pass is not on an active canvas.
    layout();
    if (!element.activeInHierarchy()) return refuse("the element is not active");
    RectTransform* rt = exactComponent<RectTransform>(element);
    if (!rt || rt->m_layoutPass != m_pass || !rt->canvas())
        return refuse("the element is not on an active canvas");
    if (rt->canvas()->renderMode != Canvas::RenderMode::ScreenSpace)
        return refuse("elements of world canvases take no pointer");
    Vector2 at = rt->canvasCenter();
    SceneObject* hit = hitTest(at);
    if (!hit) return refuse("nothing takes the pointer at the element's centre");
    if (!hit->transform().isChildOf(element.transform()))
        return refuse("the element is covered by " + hit->path());
    // The climb may go past the element, so clicking a label inside a button presses the button.
    SceneObject* target = handlerObject<PointerClickHandler>(hit);
    if (!target) return refuse("nothing there takes a click");
    for (const auto& c : target->components())
        if (auto* s = dynamic_cast<Selectable*>(c.get()); s && dynamic_cast<PointerClickHandler*>(c.get()) &&
                                                          s->isActiveAndEnabled() && !s->isInteractable())
            return refuse("the control is not interactable");
    // These edges skip the sample queue, so the handlers run before click() returns. The pointer
    // id of their own leaves the press state of real pointers alone.
    handleEdge({kScriptedPointer, EdgeKind::Down, at});
    handleEdge({kScriptedPointer, EdgeKind::Up, at});
    if (m_dirty) layout();
    return true;
}

} // namespace engine
