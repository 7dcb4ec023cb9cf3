/*
 * Takes mixed stereo blocks to where they end up: into counters and vectors that can be read back,
 * or through SDL to the sound card. On the card path submit() pushes from the caller's thread
 * while SDL's callback pulls from its own, so both hold one mutex around the shared queue. Under
 * Emscripten open() gives null, so no card device exists there.
 */
#include "engine/audio/AudioDevice.h"

#ifndef __EMSCRIPTEN__
#include <SDL.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

void RecordingAudioDevice::submit(std::span<const float> stereo) {
    m_frames += stereo.size() / 2;
    for (float s : stereo)
        m_peak = std::max(m_peak, std::fabs(s));
    if (m_keepSamples) m_samples.insert(m_samples.end(), stereo.begin(), stereo.end());
}

std::vector<AudioEvent> RecordingAudioDevice::eventsOf(AudioEventKind kind) const {
    std::vector<AudioEvent> out;
    for (auto& e : m_events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

#ifdef __EMSCRIPTEN__
// The browser build has no SDL sound; the mixer keeps time silently there.
std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(int, std::string* error) {
    if (error) *error = "no sound card backend in the browser build";
    return nullptr;
}
SdlAudioDevice::~SdlAudioDevice() = default;
void SdlAudioDevice::submit(std::span<const float>) {}
#else
// Half a second of room absorbs a long frame; 40 ms must build up again after running dry.
SdlAudioDevice::SdlAudioDevice(int rate)
    : m_rate(rate), m_queue(std::size_t(rate / 2), std::size_t(rate / 25)) {}

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(int preferredRate, std::string* error) {
    // Any rate but these two becomes 48000, so asking for 22050 yields a 48000 device; callers
    // must read sampleRate() back.
    if (preferredRate != 44100 && preferredRate != 48000) preferredRate = 48000;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = std::string("audio unavailable: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(preferredRate));
    SDL_AudioSpec want{};
    want.freq = preferredRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioDevice::callback;
    // SDL keeps this raw pointer. It stays valid when ownership moves to the caller, because the
    // object itself does not move.
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        if (error) *error = std::string("cannot open audio device: ") + SDL_GetError();
        // m_device is still 0 here, so the destructor will not quit the subsystem a second time.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->m_device = id;
    // SDL opens devices paused, so the callback first runs after m_device is set.
    SDL_PauseAudioDevice(id, 0);
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    if (m_device != 0) {
        // Closing first ends the callbacks, so none can touch the mutex or queue during
        // destruction.
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioDevice::callback(void* self, unsigned char* stream, int bytes) {
    auto* device = static_cast<SdlAudioDevice*>(self);
    // A stereo float frame takes 8 bytes: 8192 bytes ask for 1024 frames.
    device->pull(reinterpret_cast<float*>(stream), std::size_t(bytes) / (2 * sizeof(float)));
}

void SdlAudioDevice::submit(std::span<const float> stereo) {
    std::lock_guard lock(m_mutex);
    m_queue.push(stereo);
}

void SdlAudioDevice::pull(float* out, std::size_t frames) {
    std::lock_guard lock(m_mutex);
    m_queue.pull(out, frames);
}

std::size_t SdlAudioDevice::queuedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

#endif

} // namespace engine
