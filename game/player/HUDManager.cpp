/*
 * Drives two components from the player's state by polling it every frame. Crosshair precomputes a
 * set of arm positions for each action state at start, then moves the arms toward the set of the
 * weapon's current state and flashes the hit marker when the shared hit counter changes.
 * HUDManager compares health, ammunition and weapon name with what is displayed and writes the
 * differences. Both tolerate unset references, so a scene may leave out parts of the display.
 */
#include "game/player/HUDManager.h"

#include <charconv>
#include <cmath>

#include "engine/core/Numbers.h"
#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"
#include "game/player/PlayerHealth.h"
#include "game/player/PlayerInventory.h"
#include "game/player/WeaponAnimationSystem.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponReloadSystem.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(Crosshair);
FIELDOPS_COMPONENT(HUDManager);

namespace {
RectTransform* rectOf(const Ref<Image>& image) {
    Image* i = image.get();
    return i ? i->getComponent<RectTransform>() : nullptr;
}
// A missing arm counts as resting at the origin, which keeps the four positions of a set complete.
Vector3 armPosition(const Ref<Image>& image) {
    RectTransform* r = rectOf(image);
    return r ? Vector3(r->anchoredPosition.x, r->anchoredPosition.y, 0) : Vector3();
}
// Moves the arm by at most maxDelta and tells whether it now stands on the target; a missing arm
// never arrives.
bool moveArm(const Ref<Image>& image, const Vector3& target, float maxDelta) {
    RectTransform* r = rectOf(image);
    if (!r) return false;
    const Vector3 at =
        Vector3::moveTowards(Vector3(r->anchoredPosition.x, r->anchoredPosition.y, 0), target, maxDelta);
    r->anchoredPosition = Vector2(at.x, at.y);
    return at == target;
}
void setArmShown(const Ref<Image>& image, bool shown) {
    if (Image* i = image.get(); i && i->object().activeSelf() != shown) i->object().setActive(shown);
}

// Writes only when the text changes: the labels are read every frame.
void setLabel(const Ref<Text>& label, std::string_view text) {
    if (Text* t = label.get(); t && t->text != text) t->setText(std::string(text));
}
void setLabel(const Ref<Text>& label, int value) {
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room
    // and its error code can be ignored. No terminator is written; the length comes from end.
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    setLabel(label, std::string_view(buffer, size_t(end - buffer)));
}
const std::string& labelText(const Ref<Text>& label) {
    // Static, so that the returned reference stays valid when there is no label.
    static const std::string empty;
    Text* t = label.get();
    return t ? t->text : empty;
}
} // namespace

std::string healthLabel(float percent) {
    // The finite check comes first because NaN and infinity have no integer to round to. 57.6
    // gives "58%", while 0.4 rounds to 0 and gives a bare "%".
    const int rounded = std::isfinite(percent) ? roundToInt(percent) : 0;
    return rounded == 0 ? std::string("%") : std::to_string(rounded) + "%";
}

// The cached weapon, its animation system and the hit marker's counters are not registered: they
// are found or counted while running.
void Crosshair::describe(Describe<Crosshair>& d) {
    d.field("inventory", &Crosshair::inventory)
        .field("up", &Crosshair::up)
        .field("down", &Crosshair::down)
        .field("left", &Crosshair::left)
        .field("right", &Crosshair::right)
        .field("crosshairParam", &Crosshair::crosshairParam)
        .field("crosshairVectors", &Crosshair::crosshairVectors)
        .field("lastState", &Crosshair::lastState)
        .field("hitMarker", &Crosshair::hitMarker)
        .field("hitMarkerTime", &Crosshair::hitMarkerTime)
        .op("UpdateCrossHairColor", &Crosshair::UpdateCrossHairColor)
        .op("Handler", &Crosshair::Handler);
}

// Takes the arms' placed positions as the rest pose, so it has to run before anything moves them.
// An arm at (0, 10) with a force of 2 gets the target (0, 20). Each set is appended in the order
// of crosshairParam, and Handler pairs the two lists by index.
void Crosshair::onStart() {
    for (const CrosshairParam& p : crosshairParam)
        crosshairVectors.push_back({armPosition(up) * p.force, armPosition(down) * p.force,
                                    armPosition(left) * p.force, armPosition(right) * p.force});
    // Hits counted before this crosshair started must not flash the marker.
    m_seenHits = WeaponAttackSystem::damagingHits;
    if (SceneObject* marker = hitMarker.get()) marker->setActive(false);
}

void Crosshair::updateHitMarker() {
    SceneObject* marker = hitMarker.get();
    if (!marker) return;
    // Only a difference matters, so several hits in one frame restart the time once, and a wrap of
    // the unsigned counter does no harm.
    if (WeaponAttackSystem::damagingHits != m_seenHits) {
        m_seenHits = WeaponAttackSystem::damagingHits;
        m_hitMarkerLeft = hitMarkerTime;
    } else if (m_hitMarkerLeft > 0) {
        // Real time: the marker also clears while the bullet camera slows the world.
        m_hitMarkerLeft -= time().unscaledDeltaTime();
    }
    marker->setActive(m_hitMarkerLeft > 0);
}

void Crosshair::onUpdate() {
    // Runs ahead of the weapon checks, so a marker already showing still times out when the weapon
    // is put away.
    updateHitMarker();
    PlayerInventory* inv = inventory.get();
    Transform* active = inv ? inv->GetActiveWeapon() : nullptr;
    if (!active) return;
    // Dropping the cached system forces the lookup below; without it the arms would keep following
    // the previous weapon's state.
    if (inv->IsSelect() || m_cachedWeapon.get() != &active->object()) weaponAnimationSystem = nullptr;
    if (!weaponAnimationSystem) {
        weaponAnimationSystem = active->object().getComponent<WeaponAnimationSystem>();
        m_cachedWeapon = &active->object();
    }
    WeaponAnimationSystem* animation = weaponAnimationSystem.get();
    if (!animation) return;
    Handler(animation->ActiveState());
    // The arms are hidden while aiming, but Handler has already moved them, so they reappear where
    // the state wants them.
    const bool shown = !UInput::GetButton("Sight");
    setArmShown(up, shown);
    setArmShown(down, shown);
    setArmShown(left, shown);
    setArmShown(right, shown);
    UpdateCrossHairColor(WeaponAttackSystem::targetDetected);
}

void Crosshair::Handler(const std::string& state) {
    // lastState is the last state whose spread was reached, not the last one asked for. It is set
    // on arrival, so until then each call moves the arms one step further.
    if (state == lastState) return;
    const float dt = time().deltaTime();
    for (size_t i = 0; i < crosshairParam.size() && i < crosshairVectors.size(); ++i) {
        if (crosshairParam[i].state != state) continue;
        // At a speed of 300 and a frame of 0.02 seconds, each arm moves up to 6 units.
        const float step = dt * crosshairParam[i].speed;
        const CrosshairVectors& v = crosshairVectors[i];
        // The up arm alone decides when the state counts as reached.
        const bool arrived = moveArm(up, v.up, step);
        moveArm(down, v.down, step);
        moveArm(left, v.left, step);
        moveArm(right, v.right, step);
        if (arrived) lastState = state;
    }
}

void Crosshair::UpdateCrossHairColor(bool detected) {
    const Color c = detected ? Color(1, 0, 0, 1) : Color::white();
    for (const Ref<Image>* arm : {&up, &down, &left, &right})
        if (Image* i = arm->get()) i->color = c;
}

// The inventory and health references are left out because onStart looks them up on the player.
void HUDManager::describe(Describe<HUDManager>& d) {
    d.field("player", &HUDManager::player)
        .field("healthSlider", &HUDManager::healthSlider)
        .field("healthCount", &HUDManager::healthCount)
        .field("bulletCount", &HUDManager::bulletCount)
        .field("clipCount", &HUDManager::clipCount)
        .field("weaponName", &HUDManager::weaponName)
        .field("root", &HUDManager::root)
        .field("message", &HUDManager::message)
        .field("reloadIndicator", &HUDManager::reloadIndicator)
        .field("lastHealth", &HUDManager::lastHealth)
        .op("ShowMessage", &HUDManager::ShowMessage)
        .op("HideMessage", &HUDManager::HideMessage);
}

const std::string& HUDManager::HealthCount() const {
    return labelText(healthCount);
}
// The label is the only store for this text: the getter reads it back, and onUpdate overwrites it
// when health next changes.
void HUDManager::HealthCount(const std::string& v) {
    setLabel(healthCount, v);
}
const std::string& HUDManager::BulletCount() const {
    return labelText(bulletCount);
}
void HUDManager::BulletCount(const std::string& v) {
    setLabel(bulletCount, v);
}
const std::string& HUDManager::ClipCount() const {
    return labelText(clipCount);
}
void HUDManager::ClipCount(const std::string& v) {
    setLabel(clipCount, v);
}
const std::string& HUDManager::WeaponName() const {
    return labelText(weaponName);
}
void HUDManager::WeaponName(const std::string& v) {
    setLabel(weaponName, v);
}

void HUDManager::ShowMessage(const std::string& text) {
    Transform* r = root.get();
    if (!r) return;
    // The root is switched on before the text is set, and without a root the message is dropped.
    r->object().setActive(true);
    setLabel(message, text);
}

void HUDManager::HideMessage() {
    Transform* r = root.get();
    if (!r) return;
    r->object().setActive(false);
    setLabel(message, "");
}

void HUDManager::onStart() {
    if (Transform* p = player.get()) {
        inventory = p->object().getComponent<IInventory>();
        health = p->object().getComponent<PlayerHealth>();
    }
    // Starting from the current health means the bar and its label keep their scene values until
    // health first changes.
    if (PlayerHealth* h = health.get()) lastHealth = h->health;
}

void HUDManager::onUpdate() {
    if (PlayerHealth* h = health.get(); h && h->health != lastHealth) {
        const float percent = h->HealthPercent();
        if (healthCount) setLabel(healthCount, healthLabel(percent));
        // The slider takes a fraction: 75 percent becomes 0.75.
        if (Scrollbar* s = healthSlider.get()) s->setSize(percent / 100);
        lastHealth = h->health;
    }
    IInventory* inv = inventory.get();
    // No inventory and no active weapon are treated alike, as empty hands.
    Transform* active = inv ? inv->GetActiveWeapon() : nullptr;
    if (!active) {
        setLabel(bulletCount, "--");
        setLabel(clipCount, "----");
        setLabel(weaponName, "Hands");
        // The early return skips the indicator code below, so a reload cut short by putting the
        // weapon away has to be hidden here.
        if (SceneObject* r = reloadIndicator.get(); r && r->activeSelf()) r->setActive(false);
        return;
    }
    auto* reload = active->object().getComponent<WeaponReloadSystem>();
    if (reload) {
        setLabel(bulletCount, reload->bulletCount);
        setLabel(clipCount, reload->clipCount);
    }
    if (SceneObject* r = reloadIndicator.get()) {
        // A weapon without a reload system hides the indicator.
        const bool shown = reload && reload->IsReloading();
        if (r->activeSelf() != shown) r->setActive(shown);
    }
    if (const Weapon* w = weaponOf(active)) setLabel(weaponName, w->displayName);
}

} // namespace game
