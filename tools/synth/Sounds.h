#pragma once
#include "Dsp.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace synth {

struct Recipe {
    std::string name; // file name without ".wav"
    std::function<Buffer(engine::Random&)> make;
};

const std::vector<Recipe>& recipes();

// Each sound draws from its own generator, so adding one leaves the others unchanged.
std::uint64_t seedFor(std::uint64_t base, const std::string& name);

} // namespace synth
