/*
 * Runs the screen fades as routines that move the alpha of one image a step per frame. Each fade
 * request first stops the running routines, so an older fade no longer writes the colour, then
 * checks the panel and starts its own. CallFadeInOut() starts two: the fade in, and a timer that
 * launches the fade out.
 */
#include "game/cinematics/FadeInOutUI.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"

namespace game {

namespace {
engine::Ref<FadeInOutUI> g_instance;

// A length of zero or less (or not a number) is an instant fade, never a division by zero.
float stepOf(float dt, float length) {
    // The share of the whole fade covered by one frame: 0.02 over a length of 2 gives 0.01.
    return length > 0 ? dt / length : 1.0f;
}
} // namespace

FadeInOutUI* FadeInOutUI::Instance() {
    return g_instance.get();
}

void FadeInOutUI::onCreate() {
    g_instance = this;
    DisplayPanel(false);
}

void FadeInOutUI::onDestroy() {
    // A newer fader may have taken the slot already, and an older one going away must not clear
    // it.
    if (g_instance.get() == this) g_instance.reset();
}

void FadeInOutUI::DisplayPanel(bool isOn) {
    if (engine::Image* panel = fadePanel.get()) panel->object().setActive(isOn);
}

bool FadeInOutUI::hasPanel(const char* request) {
    if (fadePanel) return true;
    engine::Log::warning(std::string(request) + " skipped: the fader has no fadePanel", object().path());
    return false;
}

void FadeInOutUI::FadeInImage(float timeToFade) {
    stopAllRoutines();
    if (hasPanel("FadeInImage")) startRoutine(fadeIn(timeToFade), "FadeIn");
}

void FadeInOutUI::FadeOutImage(float timeToFade) {
    stopAllRoutines();
    if (hasPanel("FadeOutImage")) startRoutine(fadeOut(timeToFade), "FadeOut");
}

void FadeInOutUI::CallFadeInOut() {
    stopAllRoutines();
    if (!hasPanel("CallFadeInOut")) return;
    startRoutine(fadeIn(1), "FadeIn");
    // The fade in jumps to full cover once alpha passes 0.9, so with length 1 it is normally over
    // before this routine's wait of 1 ends.
    startRoutine(fadeInThenOut(), "FadeInOut");
}

engine::Routine FadeInOutUI::fadeInThenOut() {
    co_await engine::wait(1.0f);
    startRoutine(fadeOut(1), "FadeOut");
}

engine::Routine FadeInOutUI::fadeIn(float length) {
    DisplayPanel(true);
    engine::Image* panel = fadePanel.get();
    if (!panel) co_return;
    // The colour is copied once, so the fade keeps the tint it started with and changes only
    // alpha.
    engine::Color colour = panel->color;
    float alpha = 0;
    do {
        alpha += stepOf(world().time().deltaTime(), length);
        if (alpha > 0.9f) alpha = 1;
        colour.a = alpha;
        panel->color = colour;
        co_await engine::nextFrame();
        // The image may be destroyed while the routine is suspended, so the pointer is fetched
        // again before its next use.
        if (!(panel = fadePanel.get())) co_return;
    } while (alpha < 0.95f);
}

engine::Routine FadeInOutUI::fadeOut(float length) {
    DisplayPanel(true);
    engine::Image* panel = fadePanel.get();
    if (!panel) co_return;
    engine::Color colour = panel->color;
    float alpha = 1;
    do {
        alpha -= stepOf(world().time().deltaTime(), length);
        if (alpha < 0.01f) alpha = 0;
        colour.a = alpha;
        panel->color = colour;
        co_await engine::nextFrame();
        if (!(panel = fadePanel.get())) co_return;
    } while (alpha > 0.05f);
}

void FadeInOutUI::describe(engine::Describe<FadeInOutUI>& d) {
    d.field("fadePanel", &FadeInOutUI::fadePanel)
        .op("FadeInImage", &FadeInOutUI::FadeInImage)
        .op("FadeOutImage", &FadeInOutUI::FadeOutImage)
        .op("CallFadeInOut", &FadeInOutUI::CallFadeInOut)
        .op("DisplayPanel", &FadeInOutUI::DisplayPanel);
}

FIELDOPS_COMPONENT(FadeInOutUI);

} // namespace game
