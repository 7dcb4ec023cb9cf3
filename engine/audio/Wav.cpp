/*
 * Converts between WAV bytes and float clips. loadWavFile checks and reads a file, then hands the
 * bytes to readWav, which walks the chunks, has parseFormat vet the format and scales the data to
 * floats. encodeWav goes the other way, filling one buffer sized up front, and writeWavFile puts
 * that buffer on disk. While reading, sizes are checked before the bytes they cover are touched,
 * and a refusal comes back as a null clip with a reason.
 */
#include "engine/audio/Wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace engine {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Tail of the sub-format identifier shared by the PCM and float extensible formats.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Assembles little-endian bytes whatever the host's own order: 0x34 0x12 gives 0x1234. There is no
// bounds check, so callers first make sure that at + 1 lies inside the span.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

// Bytes outside printable ASCII become '?' so the id can be quoted in an error message. Neither id
// that readWav looks for contains '?', so a replaced byte cannot create a false match.
std::string fourcc(std::span<const std::uint8_t> b, std::size_t at) {
    std::string s;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = char(b[at + i]);
        s += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return s;
}

WavResult fail(std::string_view name, const std::string& reason) {
    return {nullptr, std::string(name) + ": " + reason};
}

// The fmt chunk's leading fields in file order. For an extensible format, tag ends up holding the
// sub-format's tag, so later code sees only PCM or float.
struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
};

// Returns an empty string when the fmt body is usable.
std::string parseFormat(std::span<const std::uint8_t> body, Format& f) {
    if (body.size() < 16) return "fmt chunk is " + std::to_string(body.size()) + " bytes, needs at least 16";
    f.tag = u16(body, 0);
    f.channels = u16(body, 2);
    f.rate = u32(body, 4);
    f.byteRate = u32(body, 8);
    f.blockAlign = u16(body, 12);
    f.bits = u16(body, 14);
    if (f.tag == kFormatExtensible) {
        // The 16-byte sub-format identifier starts at offset 24, so it ends at 40.
        if (body.size() < 40)
            return "extensible fmt chunk is " + std::to_string(body.size()) + " bytes, needs 40";
        // This field counts the extension bytes after itself: 18 + 22 = 40.
        if (u16(body, 16) < 22) return "extensible fmt chunk has a short extension";
        std::uint16_t validBits = u16(body, 18);
        // Zero is accepted as unspecified. 24 valid bits in a 32-bit container are refused,
        // because the sample conversion uses the full container width.
        if (validBits != 0 && validBits != f.bits)
            return "extensible format with " + std::to_string(validBits) + " valid bits in " +
                   std::to_string(f.bits) + "-bit containers is not supported";
        if (std::memcmp(body.data() + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return "extensible format has an unknown sub-format";
        // The identifier's first two bytes carry the real tag; the other 14 were compared above.
        // The checks below then treat both header forms alike.
        f.tag = u16(body, 24);
    }
    if (f.channels != 1 && f.channels != 2)
        return "unsupported channel count " + std::to_string(f.channels) + " (mono or stereo only)";
    if (f.rate < std::uint32_t(AudioClip::kMinSampleRate) ||
        f.rate > std::uint32_t(AudioClip::kMaxSampleRate))
        return "unsupported sample rate " + std::to_string(f.rate);
    bool supported =
        (f.tag == kFormatPcm && (f.bits == 8 || f.bits == 16)) || (f.tag == kFormatFloat && f.bits == 32);
    if (!supported)
        return "unsupported sample format (tag " + std::to_string(f.tag) + ", " + std::to_string(f.bits) +
               " bits); 8/16-bit PCM or 32-bit float only";
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per frame. Matching it also guarantees a nonzero
    // blockAlign, which readWav divides by.
    std::uint32_t expectedAlign = std::uint32_t(f.channels) * f.bits / 8;
    if (f.blockAlign != expectedAlign)
        return "block align " + std::to_string(f.blockAlign) + " does not match " +
               std::to_string(f.channels) + " channels of " + std::to_string(f.bits) + " bits";
    if (f.byteRate != f.rate * expectedAlign)
        return "byte rate " + std::to_string(f.byteRate) + " does not match the sample rate and block align";
    return {};
}

} // namespace

WavResult readWav(std::span<const std::uint8_t> bytes, std::string_view name) {
    if (bytes.size() < 12)
        return fail(name, "too short for a RIFF header (" + std::to_string(bytes.size()) + " bytes)");
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0) return fail(name, "not a RIFF file");
    if (std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return fail(name, "RIFF file is not WAVE");
    // The stored size leaves out the first 8 bytes. Adding them in 64 bits keeps a size near the
    // 32-bit limit from wrapping to a small number. Bytes past this end are ignored.
    std::uint64_t riffEnd = 8 + std::uint64_t(u32(bytes, 4));
    if (riffEnd < 12) return fail(name, "RIFF size is too small");
    if (riffEnd > bytes.size())
        return fail(name, "RIFF size says " + std::to_string(riffEnd) + " bytes but the file has " +
                              std::to_string(bytes.size()));
    const std::size_t end = std::size_t(riffEnd);

    bool haveFormat = false;
    Format format;
    std::span<const std::uint8_t> data;
    bool haveData = false;
    std::size_t pos = 12;
    while (pos < end) {
        // pos is below end here, so the subtraction cannot wrap. Passing this check also means
        // body does not exceed end.
        if (end - pos < 8) return fail(name, "truncated chunk header at offset " + std::to_string(pos));
        std::string id = fourcc(bytes, pos);
        std::size_t size = u32(bytes, pos + 4);
        std::size_t body = pos + 8;
        // Comparing with the space left, rather than adding size to body, avoids overflow on a
        // huge declared size.
        if (size > end - body)
            return fail(name, "chunk '" + id + "' at offset " + std::to_string(pos) + " declares " +
                                  std::to_string(size) + " bytes, only " + std::to_string(end - body) +
                                  " remain");
        auto content = bytes.subspan(body, size);
        // Chunks with other ids are stepped over using their size alone.
        if (id == "fmt ") {
            if (haveFormat) return fail(name, "more than one fmt chunk");
            if (auto why = parseFormat(content, format); !why.empty()) return fail(name, why);
            haveFormat = true;
        } else if (id == "data") {
            // This order is required even though samples are converted only after the walk.
            if (!haveFormat) return fail(name, "data chunk comes before the fmt chunk");
            if (haveData) return fail(name, "more than one data chunk");
            data = content;
            haveData = true;
        }
        // Chunks are padded to even sizes; a missing pad after the last chunk is tolerated.
        pos = body + size + (size & 1);
    }
    if (!haveFormat) return fail(name, "no fmt chunk");
    if (!haveData) return fail(name, "no data chunk");
    if (data.empty()) return fail(name, "data chunk holds no samples");
    if (data.size() % format.blockAlign != 0)
        return fail(name, "data size " + std::to_string(data.size()) + " is not a whole number of " +
                              std::to_string(format.blockAlign) + "-byte frames");

    // Counts individual samples, not frames: 8 bytes of 16-bit stereo are 4 samples in 2 frames.
    const std::size_t count = data.size() / (format.bits / 8);
    std::vector<float> samples(count);
    if (format.bits == 8) {
        // 8-bit WAV samples are unsigned around 128: 0 becomes -1, 128 becomes 0 and 255 becomes
        // about 0.992.
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = (float(data[i]) - 128.0f) / 128.0f;
    } else if (format.bits == 16) {
        // The cast to a signed type restores negative values: 0x8000 becomes -32768, then -1.
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = float(std::int16_t(u16(data, i * 2))) / 32768.0f;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t raw = u32(data, i * 4);
            float v;
            // Copies the bit pattern, since a numeric conversion would change the value. Finite
            // samples beyond 1 or -1 are kept as they are.
            std::memcpy(&v, &raw, sizeof v);
            if (!std::isfinite(v))
                return fail(name, "sample " + std::to_string(i) + " is not a finite number");
            samples[i] = v;
        }
    }
    auto clip =
        AudioClip::fromSamples(std::string(name), int(format.rate), format.channels, std::move(samples));
    if (!clip) return fail(name, "samples do not form a clip");
    return {std::move(clip), {}};
}

WavResult loadWavFile(const std::filesystem::path& path) {
    const std::string name = path.generic_string();
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Any failure to query the path is reported as not found, including one caused by permissions.
    if (ec || !std::filesystem::exists(status)) return fail(name, "file not found");
    if (!std::filesystem::is_regular_file(status)) return fail(name, "not a regular file");
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(name, "cannot read size: " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxWavFileBytes)
        return fail(name, "file is " + std::to_string(size) + " bytes, more than the " +
                              std::to_string(kMaxWavFileBytes) + " allowed");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(name, "cannot open");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Catches a file that shrank after its size was taken. An empty file passes here and is
    // refused by readWav as too short.
    if (std::size_t(in.gcount()) != bytes.size()) return fail(name, "read failed");
    return readWav(bytes, name);
}

namespace {
// Writes little-endian fields into a buffer sized up front.
struct ByteWriter {
    // Writes advance at without checking the buffer's size, so encodeWav must allocate for every
    // field, sample and pad byte.
    std::vector<std::uint8_t>& out;
    std::size_t at = 0;
    void u16(std::uint16_t v) {
        out[at++] = std::uint8_t(v);
        out[at++] = std::uint8_t(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at++] = std::uint8_t(v >> (8 * i));
    }
    void tag(const char* t) {
        for (int i = 0; i < 4; ++i)
            out[at++] = std::uint8_t(t[i]);
    }
};
} // namespace

// Writes the plain 16-byte fmt chunk for all three formats, never the extensible one.
std::vector<std::uint8_t> encodeWav(const AudioClip& clip, WavFormat format) {
    const std::uint16_t bits = format == WavFormat::Pcm8 ? 8 : format == WavFormat::Pcm16 ? 16 : 32;
    const std::uint16_t tag = format == WavFormat::Float32 ? kFormatFloat : kFormatPcm;
    const std::uint16_t channels = std::uint16_t(clip.channels());
    const std::uint16_t align = std::uint16_t(channels * bits / 8);
    const auto samples = clip.samples();
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * (bits / 8));
    // Only 8-bit mono with an odd number of samples needs a pad byte. It is never written
    // explicitly, because the buffer starts zeroed.
    const std::uint32_t pad = dataBytes & 1;

    // The 44 header bytes are 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data
    // chunk's header.
    std::vector<std::uint8_t> out(44 + std::size_t(dataBytes) + pad, 0);
    ByteWriter w{out};
    w.tag("RIFF");
    // Counts everything after this field: 100 data bytes give 136 in a file of 144.
    w.u32(4 + 8 + 16 + 8 + dataBytes + pad);
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(16);
    w.u16(tag);
    w.u16(channels);
    w.u32(std::uint32_t(clip.sampleRate()));
    w.u32(std::uint32_t(clip.sampleRate()) * align);
    w.u16(align);
    w.u16(bits);
    w.tag("data");
    // The pad byte counts towards the RIFF size but not towards this one.
    w.u32(dataBytes);
    for (float s : samples) {
        if (format == WavFormat::Float32) {
            std::uint32_t raw;
            std::memcpy(&raw, &s, sizeof raw);
            w.u32(raw);
            continue;
        }
        // Clamping keeps the rounded value inside the integer range. A NaN comes out as 1, because
        // fmin returns its other argument.
        float c = std::fmax(-1.0f, std::fmin(1.0f, s));
        // Maps -1 to 1, 0 to 128 and 1 to 255, so byte 0 is never produced.
        if (format == WavFormat::Pcm8)
            out[w.at++] = std::uint8_t(std::lround(c * 127.0f) + 128);
        else
            w.u16(std::uint16_t(std::int16_t(std::lround(c * 32767.0f))));
    }
    return out;
}

bool writeWavFile(const std::filesystem::path& path, const AudioClip& clip, WavFormat format,
                  std::string* error) {
    auto bytes = encodeWav(clip, format);
    // The temporary sits beside the target, which keeps the rename within one directory.
    auto temp = path;
    temp += ".tmp";
    // Removes the temporary on failure and ignores any error from that, so the first reason is the
    // one reported.
    auto setError = [&](const std::string& why) {
        if (error) *error = path.generic_string() + ": " + why;
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    };
    {
        // The enclosing block closes the stream before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return setError("cannot create " + temp.generic_string());
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Pushes buffered bytes out now, so a failed write shows in the stream's state before the
        // old file is replaced.
        out.flush();
        if (!out) return setError("write failed");
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) return setError("cannot replace: " + ec.message());
    return true;
}

} // namespace engine
