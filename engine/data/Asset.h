#pragma once
// Data assets: named read-only records stored as files under assets/,
//   {"type": "RayBullet", "fields": {"damage": 20, "numberbullet": 1}}
// read once per world and shared by every field that names them. A component holds one through
// Asset<T>, written in data as the asset's path ("weapons/Rifle").
//
//   struct RayBullet { int damage = 0; template <class D> static void describe(D& d) { ... } };
//   FIELDOPS_ASSET(RayBullet);   // in the .cpp: the type name files use
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/scene/Archive.h"

namespace engine {

struct AssetType {
    std::string name;
    std::type_index type;
    // Makes a default record and reads it through the archive.
    std::function<std::shared_ptr<void>(Archive&)> read;
};

class AssetTypes {
public:
    static const AssetType* find(std::string_view name);
    // Every registered name, sorted.
    static std::vector<std::string> names();
    template <class T>
    static const AssetType& of() {
        static const AssetType& type = add(unqualifiedName(typeid(T)), typeid(T), [](Archive& ar) {
            auto record = std::make_shared<T>();
            serialize(ar, *record);
            return std::shared_ptr<void>(record);
        });
        return type;
    }

private:
    static const AssetType& add(std::string name, std::type_index type,
                                std::function<std::shared_ptr<void>(Archive&)> read);
    static std::string unqualifiedName(const std::type_info& info);
};

// The record of a loaded asset from the current world's cache (see Resources); for Asset<T>.
std::shared_ptr<const void> findLoadedAsset(std::string_view path, const AssetType& type);

template <class T>
class Asset {
public:
    Asset() = default;
    const std::string& path() const { return m_path; }
    const T* get() const { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }
    const T& operator*() const { return *m_value; }
    explicit operator bool() const { return bool(m_value); }

    template <class U>
    friend void serialize(Archive& ar, Asset<U>& asset);

private:
    std::string m_path;
    std::shared_ptr<const T> m_value;
};

template <class T>
void serialize(Archive& ar, Asset<T>& asset) {
    const AssetType& type = AssetTypes::of<T>();
    ar.assetPath(asset.m_path, type.name);
    if (ar.reading())
        asset.m_value = asset.m_path.empty()
                            ? nullptr
                            : std::static_pointer_cast<const T>(findLoadedAsset(asset.m_path, type));
}

template <class T>
struct AssetRegistrar {
    AssetRegistrar() { (void)AssetTypes::of<T>(); }
};

// Like FIELDOPS_COMPONENT: registered before main, and kept by a static link through the
// fieldopsRegisterAsset_<Type>() call in the build's generated type list.
#define FIELDOPS_ASSET(Type)                                                                                 \
    extern "C" void fieldopsRegisterAsset_##Type() {                                                         \
        (void)::engine::AssetTypes::of<Type>();                                                              \
    }                                                                                                        \
    static const ::engine::AssetRegistrar<Type> fieldopsAsset_##Type

} // namespace engine
