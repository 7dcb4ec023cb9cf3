#pragma once
// Written by tools/mathgen (mathgen --out); do not edit.
#include <cstdint>

// clang-format off
namespace engine::emath::tables {

// Bits of 2/pi: bit j of the fraction (j = 1, 2, ...) is bit 63 - (j + 63) % 64 of word
// (j + 63) / 64; word 0 is zero.
inline constexpr std::uint64_t kTwoOverPi[20] = {
    0x0000000000000000u,
    0xa2f9836e4e441529u,
    0xfc2757d1f534ddc0u,
    0xdb6295993c439041u,
    0xfe5163abdebbc561u,
    0xb7246e3a424dd2e0u,
    0x06492eea09d1921cu,
    0xfe1deb1cb129a73eu,
    0xe88235f52ebb4484u,
    0xe99c7026b45f7e41u,
    0x3991d639835339f4u,
    0x9c845f8bbdf9283bu,
    0x1ff897ffde05980fu,
    0xef2f118b5a0a6d1fu,
    0x6d367ecf27cb09b7u,
    0x4f463f669e5fea2du,
    0x7527bac7ebe5f17bu,
    0x3d0739f78a5292eau,
    0x6bfb5fb11f8d5d08u,
    0x56033046fc7b6babu,
};

// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 + kHalfPi4 (33, 33, 33, 53 bits).
inline constexpr double kHalfPi1 = 0x1.921fb544p+0;
inline constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
inline constexpr double kHalfPi3 = 0x1.3198a2ep-69;
inline constexpr double kHalfPi4 = 0x1.b839a252049c1p-104;

// Nearest double-doubles.
inline constexpr double kHalfPiHi = 0x1.921fb54442d18p+0;
inline constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;
inline constexpr double kPiHi = 0x1.921fb54442d18p+1;
inline constexpr double kPiLo = 0x1.1a62633145c07p-53;
inline constexpr double kTwoOverPiHi = 0x1.45f306dc9c883p-1;
inline constexpr double kTwoOverPiLo = -0x1.6b01ec5417056p-55;

// atan(i/16) for i = 0..16.
inline constexpr double kAtanHi[17] = {
    0x0p+0,
    0x1.ff55bb72cfdeap-5,
    0x1.fd5ba9aac2f6ep-4,
    0x1.7b97b4bce5b02p-3,
    0x1.f5b75f92c80ddp-3,
    0x1.362773707ebccp-2,
    0x1.6f61941e4def1p-2,
    0x1.a64eec3cc23fdp-2,
    0x1.dac670561bb4fp-2,
    0x1.0657e94db30dp-1,
    0x1.1e00babdefeb4p-1,
    0x1.345f01cce37bbp-1,
    0x1.4978fa3269ee1p-1,
    0x1.5d58987169b18p-1,
    0x1.700a7c5784634p-1,
    0x1.819d0b7158a4dp-1,
    0x1.921fb54442d18p-1,
};
inline constexpr double kAtanLo[17] = {
    0x0p+0,
    -0x1.c934d86d23f2p-60,
    -0x1.cd37686760c18p-59,
    0x1.347b0b4f881cap-58,
    0x1.8ab6e3cf7afbdp-57,
    -0x1.963a544b672d8p-57,
    -0x1.c63aae6f6e918p-56,
    -0x1.24dec1b50b8p-56,
    0x1.a2b7f222f65e2p-56,
    -0x1.d5b495f6349e8p-56,
    -0x1.928df287a669p-58,
    0x1.1021137c71102p-55,
    0x1.2419a87f2a458p-56,
    0x1.0028e4bc5e7cap-57,
    -0x1.8c34d25aadef8p-56,
    -0x1.bf76229d3b918p-56,
    0x1.1a62633145c07p-55,
};

} // namespace engine::emath::tables
// clang-format on
