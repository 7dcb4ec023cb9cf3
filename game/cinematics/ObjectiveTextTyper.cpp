/*
 * Copies a label's text, empties the label and puts the text back piece by piece from a routine.
 * onStart() types the label on its own object and TextTyper() can name another; both go through
 * begin(), which readies the sound source and stores the text that TypeText() reads. The OK button
 * is hidden at start and shown when a text has been typed to its end.
 */
#include "game/cinematics/ObjectiveTextTyper.h"

#include "engine/audio/AudioSource.h"
#include "engine/scene/World.h"
#include "engine/ui/Text.h"

namespace game {

namespace {
engine::Ref<ObjectiveTextTyper> g_instance;

// Bytes of the UTF-8 character starting at s[i], so a multi-byte letter is never split.
size_t characterLength(const std::string& s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
    // counts as one, and the min below stops a cut-off character from running past the end.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return std::min(n, s.size() - i);
}
} // namespace

ObjectiveTextTyper* ObjectiveTextTyper::instance() {
    return g_instance.get();
}

void ObjectiveTextTyper::onCreate() {
    g_instance = this;
}

void ObjectiveTextTyper::onDestroy() {
    if (g_instance.get() == this) g_instance.reset();
}

void ObjectiveTextTyper::onStart() {
    if (engine::SceneObject* ok = okBtn.get()) ok->setActive(false);
    begin(getComponent<engine::Text>());
}

void ObjectiveTextTyper::TextTyper(engine::Text* text) {
    begin(text);
}

void ObjectiveTextTyper::begin(engine::Text* text) {
    // One typing at a time: two would interleave their letters in the label.
    stopRoutine("TypeText");
    textComp = text;
    if (!text) return;
    engine::AudioSource* s = getComponent<engine::AudioSource>();
    if (!s) {
        s = &object().addComponent<engine::AudioSource>();
        s->playOnAwake = false;
    }
    source = s;
    whatText = text->getText();
    startRoutine(TypeText(), "TypeText");
}

engine::Routine ObjectiveTextTyper::TypeText() {
    engine::Text* label = textComp.get();
    if (!label) co_return;
    // A local copy, because whatText may change while the routine is suspended.
    const std::string text = whatText;
    label->setText("");
    for (size_t i = 0; i < text.size();) {
        size_t n = characterLength(text, i);
        engine::AudioSource* s = source.get();
        // The clip starts again only once the source is silent, so a clip longer than letterSpeed
        // does not overlap itself.
        if (s && clip && !s->isPlaying()) s->playOneShot(clip);
        label->setText(label->getText() + text.substr(i, n));
        i += n;
        co_await engine::wait(letterSpeed);
        if (!(label = textComp.get())) co_return;
    }
    if (engine::SceneObject* ok = okBtn.get()) ok->setActive(true);
}

void ObjectiveTextTyper::describe(engine::Describe<ObjectiveTextTyper>& d) {
    using T = ObjectiveTextTyper;
    // The TextTyper op takes a scene object and looks up its Text; an object without one gives
    // null, which only stops the current typing.
    d.field("okBtn", &T::okBtn)
        .field("textComp", &T::textComp)
        .field("whatText", &T::whatText)
        .field("source", &T::source)
        .field("clip", &T::clip)
        .field("letterSpeed", &T::letterSpeed)
        .opFn<engine::SceneObject*>(
            "TextTyper",
            [](T& t, engine::SceneObject* o) { t.TextTyper(o ? o->getComponent<engine::Text>() : nullptr); })
        .op("TypeText", &T::TypeText);
}

FIELDOPS_COMPONENT(ObjectiveTextTyper);

} // namespace game
