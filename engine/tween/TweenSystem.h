#pragma once
// The tween runner: owns every tween of a world and advances them in onPostUpdate, before the UI.
//
//   auto& tweens = world.system<TweenSystem>();
//   tweens.position(door.transform(), {0, 3, 0}, 2).setEase(Ease::InOutSine);
//   tweenScale(icon.transform(), Vector3::one(), 0.5f).setEase(Ease::OutBack);   // same, shorter
//
// The default ease is OutQuad. A tween ends when its target object (or target component) is
// destroyed, without its onComplete. Tweens run on inactive objects too.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/World.h"
#include "engine/tween/Tween.h"

namespace engine {

// What a tween belongs to: it is killed when the object or the component is destroyed.
struct TweenTarget {
    HandleId object;
    HandleId component;
    TweenTarget() = default;
    TweenTarget(const SceneObject& o) : object(o.handle()) {}
    TweenTarget(const Transform& t) : object(t.object().handle()) {}
    TweenTarget(const Component& c) : object(c.object().handle()), component(c.handle()) {}
};

enum class TweenProperty : uint8_t {
    Position,
    LocalPosition,
    LocalScale,
    Rotation,         // shortest way
    LocalRotation,    // shortest way
    EulerAngles,      // per Euler angle, so turns past 180 degrees are kept
    LocalEulerAngles, // per Euler angle
    Value,            // through a getter and a setter
    Driver,           // a TweenDriver
};

enum class TweenValueKind : uint8_t { Float, Vector2, Vector3, Vector4, Quaternion };

// Values a tween can blend, packed into four floats.
template <class T>
struct TweenValueTraits;
template <>
struct TweenValueTraits<float> {
    static constexpr TweenValueKind kind = TweenValueKind::Float;
    static void pack(const float& v, float* o) { o[0] = v; }
    static float unpack(const float* o) { return o[0]; }
};
template <>
struct TweenValueTraits<Vector2> {
    static constexpr TweenValueKind kind = TweenValueKind::Vector2;
    static void pack(const Vector2& v, float* o) { o[0] = v.x, o[1] = v.y; }
    static Vector2 unpack(const float* o) { return {o[0], o[1]}; }
};
template <>
struct TweenValueTraits<Vector3> {
    static constexpr TweenValueKind kind = TweenValueKind::Vector3;
    static void pack(const Vector3& v, float* o) { o[0] = v.x, o[1] = v.y, o[2] = v.z; }
    static Vector3 unpack(const float* o) { return {o[0], o[1], o[2]}; }
};
template <>
struct TweenValueTraits<Vector4> {
    static constexpr TweenValueKind kind = TweenValueKind::Vector4;
    static void pack(const Vector4& v, float* o) { o[0] = v.x, o[1] = v.y, o[2] = v.z, o[3] = v.w; }
    static Vector4 unpack(const float* o) { return {o[0], o[1], o[2], o[3]}; }
};
template <>
struct TweenValueTraits<Color> {
    static constexpr TweenValueKind kind = TweenValueKind::Vector4;
    static void pack(const Color& v, float* o) { o[0] = v.r, o[1] = v.g, o[2] = v.b, o[3] = v.a; }
    static Color unpack(const float* o) { return {o[0], o[1], o[2], o[3]}; }
};
template <>
struct TweenValueTraits<Quaternion> {
    static constexpr TweenValueKind kind = TweenValueKind::Quaternion;
    static void pack(const Quaternion& v, float* o) { o[0] = v.x, o[1] = v.y, o[2] = v.z, o[3] = v.w; }
    static Quaternion unpack(const float* o) { return {o[0], o[1], o[2], o[3]}; }
};

template <class T>
concept TweenValue = requires {
    TweenValueTraits<T>::kind;
};

class TweenSystem final : public WorldSystem {
public:
    static constexpr int kOrder = 100; // before the UI, which lays out what the tweens moved
    TweenSystem();
    ~TweenSystem() override;
    int order() const override { return kOrder; }
    void onPostUpdate() override;

    // --- Transforms (world or local values; scale is the local scale)
    Tween position(Transform& target, const Vector3& to, float duration);
    Tween localPosition(Transform& target, const Vector3& to, float duration);
    Tween scale(Transform& target, const Vector3& to, float duration);
    Tween rotation(Transform& target, const Quaternion& to, float duration);
    Tween localRotation(Transform& target, const Quaternion& to, float duration);
    Tween eulerAngles(Transform& target, const Vector3& to, float duration);
    Tween localEulerAngles(Transform& target, const Vector3& to, float duration);

    // --- Values read and written through code, starting from get() when the delay ends.
    template <TweenValue T>
    Tween value(TweenTarget owner, std::function<T()> get, std::function<void(const T&)> set, const T& to,
                float duration) {
        using Tr = TweenValueTraits<T>;
        float end[4] = {0, 0, 0, 0};
        Tr::pack(to, end);
        return makeValue(
            owner, Tr::kind, end, duration, [get = std::move(get)](float* o) { Tr::pack(get(), o); },
            [set = std::move(set)](const float* o) { set(Tr::unpack(o)); });
    }
    // A plain value from `from` to `to`.
    template <TweenValue T>
    Tween value(const T& from, const T& to, float duration, std::function<void(const T&)> set,
                TweenTarget owner = {}) {
        return value<T>(
            owner, [from] { return from; }, std::move(set), to, duration);
    }
    Tween value(float from, float to, float duration, std::function<void(float)> set,
                TweenTarget owner = {}) {
        return value<float>(
            owner, [from] { return from; }, [set = std::move(set)](const float& v) { set(v); }, to, duration);
    }

    // A tween that a driver applies (paths).
    Tween custom(TweenTarget owner, float duration, std::unique_ptr<TweenDriver> driver);

    // --- Groups. Each returns the number of tweens affected.
    int killTweensOf(const SceneObject& object, bool complete = false);
    int pauseTweensOf(const SceneObject& object);
    int playTweensOf(const SceneObject& object);
    int killAll(bool complete = false);
    int activeCount() const;
    bool isTweening(const SceneObject& object) const;

    // The system a handle belongs to; nullptr once that world is gone.
    static TweenSystem* find(uint32_t id);

private:
    friend class Tween;
    struct Slot;
    Tween makeValue(TweenTarget owner, TweenValueKind kind, const float* end, float duration,
                    std::function<void(float*)> get, std::function<void(const float*)> set);
    Tween create(TweenTarget owner, TweenProperty property, TweenValueKind kind, const float* end,
                 float duration);
    Tween transformTween(Transform& target, TweenProperty property, TweenValueKind kind, const float* end,
                         float duration);
    Slot* slotOf(const Tween& t);
    const Slot* slotOf(const Tween& t) const;
    Tween handleOf(uint32_t index) const;

    bool targetAlive(const Slot& s) const;
    bool still(uint32_t index, uint32_t generation, uint32_t epoch) const;
    void advance(uint32_t index, float dt);
    bool startSlot(uint32_t index);
    bool capture(uint32_t index);
    void moveTo(uint32_t index, double position);
    bool applyStep(uint32_t index, const TweenStep& step);
    void completeSlot(uint32_t index, bool byPlaying);
    void killSlot(uint32_t index);
    bool fire(uint32_t index, const std::shared_ptr<std::function<void()>>& fn);
    void compact();
    TweenStep stepAt(const Slot& s, int loop, double inPass, bool jump) const;

    uint32_t m_id;
    std::vector<std::unique_ptr<Slot>> m_slots; // stable: callbacks may make tweens while a slot runs
    std::vector<uint32_t> m_order;              // live (and freshly dead) slots in creation order
    std::vector<uint32_t> m_free;
    std::vector<uint32_t> m_released; // dead, still listed in m_order
    int m_depth = 0;                  // callbacks, setters and drivers running
    int m_iterating = 0;              // passes over m_order running
};

// Shorthands on the target's world.
Tween tweenPosition(Transform& target, const Vector3& to, float duration);
Tween tweenLocalPosition(Transform& target, const Vector3& to, float duration);
Tween tweenScale(Transform& target, const Vector3& to, float duration);
Tween tweenRotation(Transform& target, const Quaternion& to, float duration);
Tween tweenLocalRotation(Transform& target, const Quaternion& to, float duration);
Tween tweenEulerAngles(Transform& target, const Vector3& to, float duration);
Tween tweenLocalEulerAngles(Transform& target, const Vector3& to, float duration);
int killTweens(const SceneObject& object, bool complete = false);

} // namespace engine
