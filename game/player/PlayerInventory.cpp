/*
 * Keeps two things in step: the compartments, which list the weapons the player has, and the
 * tagged children of the camera, which are switched on and off to show one. Changes to the list
 * happen at once, while the objects follow in routines after a short delay. PickupWeapon offers
 * the nearest weapon on the ground; on a press it adds the weapon to the inventory, selects it and
 * removes the pickup. The press itself passes through the inventory, so that physics steps and
 * frames share one record of it.
 */
#include "game/player/PlayerInventory.h"

#include "engine/input/InputSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/UInput.h"
#include "game/player/weapons/WeaponLinks.h"
#include "game/progression/PrefKeys.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(PlayerInventory);

// Null if the object, its identifier or the identifier's weapon is missing, so callers need just
// one check.
const Weapon* weaponOf(const Transform* object) {
    if (!object) return nullptr;
    const auto* id = object->object().getComponent<WeaponIdentifier>();
    return id ? id->weapon.get() : nullptr;
}

namespace {
bool isWeaponObject(const Transform* t) {
    return t && t->object().compareTag("Weapon");
}
bool holds(const WeaponCompartment& c, const Weapon* w) {
    // A null weapon matches nothing; otherwise it would match an empty compartment.
    return w && c.weapon.get() == w;
}
} // namespace

void PlayerInventory::describe(Describe<PlayerInventory>& d) {
    d.field("fpsCamera", &PlayerInventory::fpsCamera)
        .field("inventoryGroups", &PlayerInventory::inventoryGroups)
        .field("isSelect", &PlayerInventory::isSelect)
        .op("ActivateWeapon", &PlayerInventory::ActivateWeapon)
        .op("DeactivateWeapon", &PlayerInventory::DeactivateWeapon)
        .op("DeactivateAllWeapons", &PlayerInventory::DeactivateAllWeapons)
        .op("DeactivateActiveWeapon", &PlayerInventory::DeactivateActiveWeapon)
        .op("SelectWeaponByKey", &PlayerInventory::SelectWeaponByKey);
}

void PlayerInventory::onUpdate() {
    InputSystem* input = world().findSystem<InputSystem>();
    if (input && input->device().anyKeyDown()) SelectWeaponByKey();
    if (UInput::GetButtonDown("DropWeapon"))
        if (Transform* active = GetActiveWeapon())
            if (auto* id = active->object().getComponent<WeaponIdentifier>(); id && id->weapon)
                DropWeapon(id->weapon);
    // A press already taken by a physics step of this frame is not stored again, or it would count
    // twice.
    if (UInput::GetButtonDown("Action_1") && m_pressTakenFrame != world().time().frameCount())
        m_pickupPress = true;
}

bool PlayerInventory::takePickupPress() {
    // A press of the frame being stepped counts at its first step (physics steps come before the
    // per-frame calls); a press of a frame without steps waits for the next step.
    const int64_t frame = world().time().frameCount();
    // If frame 10 has two steps, the first takes the press and records 10, and the second finds 10
    // and gets false. If frame 10 has no step, onUpdate stores the press and the first step of a
    // later frame takes it.
    const bool pressed = m_pickupPress || (UInput::GetButtonDown("Action_1") && m_pressTakenFrame != frame);
    m_pickupPress = false;
    if (pressed) m_pressTakenFrame = frame;
    return pressed;
}

void PlayerInventory::SelectWeaponByKey() {
    InputSystem* input = world().findSystem<InputSystem>();
    if (!input) return;
    // Keys outside 1 to 509 are skipped before the cast, so a compartment with key 0 cannot be
    // chosen this way.
    for (const InventoryGroup& g : inventoryGroups)
        for (const WeaponCompartment& c : g.weaponCompartment)
            if (c.weapon && c.key > 0 && c.key < 510 && input->device().getKeyDown(KeyCode(c.key)))
                startRoutine(OnSelectWeapon(c.weapon));
}

void PlayerInventory::SelectWeapon(const Asset<Weapon>& weapon) {
    startRoutine(OnSelectWeapon(weapon));
}

// The weapon is taken by value because the routine outlives the caller's reference. The waits add
// up to 0.3 s, the same as in OnElementDrop, so in an exchange the old weapon goes at about the
// time the new one appears.
Routine PlayerInventory::OnSelectWeapon(Asset<Weapon> weapon) {
    isSelect = true;
    co_await wait(0.1f);
    isSelect = false;
    co_await wait(0.2f);
    if (weapon) ActivateWeapon(weapon->id);
}

void PlayerInventory::DropWeapon(const Asset<Weapon>& weapon) {
    if (!weapon) return;
    for (InventoryGroup& g : inventoryGroups) {
        if (g.name != weapon->group) continue;
        for (WeaponCompartment& c : g.weaponCompartment)
            if (holds(c, weapon.get())) {
                // The argument must not refer to this compartment's own entry, which is emptied
                // before the routine receives it. onUpdate passes the identifier's reference
                // instead.
                c.weapon = {};
                startRoutine(OnElementDrop(weapon));
                return;
            }
    }
}

Routine PlayerInventory::OnElementDrop(Asset<Weapon> weapon) {
    isSelect = true;
    co_await wait(0.3f);
    if (!weapon) co_return;
    // The carried object is only switched off, so ActivateWeapon can show it again later. What
    // lands in the world is a separate copy.
    if (Transform* object = GetWeapon(weapon->id)) object->object().setActive(false);
    Transform* camera = fpsCamera.get();
    SceneObject* drop = weapon->Drop();
    if (!camera || !drop) co_return;
    // Spawned one unit ahead of the camera, then pushed gently the same way if it has a rigid
    // body.
    SceneObject& copy = world().spawn(*drop, camera->position() + camera->forward(), Quaternion::identity());
    if (auto* body = copy.getComponent<Rigidbody>())
        body->AddForce(camera->forward() * 0.5f, ForceMode::Impulse);
}

void PlayerInventory::DeactivateActiveWeapon() {
    startRoutine(DeactivateActiveWeaponHandler());
}

Routine PlayerInventory::DeactivateActiveWeaponHandler() {
    isSelect = true;
    co_await wait(0.3f);
    // The camera and its children are looked up after the wait, so this acts on whichever weapon
    // is active by then.
    if (Transform* camera = fpsCamera.get())
        for (Transform* child : camera->children())
            if (isWeaponObject(child) && child->object().activeSelf()) child->object().setActive(false);
}

// A free compartment in the weapon's group is filled first. If there is none, the held weapon is
// exchanged when it belongs to that group; otherwise the last compartment gives way.
void PlayerInventory::AddWeapon(const Asset<Weapon>& weapon) {
    if (!weapon) return;
    for (InventoryGroup& g : inventoryGroups) {
        if (g.name != weapon->group) continue;
        for (WeaponCompartment& c : g.weaponCompartment)
            if (!c.weapon) {
                c.weapon = weapon;
                return;
            }
        Transform* active = GetActiveWeapon();
        const Weapon* held = weaponOf(active);
        if (!active) return;
        if (held && held->group == weapon->group) {
            for (WeaponCompartment& c : g.weaponCompartment)
                if (holds(c, held)) {
                    // Copied out before the entry is overwritten, as the drop routine still needs
                    // the old weapon.
                    Asset<Weapon> out = c.weapon;
                    c.weapon = weapon;
                    startRoutine(OnElementDrop(out));
                    return;
                }
            // The held weapon is not listed in this entry, so the search goes on to a further
            // group of the same name.
            continue;
        }
        // The held weapon belongs to another group: the new one replaces this group's last
        // compartment, and the weapon it evicts is the one that leaves (thrown into the world), so
        // nothing stays listed that the player no longer has.
        if (!g.weaponCompartment.empty()) {
            Asset<Weapon> out = g.weaponCompartment.back().weapon;
            g.weaponCompartment.back().weapon = weapon;
            startRoutine(OnElementDrop(out));
        }
        return;
    }
}

void PlayerInventory::ActivateWeapon(const std::string& id) {
    Transform* camera = fpsCamera.get();
    if (!camera) return;
    // Deactivate first, so the weapon shown is enabled after the others have let go.
    for (Transform* child : camera->children()) {
        if (!isWeaponObject(child)) continue;
        const Weapon* w = weaponOf(child);
        // A tagged object without a weapon is switched off too, and an id that matches nothing
        // leaves no weapon showing. Children without the tag are left alone.
        if (!(w && w->id == id)) child->object().setActive(false);
    }
    for (Transform* child : camera->children()) {
        if (!isWeaponObject(child)) continue;
        const Weapon* w = weaponOf(child);
        if (w && w->id == id) child->object().setActive(true);
    }
}

void PlayerInventory::DeactivateWeapon(const std::string& id) {
    if (Transform* camera = fpsCamera.get())
        for (Transform* child : camera->children())
            if (const Weapon* w = weaponOf(child); isWeaponObject(child) && w && w->id == id)
                child->object().setActive(false);
}

void PlayerInventory::DeactivateAllWeapons() {
    if (Transform* camera = fpsCamera.get())
        for (Transform* child : camera->children())
            if (isWeaponObject(child)) child->object().setActive(false);
}

Transform* PlayerInventory::GetActiveWeapon() const {
    if (Transform* camera = fpsCamera.get())
        for (Transform* child : camera->children())
            if (isWeaponObject(child) && child->object().activeSelf()) return child;
    return nullptr;
}

// Finds inactive objects as well, unlike GetActiveWeapon.
Transform* PlayerInventory::GetWeapon(const std::string& id) const {
    if (Transform* camera = fpsCamera.get())
        for (Transform* child : camera->children())
            if (const Weapon* w = weaponOf(child); isWeaponObject(child) && w && w->id == id) return child;
    return nullptr;
}

// The index counts all children of the camera, not just weapons.
Transform* PlayerInventory::GetWeapon(int index) const {
    Transform* camera = fpsCamera.get();
    if (!camera || index < 0 || index >= camera->childCount()) return nullptr;
    return camera->child(index);
}

void PickupWeapon::Init(Transform* p, PlayerInventory* inv) {
    player = p;
    inventory = inv;
    lastDistance = radius;
}

// Each call searches afresh, settles which weapon is offered, and then handles the message and the
// press.
void PickupWeapon::Handler() {
    Transform* self = player.get();
    PlayerInventory* inv = inventory.get();
    if (!self) return;
    const Vector3 at = self->position();
    Physics::overlapSphere(at, radius, m_found);
    // The nearest pickup in range is offered; with none in range the offer is withdrawn.
    WeaponIdentifier* nearest = nullptr;
    float best = 0;
    for (Collider* c : m_found) {
        // A pickup taken earlier this frame is still there until the frame ends.
        if (!c->object().compareTag("Weapon") || c->object().destroyRequested()) continue;
        auto* id = c->object().getComponent<WeaponIdentifier>();
        if (!id) continue;
        const float d = Vector3::distance(at, c->object().transform().position());
        // On equal distances the one found first is kept.
        if (!nearest || d < best) {
            nearest = id;
            best = d;
        }
    }
    if (nearest) {
        weaponID = nearest;
        lastDistance = best;
    } else {
        weaponID = nullptr;
        // Any value beyond the radius will do: it makes the check at the end hide the panel.
        lastDistance = radius + 1;
    }
    // Taken even with nothing in range, so an earlier press is not saved up and spent on the next
    // weapon the player walks to. Without an inventory it is false, which is why inv can be used
    // unchecked below.
    const bool pressed = inv && inv->takePickupPress();
    if (WeaponIdentifier* offered = weaponID.get(); offered && offered->weapon) {
        // Shown every step while in range: the message is only put together when it changes.
        const std::string& name = offered->weapon->displayName;
        // Equal length, prefix and ending together prove that the message is unchanged, without
        // building a new string. A prefix of 5 characters and a name of 3 must give 8.
        if (m_message.size() != prefixMessage.size() + name.size() || !m_message.starts_with(prefixMessage) ||
            !m_message.ends_with(name))
            m_message = prefixMessage + name;
        ShowWeaponInfo(m_message);
        if (pressed) {
            links::setAutoFire(false);
            prefs().setInt(keys::isAutoFireOn, 0);
            links::refreshAutoFireButtons();
            if (SceneObject* switcher = links::weaponSwitcher()) switcher->setActive(false);
            // An own copy keeps the weapon at hand whatever happens to the pickup. It is listed
            // first and then selected, and the pickup is only destroyed after both.
            Asset<Weapon> weapon = offered->weapon;
            inv->AddWeapon(weapon);
            inv->SelectWeapon(weapon);
            if (destroyOnPickUp) offered->object().world().destroy(offered->object());
            HideWeaponInfo();
            weaponID = nullptr;
        }
    }
    if (lastDistance > radius) {
        HideWeaponInfo();
        weaponID = nullptr;
    }
}

void PickupWeapon::ShowWeaponInfo(const std::string& message) {
    if (Transform* p = panel.get()) p->object().setActive(true);
    // Called at each step with an offer, so the text is set only when it differs.
    if (Text* t = textMessage.get(); t && t->text != message) t->setText(message);
    if (SceneObject* b = pickupButton.get()) b->setActive(true);
}

void PickupWeapon::HideWeaponInfo() {
    if (Transform* p = panel.get()) p->object().setActive(false);
    // Also called at each step with nothing in range, so text that is already empty is left alone.
    if (Text* t = textMessage.get(); t && !t->text.empty()) t->setText({});
    if (SceneObject* b = pickupButton.get()) b->setActive(false);
}

} // namespace game
