/*
 * Keeps the process-wide table from type name to asset type. AssetTypes::of registers a type on
 * its first use by calling add, and readers later find it by the name that a file or field gives.
 * Entries are held by pointer and none is removed here, so the references and pointers handed out
 * stay good.
 */
#include "engine/data/Asset.h"

#include <map>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/Describe.h"

namespace engine {

namespace {
std::map<std::string, std::unique_ptr<AssetType>, std::less<>>& assetTypes() {
    // Built on the first call, so registrars that run before main find a ready table whatever
    // order they run in.
    static std::map<std::string, std::unique_ptr<AssetType>, std::less<>> types;
    return types;
}
} // namespace

const AssetType* AssetTypes::find(std::string_view name) {
    auto& types = assetTypes();
    auto it = types.find(name);
    return it == types.end() ? nullptr : it->second.get();
}

std::vector<std::string> AssetTypes::names() {
    std::vector<std::string> out;
    // The map is ordered by name, which is what sorts the list.
    for (auto& [name, type] : assetTypes())
        out.push_back(name);
    return out;
}

const AssetType& AssetTypes::add(std::string name, std::type_index type,
                                 std::function<std::shared_ptr<void>(Archive&)> read) {
    auto& types = assetTypes();
    auto it = types.find(name);
    if (it != types.end()) {
        if (it->second->type == type) return *it->second;
        // Kept apart, so that loading never hands one type's record to the other.
        Log::error("two asset types share the name '" + name + "'; files name the first");
        static std::vector<std::unique_ptr<AssetType>> shadowed;
        shadowed.push_back(std::make_unique<AssetType>(AssetType{name, type, std::move(read)}));
        return *shadowed.back();
    }
    auto owned = std::make_unique<AssetType>(AssetType{name, type, std::move(read)});
    return *types.emplace(name, std::move(owned)).first->second;
}

std::string AssetTypes::unqualifiedName(const std::type_info& info) {
    return unqualifiedTypeName(info);
}

} // namespace engine
