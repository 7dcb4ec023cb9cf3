#pragma once
// Pools of reusable copies addressed by name. Idle members are inactive copies of a template;
// taking one places it and then activates it, so its enable hooks see where it is. Members may be
// destroyed elsewhere (a scene load, a parent going): the pool forgets them and makes new ones.
#include "engine/scene/World.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class ObjectPools final : public WorldSystem {
public:
    // Makes the pool `name` (the template's name when empty) and fills it to `size` idle copies.
    // Called again for an existing name, it takes the new template and tops the pool up. With
    // maxSize > 0 the pool never holds more; when all are out the oldest taken one is reused.
    bool createPool(const SceneObject& original, int size, std::string name = {}, int maxSize = 0);
    bool hasPool(std::string_view name) const;
    // Runs the create hooks of the pool's idle members ahead of their first use (World::createHeld),
    // so that taking one costs no creation work.
    void prepare(std::string_view name);
    // Destroys the pool's idle members and forgets the taken ones.
    void destroyPool(std::string_view name);

    // An idle member at the position and rotation (under parent when given), then activated.
    // Null, with a warning, when there is no such pool or nothing can be made.
    SceneObject* take(std::string_view name, const Vector3& position, const Quaternion& rotation,
                      Transform* parent = nullptr);
    // Deactivates a member and keeps it for reuse. An object of no pool is destroyed (with a warning).
    void giveBack(SceneObject& object);
    bool isMember(const SceneObject& object) const;
    // Ends an object that may or may not come from a pool: an active member goes back, an active
    // copy of no pool is destroyed (no warning: that is how copies made without a pool end).
    void release(SceneObject& object);

    int idleCount(std::string_view name) const;
    int takenCount(std::string_view name) const;

private:
    struct Pool {
        std::string name;
        Ref<SceneObject> original;
        int maxSize = 0;
        std::vector<Ref<SceneObject>> idle;
        std::vector<Ref<SceneObject>> taken; // oldest first
    };
    Pool* find(std::string_view name);
    const Pool* find(std::string_view name) const;
    SceneObject* makeMember(Pool& pool);
    void prune(std::vector<Ref<SceneObject>>& list);
    static std::uint64_t key(HandleId id) { return (std::uint64_t(id.index) << 32) | id.generation; }

    std::vector<Pool> m_pools;
    std::unordered_map<std::uint64_t, std::size_t> m_memberOf; // object handle -> pool index
};

// Pools declared in scene data, made when the component is created.
class ObjectPoolSetup final : public Component {
public:
    struct Entry {
        Ref<SceneObject> original;
        int size = 10;
        std::string name; // the template's name when empty
        int maxSize = 0;
        template <class D>
        static void describe(D& d) {
            d.field("template", &Entry::original)
                .field("size", &Entry::size)
                .field("name", &Entry::name)
                .field("maxSize", &Entry::maxSize);
        }
    };
    std::vector<Entry> pools;

    void onCreate() override;
    static void describe(Describe<ObjectPoolSetup>& d) { d.field("pools", &ObjectPoolSetup::pools); }
};

} // namespace engine
