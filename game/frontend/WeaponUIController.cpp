/*
 * Keeps the store screen in step with one weapon name. Browsing moves an index through the display
 * models and hands the model's object name to UpdateWeaponUI, which looks it up in the store,
 * fills texts and bars, shows the matching model and picks the visible buttons. Buying and
 * equipping act on CurrentWeaponName, so that field must name the weapon on show. Model names and
 * store names have to match exactly for this to work.
 */
#include "game/frontend/WeaponUIController.h"

#include "engine/core/Numbers.h"
#include "engine/scene/World.h"
#include "engine/tween/TweenSystem.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UITweens.h"
#include "game/frontend/GenericPopUp.h"
#include "game/frontend/MainUIController.h"
#include "game/frontend/MenuEffects.h"
#include "game/progression/StoreManager.h"
#include "game/progression/WeaponsStoreController.h"

namespace game {

namespace {
// Paired with index 0 in onStart and SetWeaponToMP5ForTutorial, so this weapon's model has to come
// first in AlWeapons for browsing to go on from the right place.
constexpr const char* kStartingWeapon = "Assault Rifle";

// Switches the whole object that carries the component; an unset reference is skipped.
template <class T>
void show(engine::Ref<T>& ref, bool visible) {
    if (auto* c = ref.get()) c->object().setActive(visible);
}

void setText(engine::Ref<engine::Text>& label, std::string value) {
    if (auto* t = label.get()) t->text = std::move(value);
}

// The bars slide to the shown weapon's figures.
void setFill(engine::Ref<engine::Image>& bar, float amount) {
    engine::Image* img = bar.get();
    if (!img) return;
    // Ends the slide left from the previous weapon, so two tweens do not pull at one bar when the
    // player browses faster than 0.25 s.
    engine::killTweens(img->object());
    engine::tweenFillAmount(*img, amount, 0.25f).setEase(engine::Ease::OutCubic).setUnscaledTime();
}
} // namespace

// Looks the controller up on first need and keeps it. The result can still be null, so callers
// test it.
MainUIController* WeaponUIController::menu() {
    if (!ref_MainUIController) ref_MainUIController = world().findFirst<MainUIController>();
    return ref_MainUIController.get();
}

// Also brings back the model that WeaponStoreMain hid, since the current name was kept.
void WeaponUIController::WeaponsScreen() {
    UpdateWeaponUI(CurrentWeaponName);
}

void WeaponUIController::browse(int step) {
    playButtonClick();
    const int n = int(AlWeapons.size());
    if (n == 0) return;
    // In C++ the remainder of a negative number is negative, so n is added before the second
    // remainder. With 5 weapons, stepping back from 0 gives (-1 + 5) % 5 = 4, and stepping on from
    // 4 gives 0.
    CurrentWeaponIndex = ((CurrentWeaponIndex + step) % n + n) % n;
    engine::SceneObject* model = AlWeapons[size_t(CurrentWeaponIndex)].get();
    if (model) UpdateWeaponUI(model->name());
}

void WeaponUIController::NextWeopon() {
    browse(1);
}

void WeaponUIController::PreWeapon() {
    browse(-1);
}

// Without a store the name and the model still change, while figures and buttons stay as they
// were.
void WeaponUIController::UpdateWeaponUI(std::string WeaponName) {
    CurrentWeaponName = WeaponName;
    setText(WeaponNameText, WeaponName);
    WeaponsStoreController* store = WeaponsStoreController::Instance();
    if (store)
        for (const Weapons& w : store->AllWeapons) {
            if (w.weaponName != WeaponName) continue;
            // Keep looking: the last row of a name is the one that counts.
            setText(WeaponPriceText, std::to_string(w.price));
            // An earlier row of the same name may have started a slide already; setFill ends it,
            // so the last row wins for the bars as well.
            setFill(damageBar, w.damageBar);
            setFill(RangeBar, w.rangeBar);
            setFill(PowerBar, w.powerBar);
            setText(DamagePrcnt, engine::floatToString(w.damagePrcnt) + "%");
            setText(RangePrcnt, engine::floatToString(w.rangePrcnt) + "%");
            setText(PowerPrcnt, engine::floatToString(w.powerPrcnt) + "%");
        }
    EnableThisWeapon(WeaponName);
    if (!store) return;
    const bool equipped = store->GetEquipedWeapon() == WeaponName;
    // The status "Purchase" marks a weapon already bought, not one for sale.
    const bool owned = store->GetWeaponStatus(WeaponName) == "Purchase";
    // Three cases: an equipped weapon shows no button, an owned one shows the equip button, and
    // one not owned shows the buy button with its price.
    show(WeaponPurchaseButton, !equipped && !owned);
    show(WeaponPriceImage, !equipped && !owned);
    show(EquipedButton, !equipped && owned);
}

// A name that no model carries hides them all, which is what WeaponStoreMain uses "Non" for.
void WeaponUIController::EnableThisWeapon(std::string WeaponName) {
    for (auto& ref : AlWeapons)
        if (engine::SceneObject* model = ref.get()) model->setActive(model->name() == WeaponName);
}

// Expects a weapon not yet owned; UpdateWeaponUI shows the buy button only in that case.
void WeaponUIController::PurchaseWeapon() {
    playButtonClick();
    StoreManager* cash = StoreManager::Instance();
    WeaponsStoreController* store = WeaponsStoreController::Instance();
    if (!cash || !store) return;
    const int balance = cash->GetTotalCoins();
    const int price = store->GetWeaponPrice(CurrentWeaponName);
    // A balance equal to the price is enough: 500 buys a weapon for 500, 499 opens the pop-up and
    // changes nothing.
    if (balance < price) {
        NotEnoughCoinsPopUp();
        return;
    }
    cash->consumeCoins(price);
    store->PurchaseWeapon(CurrentWeaponName);
    store->EquipWeapon(CurrentWeaponName);
    // Comes after consumeCoins so that the menu shows the reduced balance.
    if (MainUIController* m = menu()) m->updateTotalCoinsText();
    show(WeaponPurchaseButton, false);
    show(EquipedButton, false);
    // The whole screen follows the purchase, price tag included.
    UpdateWeaponUI(CurrentWeaponName);
    OpenCongstPopUp(CurrentWeaponName + " successfully purchased ");
}

void WeaponUIController::EquipWeapon() {
    playButtonClick();
    if (WeaponsStoreController* store = WeaponsStoreController::Instance())
        store->EquipWeapon(CurrentWeaponName);
    // An equipped weapon has neither button. The price tag needs no change, as it was already
    // hidden for an owned weapon.
    show(WeaponPurchaseButton, false);
    show(EquipedButton, false);
}

void WeaponUIController::WeaponStoreMain() {
    EnableThisWeapon("Non");
}

// Selects kStartingWeapon at index 0, the same state onStart sets.
void WeaponUIController::SetWeaponToMP5ForTutorial() {
    CurrentWeaponIndex = 0;
    UpdateWeaponUI(kStartingWeapon);
}

void WeaponUIController::NotEnoughCoinsPopUp() {
    engine::SceneObject* prefab = GenericPopUp.get();
    if (!prefab) return;
    engine::Transform* parent = Canvas ? &Canvas.get()->transform() : nullptr;
    engine::SceneObject& copy = world().spawn(*prefab, parent);
    // The class needs its namespace here because the member GenericPopUp hides the class name
    // inside these methods.
    if (auto* p = copy.getComponentInChildren<game::GenericPopUp>(true))
        p->SetPopUp("NOT ENOUGH CASH", "WATCH VIDEO AD TO GET 200 FREE CASH", "WATCH ADS", "WatchVideo",
                    true);
}

void WeaponUIController::OpenCongstPopUp(std::string msg) {
    MainUIController* m = menu();
    // Without the menu controller the message is left out; the purchase made before it stands.
    if (!m) return;
    if (game::GenericPopUp* p = m->spawnPopUp(m->PopUp2.get()))
        p->SetPopUp("CONGRATULATIONS", msg, "OK", "OK", false);
}

void WeaponUIController::onStart() {
    // Replaces whatever the scene data gave these two described fields.
    CurrentWeaponIndex = 0;
    CurrentWeaponName = kStartingWeapon;
    UpdateWeaponUI(kStartingWeapon);
    // The result is dropped on purpose: the call fills the cached reference early.
    menu();
}

void WeaponUIController::describe(engine::Describe<WeaponUIController>& d) {
    using W = WeaponUIController;
    d.field("GenericPopUp", &W::GenericPopUp)
        .field("Canvas", &W::Canvas)
        .field("WeaponNameText", &W::WeaponNameText)
        .field("WeaponPriceImage", &W::WeaponPriceImage)
        .field("WeaponPriceText", &W::WeaponPriceText)
        .field("WeaponPurchaseButton", &W::WeaponPurchaseButton)
        .field("EquipedButton", &W::EquipedButton)
        .field("damageBar", &W::damageBar)
        .field("RangeBar", &W::RangeBar)
        .field("PowerBar", &W::PowerBar)
        .field("DamagePrcnt", &W::DamagePrcnt)
        .field("RangePrcnt", &W::RangePrcnt)
        .field("PowerPrcnt", &W::PowerPrcnt)
        .field("AlWeapons", &W::AlWeapons)
        .field("CurrentWeaponName", &W::CurrentWeaponName)
        .field("CurrentWeaponIndex", &W::CurrentWeaponIndex)
        .field("ref_MainUIController", &W::ref_MainUIController)
        .op("WeaponsScreen", &W::WeaponsScreen)
        .op("NextWeopon", &W::NextWeopon)
        .op("PreWeapon", &W::PreWeapon)
        .op("PurchaseWeapon", &W::PurchaseWeapon)
        .op("EquipWeapon", &W::EquipWeapon)
        .op("WeaponStoreMain", &W::WeaponStoreMain)
        .op("SetWeaponToMP5ForTutorial", &W::SetWeaponToMP5ForTutorial)
        .op("UpdateWeaponUI", &W::UpdateWeaponUI)
        .op("EnableThisWeapon", &W::EnableThisWeapon)
        .op("NotEnoughCoinsPopUp", &W::NotEnoughCoinsPopUp)
        .op("OpenCongstPopUp", &W::OpenCongstPopUp);
}

FIELDOPS_COMPONENT(WeaponUIController);

} // namespace game
