/*
 * Builds WAV files byte by byte in memory and checks what readWav() makes of them. Small helpers
 * append little-endian numbers and tags, fmtChunk() and dataChunk() make chunks from them, and
 * riff() joins the chunks under a header with a correct size. Valid files are decoded and their
 * samples compared; bad ones differ from a valid file in a chosen field, and the error text must
 * name that fault. The last test goes through the disk with writeWavFile() and loadWavFile().
 */
#include "engine/audio/Wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

// GCC 12 reports false overflows in the inlined byte-vector builders below.
#pragma GCC diagnostic ignored "-Wstringop-overflow"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as WAV requires. Higher bits of v are dropped: 0xFFFE is stored as FE FF.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
// Copies exactly four characters, so t must have at least four; no terminator is written.
void putTag(Bytes& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}
// Overwrites in place, so the four bytes from at must already exist.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// The defaults describe a valid 16-bit mono format. The two deltas falsify fields that are
// otherwise derived from the rest.
struct Fmt {
    std::uint16_t tag = 1, channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 16;
    int byteRateDelta = 0, alignDelta = 0;
};

Bytes fmtChunk(const Fmt& f) {
    Bytes b;
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, f.tag);
    put16(b, f.channels);
    put32(b, f.rate);
    std::uint32_t align = std::uint32_t(f.channels * f.bits / 8 + f.alignDelta);
    // The delta is taken out again so that a wrong block align leaves the byte rate right. With
    // alignDelta 2 the defaults give align 4 but byte rate 22050 * 2 = 44100, and only the align
    // check can fail.
    put32(b, f.rate * (align - f.alignDelta) + f.byteRateDelta);
    put16(b, align);
    put16(b, f.bits);
    return b;
}

Bytes dataChunk(const Bytes& samples) {
    Bytes b;
    putTag(b, "data");
    put32(b, std::uint32_t(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    // Chunks start on even offsets. The pad byte is not part of the stored size: 3 sample bytes
    // give size 3 and take up 4.
    if (samples.size() & 1) b.push_back(0);
    return b;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes b;
    putTag(b, "RIFF");
    put32(b, 0);
    putTag(b, "WAVE");
    for (auto& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    // Filled in last, once the length is known; it leaves out the 8 bytes of the tag and the size
    // field itself.
    set32(b, 4, std::uint32_t(b.size() - 8));
    return b;
}

Bytes pcm16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        put16(b, std::uint16_t(std::int16_t(v)));
    return b;
}

} // namespace

TEST(Wav, DecodesEachSupportedFormat) {
    {
        // 16-bit samples are divided by 32768, so 16384 gives 0.5 and -32768 gives exactly -1.
        auto r = readWav(riff({fmtChunk({}), dataChunk(pcm16({0, 16384, -32768, 32767}))}), "a.wav");
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.clip->channels(), 1);
        EXPECT_EQ(r.clip->frames(), 4u);
        EXPECT_FLOAT_EQ(r.clip->samples()[1], 0.5f);
        EXPECT_FLOAT_EQ(r.clip->samples()[2], -1.0f);
        EXPECT_DOUBLE_EQ(r.clip->length(), 4.0 / 22050);
    }
    {
        Fmt f;
        f.bits = 8;
        f.channels = 2;
        // 8-bit samples are unsigned with silence at 128: (192 - 128) / 128 = 0.5, and 0 gives -1.
        auto r = readWav(riff({fmtChunk(f), dataChunk({128, 0, 255, 192})}), "b.wav");
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.clip->frames(), 2u);
        EXPECT_FLOAT_EQ(r.clip->samples()[0], 0.0f);
        EXPECT_FLOAT_EQ(r.clip->samples()[1], -1.0f);
        EXPECT_FLOAT_EQ(r.clip->samples()[3], 0.5f);
    }
    {
        Fmt f;
        f.tag = 3;
        f.bits = 32;
        f.rate = 48000;
        Bytes data;
        float values[] = {0.25f, -0.75f};
        for (float v : values) {
            std::uint32_t raw;
            // Copies the float's bit pattern, so put32 can write it in file order.
            std::memcpy(&raw, &v, 4);
            put32(data, raw);
        }
        // An unknown chunk before the data is skipped, odd-sized with its pad byte.
        Bytes extra;
        putTag(extra, "LIST");
        put32(extra, 3);
        extra.insert(extra.end(), {'a', 'b', 'c', 0});
        auto r = readWav(riff({fmtChunk(f), extra, dataChunk(data)}), "c.wav");
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.clip->sampleRate(), 48000);
        EXPECT_FLOAT_EQ(r.clip->samples()[1], -0.75f);
    }
}

namespace {
// The extensible header: a 40-byte fmt chunk naming the sample format in a sub-format identifier.
Bytes extensibleFmt(std::uint16_t subFormat, std::uint16_t bits, std::uint8_t lastGuidByte = 0x71) {
    Bytes b;
    putTag(b, "fmt ");
    put32(b, 40);
    put16(b, 0xFFFE);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 8000 * bits / 8);
    put16(b, bits / 8);
    put16(b, bits);
    put16(b, 22);
    put16(b, bits);
    put32(b, 4); // channel mask
    put16(b, subFormat);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, lastGuidByte};
    b.insert(b.end(), tail, tail + 14);
    return b;
}
} // namespace

TEST(Wav, ReadsTheExtensibleHeader) {
    auto r = readWav(riff({extensibleFmt(1, 16), dataChunk(pcm16({-16384}))}), "x.wav");
    ASSERT_TRUE(r) << r.error;
    EXPECT_FLOAT_EQ(r.clip->samples()[0], -0.5f);
    auto unknown = readWav(riff({extensibleFmt(1, 16, 0x72), dataChunk(pcm16({1}))}), "y.wav");
    EXPECT_NE(unknown.error.find("unknown sub-format"), std::string::npos) << unknown.error;
    // Here the identifier's tail is right and the format number is the problem, so the error
    // differs from the one above.
    auto adpcm = readWav(riff({extensibleFmt(2, 16), dataChunk(pcm16({1}))}), "z.wav");
    EXPECT_NE(adpcm.error.find("unsupported sample format"), std::string::npos) << adpcm.error;
}

TEST(Wav, RefusesBadFiles) {
    // The offsets patched below follow from this layout: RIFF size at 4, "WAVE" at 8, fmt size at
    // 16, data size at 40, samples from 44, 52 bytes in all.
    auto good = riff({fmtChunk({}), dataChunk(pcm16({1, 2, 3, 4}))});
    auto with = [](Fmt f) { return riff({fmtChunk(f), dataChunk(pcm16({1, 2}))}); };
    Fmt stereo24;
    stereo24.bits = 24;
    Fmt sixChannels;
    sixChannels.channels = 6;
    Fmt float16;
    float16.tag = 3;
    Fmt compressed;
    compressed.tag = 2;
    Fmt zeroRate;
    zeroRate.rate = 0;
    Fmt badAlign;
    badAlign.alignDelta = 2;
    Fmt badByteRate;
    badByteRate.byteRateDelta = 1;
    Fmt zeroChannels;
    zeroChannels.channels = 0;

    // The RIFF size still describes the full file, so that check reports the cut before the data
    // chunk is reached.
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes hugeChunk = good;
    // An end offset computed in 32 bits would wrap, 20 + 0xFFFFFFF0 giving 4, and seem to fit in
    // the file.
    set32(hugeChunk, 16, 0xFFFFFFF0u); // fmt chunk size
    Bytes hugeData = good;
    set32(hugeData, 40, 1000);
    Bytes riffTooBig = good;
    // The length of the whole file, 8 more than the field should hold.
    set32(riffTooBig, 4, std::uint32_t(good.size()));
    Bytes notWave = good;
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    // 3 bytes are one and a half 16-bit mono frames.
    Bytes oddData = riff({fmtChunk({}), dataChunk({1, 2, 3})});
    Bytes shortFmt = riff({Bytes{'f', 'm', 't', ' ', 4, 0, 0, 0, 1, 0, 1, 0}, dataChunk(pcm16({1}))});
    Bytes strayTail = good;
    strayTail.insert(strayTail.end(), {'x', 'y', 'z'});
    // The RIFF size is made to cover the three extra bytes; otherwise they would not count as part
    // of the chunk list.
    set32(strayTail, 4, std::uint32_t(strayTail.size() - 8));
    Bytes nanFloat;
    {
        Fmt f;
        f.tag = 3;
        f.bits = 32;
        Bytes data;
        // The bit pattern of a float NaN, which has the right size and format but is no usable
        // sample.
        put32(data, 0x7FC00000u);
        nanFloat = riff({fmtChunk(f), dataChunk(data)});
    }

    // reason is a fragment of the expected message, so a file refused for some other fault fails
    // the test.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "too short"},
        {"not riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF"},
        {"not wave", notWave, "not WAVE"},
        {"riff size past end", riffTooBig, "RIFF size"},
        {"truncated data", truncated, "RIFF size"},
        {"chunk size past end", hugeChunk, "only"},
        {"data size past end", hugeData, "only"},
        {"stray bytes after chunks", strayTail, "truncated chunk header"},
        {"no fmt", riff({dataChunk(pcm16({1}))}), "before the fmt"},
        {"no data", riff({fmtChunk({})}), "no data chunk"},
        {"empty data", riff({fmtChunk({}), dataChunk({})}), "no samples"},
        {"two fmt", riff({fmtChunk({}), fmtChunk({}), dataChunk(pcm16({1}))}), "more than one fmt"},
        {"two data", riff({fmtChunk({}), dataChunk(pcm16({1})), dataChunk(pcm16({1}))}),
         "more than one data"},
        {"short fmt", shortFmt, "needs at least 16"},
        {"24-bit", with(stereo24), "unsupported sample format"},
        {"16-bit float", with(float16), "unsupported sample format"},
        {"compressed", with(compressed), "unsupported sample format"},
        {"six channels", with(sixChannels), "channel count 6"},
        {"no channels", with(zeroChannels), "channel count 0"},
        {"zero rate", with(zeroRate), "sample rate 0"},
        {"block align", with(badAlign), "block align"},
        {"byte rate", with(badByteRate), "byte rate"},
        {"partial frame", oddData, "whole number"},
        {"nan sample", nanFloat, "not a finite"},
    };
    for (auto& c : cases) {
        auto r = readWav(c.bytes, "bad.wav");
        EXPECT_FALSE(r) << c.what;
        EXPECT_NE(r.error.find("bad.wav: "), std::string::npos) << c.what << ": " << r.error;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    }
    // Every prefix of a good file is refused, never read past.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(readWav(std::span(good).first(n), "cut.wav")) << n;
}

TEST(Wav, WrittenFileReadsBackAndMissingFileIsAnError) {
    auto dir = std::filesystem::path(FIELDOPS_BINARY_DIR) / "test-output" / "wav";
    std::filesystem::create_directories(dir);
    // Three stereo frames; the last lies outside -1..1 on both sides.
    auto clip = AudioClip::fromSamples("tone", 44100, 2, {0.0f, 0.5f, -0.5f, 1.0f, 2.0f, -2.0f});
    ASSERT_TRUE(clip);
    for (auto format : {WavFormat::Pcm8, WavFormat::Pcm16, WavFormat::Float32}) {
        std::string error;
        auto path = dir / ("tone" + std::to_string(int(format)) + ".wav");
        ASSERT_TRUE(writeWavFile(path, *clip, format, &error)) << error;
        auto r = loadWavFile(path);
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.clip->channels(), 2);
        EXPECT_EQ(r.clip->frames(), 3u);
        // An 8-bit step is 1/128, about 0.008, and a 16-bit step about 0.00003, so each tolerance
        // is just above the rounding loss. Floats must come back exactly.
        float tolerance = format == WavFormat::Pcm8 ? 0.01f : format == WavFormat::Pcm16 ? 1e-4f : 0.0f;
        EXPECT_NEAR(r.clip->samples()[1], 0.5f, tolerance);
        // PCM clamps out-of-range samples; float keeps them.
        EXPECT_NEAR(r.clip->samples()[4], format == WavFormat::Float32 ? 2.0f : 1.0f, tolerance);
    }
    auto missing = loadWavFile(dir / "nope.wav");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("not found"), std::string::npos);
    // A directory exists, so it gets past the missing-file check and needs an error of its own.
    auto directory = loadWavFile(dir);
    EXPECT_NE(directory.error.find("not a regular file"), std::string::npos);
}
