#include "engine/audio/web/WebAudioDevice.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The context's block (frames a callback asks for) and the largest the device serves.
constexpr int kBlockFrames = 1024;
constexpr std::size_t kMaxBlockFrames = 16384;

WebAudioDevice* g_device = nullptr;

} // namespace

// Half a second of room absorbs a long frame; 40 ms must build up again after running dry.
WebAudioDevice::WebAudioDevice(int rate)
    : m_rate(rate), m_queue(std::size_t(rate / 2), std::size_t(rate / 25)),
      m_interleaved(kMaxBlockFrames * 2), m_planar(kMaxBlockFrames * 2) {}

std::unique_ptr<WebAudioDevice> WebAudioDevice::open(std::string* error) {
    if (g_device) {
        if (error) *error = "the page's sound output is already open";
        return nullptr;
    }
    // The context starts (suspended until a gesture) and names its rate; a processor node asks
    // the device for each block.
    const int rate = EM_ASM_INT(
        {
            const Context = window.AudioContext || window.webkitAudioContext;
            if (!Context) return 0;
            let ctx;
            try {
                ctx = new Context({latencyHint : "interactive"});
            } catch (e) {
                return 0;
            }
            const node = ctx.createScriptProcessor($0, 0, 2);
            node.onaudioprocess = function(e) {
                const n = e.outputBuffer.length;
                const p = Module._fieldops_audio_pull(n) >> 2;
                if (!p) return;
                e.outputBuffer.getChannelData(0).set(HEAPF32.subarray(p, p + n));
                e.outputBuffer.getChannelData(1).set(HEAPF32.subarray(p + n, p + 2 * n));
            };
            node.connect(ctx.destination);
            Module.fieldopsAudioContext = ctx;
            Module.fieldopsAudioNode = node;
            return ctx.sampleRate | 0;
        },
        kBlockFrames);
    if (rate <= 0) {
        if (error) *error = "this browser has no audio context";
        return nullptr;
    }
    std::unique_ptr<WebAudioDevice> device(new WebAudioDevice(rate));
    g_device = device.get();
    return device;
}

WebAudioDevice::~WebAudioDevice() {
    g_device = nullptr;
    EM_ASM({
        if (Module.fieldopsAudioNode) Module.fieldopsAudioNode.disconnect();
        if (Module.fieldopsAudioContext) Module.fieldopsAudioContext.close();
        Module.fieldopsAudioNode = Module.fieldopsAudioContext = null;
    });
}

const WebAudioDevice* WebAudioDevice::current() {
    return g_device;
}

void WebAudioDevice::submit(std::span<const float> stereo) {
    m_queue.push(stereo);
}

float* WebAudioDevice::pull(std::size_t frames) {
    frames = std::min(frames, kMaxBlockFrames);
    m_queue.pull(m_interleaved.data(), frames);
    float* left = m_planar.data();
    float* right = left + frames;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = m_interleaved[2 * i];
        right[i] = m_interleaved[2 * i + 1];
        m_stats.peak = std::max({m_stats.peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    m_stats.framesPulled += frames;
    return left;
}

} // namespace engine

extern "C" {

// The page's audio callback: the left block's address, the right block after it; null without a
// device.
EMSCRIPTEN_KEEPALIVE float* fieldops_audio_pull(int frames) {
    if (!engine::g_device || frames <= 0) return nullptr;
    return engine::g_device->pull(std::size_t(frames));
}
}
