#pragma once
// RIFF/WAVE reading and writing. Reading accepts PCM 8/16-bit and IEEE float 32-bit, mono or
// stereo; anything else, and any structure that does not fit inside the bytes given, is refused
// with a reason instead of being guessed at.
#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace engine {

struct WavResult {
    std::shared_ptr<AudioClip> clip; // null on failure
    std::string error;               // the reason, with the file name, on failure
    explicit operator bool() const { return clip != nullptr; }
};

WavResult readWav(std::span<const std::uint8_t> bytes, std::string_view name);
WavResult loadWavFile(const std::filesystem::path& path);

enum class WavFormat { Pcm8, Pcm16, Float32 };

// Encodes the clip (samples clamped to [-1, 1] for PCM).
std::vector<std::uint8_t> encodeWav(const AudioClip& clip, WavFormat format = WavFormat::Pcm16);
// Writes through a temporary file renamed over the target, so a failed write leaves the old file.
bool writeWavFile(const std::filesystem::path& path, const AudioClip& clip, WavFormat format,
                  std::string* error);

// Files larger than this are refused before reading.
inline constexpr std::uintmax_t kMaxWavFileBytes = 256u * 1024u * 1024u;

} // namespace engine
