#pragma once
// What the input configuration file holds, exchanged between the manager and loaders/savers.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/input/InputConfiguration.h"

namespace game {

struct SaveLoadParameters {
    std::vector<std::shared_ptr<InputConfiguration>> inputConfigurations; // shared, not copied
    std::string playerOneDefault, playerTwoDefault, playerThreeDefault, playerFourDefault; // empty: none
};

// What a loader gives back: a record, or none when its source holds nothing to load. `failed` when
// the source cannot be read or is refused (the reason is logged); nothing may change then.
struct InputLoadResult {
    std::optional<SaveLoadParameters> record;
    bool failed = false;
};

class IInputLoader {
public:
    virtual ~IInputLoader() = default;
    virtual InputLoadResult Load() = 0;
    virtual std::shared_ptr<InputConfiguration> LoadSelective(std::string_view inputConfigName) = 0;
};

class IInputSaver {
public:
    virtual ~IInputSaver() = default;
    // False when the target could not be written (the reason is logged).
    virtual bool Save(const SaveLoadParameters& parameters) = 0;
};

} // namespace game
