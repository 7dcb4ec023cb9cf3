/*
 * Moves voices through their clips by frame time and mixes them in blocks of at most 256 stereo
 * frames. advance() turns seconds into whole frames, mixBlock() walks the slots, gains() gives
 * each voice its target levels, and runVoice() moves the position and adds samples to the shared
 * m_block, which is then clamped and submitted. A device that wants no samples gets the same
 * position arithmetic without the mixing. Sources are reached by index and generation, so an old
 * id finds nothing. Temporary sources are gathered during a block and destroyed after it, because
 * the slots are being walked.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr double kFixedOne = 4294967296.0; // 2^32: play positions are 32.32 fixed point
constexpr float kMaxPitch = 3.0f;

// The setters pass the current value as fallback, so NaN or infinity leaves a setting as it was.
// It must run before the clamp, which would let NaN through.
float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}
} // namespace

// With distances 1 and 500, logarithmic gives 1/4 = 0.25 at distance 4 and stays at 0.002 past
// 500. Linear from 1 to 5 gives 1 - 2/4 = 0.5 at distance 3.
float rolloffGain(RolloffMode mode, float distance, float minDistance, float maxDistance) {
    if (!std::isfinite(distance)) return 0;
    minDistance = std::max(0.0f, minDistance);
    maxDistance = std::max(minDistance, maxDistance);
    if (distance <= minDistance) return 1;
    if (mode == RolloffMode::Linear) {
        // Also catches equal minimum and maximum distances, which would make the divisor below
        // zero.
        if (distance >= maxDistance) return 0;
        return 1 - (distance - minDistance) / (maxDistance - minDistance);
    }
    // With both distances 0 the division below would be 0/0.
    if (minDistance <= 0) return 0;
    return minDistance / std::min(distance, maxDistance);
}

// --- MixerSource

void MixerSource::setClip(AudioClipPtr clip) {
    // The sounding voice keeps its own reference; the new clip plays from the next play().
    m_clip = std::move(clip);
}

void MixerSource::setVolume(float volume) {
    m_volume = std::clamp(finiteOr(volume, m_volume), 0.0f, 1.0f);
}
void MixerSource::setPitch(float pitch) {
    m_pitch = std::clamp(finiteOr(pitch, m_pitch), 0.0f, kMaxPitch);
}
void MixerSource::setSpatialBlend(float blend) {
    m_spatialBlend = std::clamp(finiteOr(blend, m_spatialBlend), 0.0f, 1.0f);
}
void MixerSource::setMinDistance(float distance) {
    m_minDistance = std::max(0.0f, finiteOr(distance, m_minDistance));
}
void MixerSource::setMaxDistance(float distance) {
    m_maxDistance = std::max(0.0f, finiteOr(distance, m_maxDistance));
}
void MixerSource::setPosition(const Vector3& p) {
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) m_position = p;
}

void MixerSource::emit(AudioEventKind kind, const AudioClipPtr& clip, float scale) const {
    m_mixer->emit(*this, kind, clip, scale);
}

// Restarts the main voice even if it is sounding or paused, and leaves one-shots alone. The
// pending start time is used once and then cleared.
void MixerSource::play() {
    if (!m_clip) return;
    bool wasSounding = m_main.active;
    m_main.clip = m_clip;
    double start = std::clamp(m_startTime, 0.0, m_clip->length());
    // Seconds become clip frames in fixed point: 0.5 s of a 48000 Hz clip is frame 24000, stored
    // as 24000 * 2^32.
    m_main.position = std::uint64_t(start * m_clip->sampleRate() * kFixedOne);
    m_main.active = true;
    m_main.paused = false;
    m_main.fresh = true;
    m_startTime = 0;
    m_hasPlayed = true;
    if (wasSounding) emit(AudioEventKind::Stop, m_main.clip, 1);
    emit(AudioEventKind::Play, m_main.clip, 1);
}

// Events go out before the voices are cleared, since each one takes its clip's name. Paused voices
// are still active, so they stop too, and a start time set earlier is dropped.
void MixerSource::stop() {
    if (m_main.active) emit(AudioEventKind::Stop, m_main.clip, 1);
    for (auto& v : m_oneShots)
        if (v.active) emit(AudioEventKind::Stop, v.clip, v.scale);
    m_main.active = false;
    m_main.clip.reset();
    for (auto& v : m_oneShots) {
        v.active = false;
        v.clip.reset();
    }
    m_oneShotCount = 0;
    m_startTime = 0;
}

// Marks only the voices active now, so a one-shot started later still sounds. The source sends a
// single event however many voices were held, and none if nothing changed.
void MixerSource::pause() {
    bool any = false;
    auto hold = [&](Voice& v) {
        if (v.active && !v.paused) {
            v.paused = true;
            any = true;
        }
    };
    hold(m_main);
    for (auto& v : m_oneShots)
        hold(v);
    if (any) emit(AudioEventKind::Pause, m_main.active ? m_main.clip : m_clip, 1);
}

void MixerSource::unpause() {
    bool any = false;
    auto resume = [&](Voice& v) {
        if (v.active && v.paused) {
            v.paused = false;
            any = true;
        }
    };
    resume(m_main);
    for (auto& v : m_oneShots)
        resume(v);
    if (any) emit(AudioEventKind::Unpause, m_main.active ? m_main.clip : m_clip, 1);
}

void MixerSource::playOneShot(AudioClipPtr clip, float volumeScale) {
    if (!clip) return;
    // There is no upper limit, so a scale above 1 boosts the one-shot; negative or non-finite
    // scales become 0.
    volumeScale = std::max(0.0f, finiteOr(volumeScale, 0.0f));
    Voice* slot = nullptr;
    for (auto& v : m_oneShots)
        if (!v.active) {
            slot = &v;
            break;
        }
    if (!slot) {
        // Full: the oldest one-shot gives its place to the new one.
        slot = &m_oneShots[0];
        for (auto& v : m_oneShots)
            if (v.serial < slot->serial) slot = &v;
        emit(AudioEventKind::Stop, slot->clip, slot->scale);
        // Balances the increment below, so the count stays at kMaxOneShots when a slot is taken
        // over.
        --m_oneShotCount;
    }
    slot->clip = std::move(clip);
    slot->position = 0;
    slot->scale = volumeScale;
    slot->active = true;
    slot->paused = false;
    slot->fresh = true;
    // The counter belongs to the mixer and only grows, so within a source the smallest serial is
    // the oldest one-shot.
    slot->serial = ++m_mixer->m_serial;
    ++m_oneShotCount;
    m_hasPlayed = true;
    emit(AudioEventKind::OneShot, slot->clip, volumeScale);
}

bool MixerSource::isPlaying() const {
    if (m_main.active && !m_main.paused) return true;
    for (auto& v : m_oneShots)
        if (v.active && !v.paused) return true;
    return false;
}

// Can be true together with isPlaying(), for instance when the clip is paused and a one-shot was
// started afterwards.
bool MixerSource::isPaused() const {
    if (m_main.active && m_main.paused) return true;
    for (auto& v : m_oneShots)
        if (v.active && v.paused) return true;
    return false;
}

double MixerSource::time() const {
    // While no clip is active this reports the start time waiting for the next play().
    if (!m_main.active) return m_startTime;
    return double(m_main.position) / kFixedOne / m_main.clip->sampleRate();
}

void MixerSource::setTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    seconds = std::max(0.0, seconds);
    if (!m_main.active) {
        // Kept unclamped here; play() limits it to the length of the clip it starts.
        m_startTime = seconds;
        return;
    }
    // A position at or past the end makes the clip end (or wrap, looping) at the next advance.
    double frames = std::min(seconds * m_main.clip->sampleRate(), double(m_main.clip->frames()));
    m_main.position = std::uint64_t(frames * kFixedOne);
}

void MixerSource::reset() {
    m_main = Voice{};
    for (auto& v : m_oneShots)
        v = Voice{};
    m_oneShotCount = 0;
}

// --- AudioMixer

AudioMixer::AudioMixer(std::unique_ptr<AudioDevice> device) {
    setDevice(std::move(device));
    m_block.resize(kBlockFrames * 2);
}

AudioMixer::~AudioMixer() = default;

void AudioMixer::setDevice(std::unique_ptr<AudioDevice> device) {
    // Must be read before m_rate changes, because the clock is stored in frames. Two seconds at
    // 48000 Hz are 96000 frames and become 88200 at 44100 Hz.
    const double now = m_device ? time() : 0.0;
    m_device = device ? std::move(device) : std::make_unique<SilentAudioDevice>();
    m_rate = std::clamp(m_device->sampleRate(), AudioClip::kMinSampleRate, AudioClip::kMaxSampleRate);
    // The clock carries on across a change of rate.
    m_framesDone = std::uint64_t(std::llround(now * m_rate));
    // The leftover fraction was counted in frames of the old rate.
    m_pendingFrames = 0;
}

SourceId AudioMixer::createSource() {
    std::uint32_t index;
    if (!m_freeSlots.empty()) {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        index = std::uint32_t(m_slots.size());
        m_slots.emplace_back();
        m_generations.push_back(0);
    }
    auto& gen = m_generations[index];
    // A generation that overflows goes to 1, so 0 is never handed out.
    gen = gen + 1 == 0 ? 1 : gen + 1;
    // Each source has its own allocation, so pointers from find() survive growth of m_slots. The
    // constructor is private, which rules out std::make_unique here.
    m_slots[index].reset(new MixerSource(*this));
    m_slots[index]->m_id = SourceId{index, gen};
    ++m_live;
    return m_slots[index]->m_id;
}

SourceId AudioMixer::createTemporarySource() {
    SourceId id = createSource();
    m_slots[id.index]->m_temporary = true;
    return id;
}

MixerSource* AudioMixer::find(SourceId id) {
    // The index is checked before m_generations is read; that vector grows in step with m_slots.
    if (!id || id.index >= m_slots.size() || m_generations[id.index] != id.generation) return nullptr;
    return m_slots[id.index].get();
}

const MixerSource* AudioMixer::find(SourceId id) const {
    return const_cast<AudioMixer*>(this)->find(id);
}

void AudioMixer::destroySource(SourceId id) {
    MixerSource* source = find(id);
    if (!source) return;
    // Runs while the id is still current, so the Stop events carry an id that find() accepts.
    source->stop();
    m_slots[id.index].reset();
    // Bumping the generation makes every copy of the id stale at once.
    auto& gen = m_generations[id.index];
    // createSource() bumps it again on reuse: a slot destroyed at generation 1 goes to 2 and comes
    // back as 3.
    gen = gen + 1 == 0 ? 1 : gen + 1;
    m_freeSlots.push_back(id.index);
    --m_live;
}

// Position and rotation are checked apart, so a bad one does not hold back the other.
void AudioMixer::setListener(const Vector3& position, const Quaternion& rotation) {
    if (std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z))
        m_listenerPosition = position;
    if (std::isfinite(rotation.x) && std::isfinite(rotation.y) && std::isfinite(rotation.z) &&
        std::isfinite(rotation.w))
        m_listenerRotation = Quaternion::normalize(rotation);
}

void AudioMixer::setMasterVolume(float volume) {
    m_masterVolume = std::clamp(finiteOr(volume, m_masterVolume), 0.0f, 1.0f);
}

void AudioMixer::emit(const MixerSource& source, AudioEventKind kind, const AudioClipPtr& clip, float scale,
                      std::size_t frameOffset) const {
    if (!m_device->wantsEvents()) return;
    AudioEvent e;
    // m_framesDone moves on only after a block, so the offset places an event inside it: 48000
    // frames done plus 120 at 48000 Hz gives 1.0025 s.
    e.time = double(m_framesDone + frameOffset) / m_rate;
    e.kind = kind;
    e.source = source.m_id;
    e.clip = clip ? clip->name() : std::string();
    // Leaves out mute, distance, pan and master volume, which only gains() applies.
    e.volume = source.m_volume * scale;
    e.pitch = source.m_pitch;
    m_device->event(e);
}

void AudioMixer::gains(const MixerSource& source, float scale, float& left, float& right) const {
    left = right = 0;
    if (source.m_mute) return;
    float gain = source.m_volume * scale * m_masterVolume;
    float pan = 0;
    const float blend = source.m_spatialBlend;
    if (blend > 0) {
        Vector3 d = source.m_position - m_listenerPosition;
        float distance = d.magnitude();
        float attenuation =
            rolloffGain(source.m_rolloff, distance, source.m_minDistance, source.m_maxDistance);
        // Blends flat and positional levels: blend 0.5 with attenuation 0.25 gives 0.5 + 0.125 =
        // 0.625.
        gain *= (1 - blend) + blend * attenuation;
        // Pan is the sideways part of the direction, from -1 (left) to 1 (right). The distance
        // check avoids dividing by zero when source and listener coincide.
        if (distance > 1e-4f) pan = blend * Vector3::dot(d / distance, m_listenerRotation * Vector3::right());
    }
    // Panning lowers the far side and never boosts the near one: pan 0.25 gives left 0.75 and
    // right 1.
    left = gain * std::min(1.0f, 1 - pan);
    right = gain * std::min(1.0f, 1 + pan);
    if (!std::isfinite(left) || !std::isfinite(right)) left = right = 0;
}

std::uint64_t AudioMixer::stepFor(const MixerSource& source, const AudioClip& clip) const {
    // Clip frames per output frame: a 44100 Hz clip at pitch 1 on a 48000 Hz device steps by
    // 0.91875, and at pitch 0 it stands still.
    return std::uint64_t(std::llround(double(source.m_pitch) * clip.sampleRate() / m_rate * kFixedOne));
}

// The silent and mixing paths must agree on the position and on endedAt, or timing would depend on
// the device and the volume.
bool AudioMixer::runVoice(const MixerSource& source, MixerSource::Voice& voice, bool loop, std::size_t frames,
                          bool render, float left, float right, std::size_t& endedAt) {
    const AudioClip& clip = *voice.clip;
    const std::uint64_t length = std::uint64_t(clip.frames()) << 32;
    const std::uint64_t step = stepFor(source, clip);
    std::uint64_t pos = voice.position;

    // A voice that was audible in the last block still takes the mixing path when its target is 0,
    // so it fades out instead of clicking.
    if (!render ||
        (left == 0 && right == 0 && (voice.fresh || (voice.lastLeft == 0 && voice.lastRight == 0)))) {
        // Silent: move the position exactly as mixing would.
        voice.lastLeft = left;
        voice.lastRight = right;
        voice.fresh = false;
        if (loop) {
            voice.position = (pos + step * frames) % length;
            return false;
        }
        if (pos >= length) {
            endedAt = 0;
            return true;
        }
        // At pitch 0 a voice holds its place and stays active; the division below needs a nonzero
        // step.
        if (step == 0) return false;
        // Rounds up: with 10 frames, position 4 and step 2.5, 6 / 2.5 gives 3 steps, the same
        // count at which the mixing loop stops.
        std::uint64_t first = (length - pos + step - 1) / step; // first step that reaches the end
        if (first <= frames) {
            voice.position = pos + first * step;
            endedAt = first;
            return true;
        }
        voice.position = pos + frames * step;
        return false;
    }

    const float* samples = clip.samples().data();
    const std::uint64_t count = clip.frames();
    // Gain slides from the last block's level to the new one across the block: 0 to 0.5 over 256
    // frames adds about 0.002 per frame. A fresh voice starts at its target.
    float gl = voice.fresh ? left : voice.lastLeft;
    float gr = voice.fresh ? right : voice.lastRight;
    const float dl = (left - gl) / float(frames);
    const float dr = (right - gr) / float(frames);
    float* out = m_block.data();
    const bool stereo = clip.channels() == 2;
    constexpr float kFrac = float(1.0 / kFixedOne);
    bool ended = false;
    std::size_t i = 0;
    for (; i < frames; ++i) {
        if (pos >= length) {
            if (!loop) {
                ended = true;
                break;
            }
            // Modulo rather than one subtraction, since a step may be longer than a very short
            // clip.
            pos %= length;
        }
        std::uint64_t index = pos >> 32;
        float frac = float(pos & 0xFFFFFFFFu) * kFrac;
        // After the last frame a loop interpolates towards frame 0, while a single play repeats
        // the last sample rather than reading past the end.
        std::uint64_t next = index + 1 < count ? index + 1 : (loop ? 0 : index);
        if (stereo) {
            float l0 = samples[index * 2], l1 = samples[next * 2];
            float r0 = samples[index * 2 + 1], r1 = samples[next * 2 + 1];
            out[i * 2] += (l0 + (l1 - l0) * frac) * gl;
            out[i * 2 + 1] += (r0 + (r1 - r0) * frac) * gr;
        } else {
            float s0 = samples[index], s1 = samples[next];
            float v = s0 + (s1 - s0) * frac;
            out[i * 2] += v * gl;
            out[i * 2 + 1] += v * gr;
        }
        gl += dl;
        gr += dr;
        pos += step;
    }
    // The last step may reach the end after the loop is done. Handling it now reports the end at
    // offset `frames` instead of one block late.
    if (!ended && pos >= length) {
        if (loop)
            pos %= length;
        else
            ended = true;
    }
    voice.position = pos;
    // Stores the exact target rather than gl, so rounding in the added steps does not carry into
    // the next block.
    voice.lastLeft = left;
    voice.lastRight = right;
    voice.fresh = false;
    if (ended) endedAt = i;
    return ended;
}

void AudioMixer::mixBlock(std::size_t frames, bool render) {
    if (render) std::fill(m_block.begin(), m_block.begin() + std::ptrdiff_t(frames * 2), 0.0f);
    // A paused mixer skips the voices and the expiry check, but still submits the cleared block
    // and moves the clock.
    if (!m_paused) {
        for (auto& slot : m_slots) {
            if (!slot) continue;
            MixerSource& s = *slot;
            std::size_t endedAt = 0;
            float left = 0, right = 0;
            if (s.m_main.active && !s.m_main.paused) {
                if (render) gains(s, 1, left, right);
                if (runVoice(s, s.m_main, s.m_loop, frames, render, left, right, endedAt)) {
                    s.m_main.active = false;
                    // The clip is released only after the event has taken its name.
                    emit(s, AudioEventKind::End, s.m_main.clip, 1, endedAt);
                    s.m_main.clip.reset();
                }
            }
            if (s.m_oneShotCount > 0) {
                for (auto& v : s.m_oneShots) {
                    if (!v.active || v.paused) continue;
                    // Worked out per one-shot, because each has its own scale.
                    if (render) gains(s, v.scale, left, right);
                    if (runVoice(s, v, false, frames, render, left, right, endedAt)) {
                        v.active = false;
                        --s.m_oneShotCount;
                        emit(s, AudioEventKind::End, v.clip, v.scale, endedAt);
                        v.clip.reset();
                    }
                }
            }
            // A paused temporary source is kept, since it can still be resumed.
            if (s.m_temporary && !s.isPlaying() && !s.isPaused()) m_expired.push_back(s.m_id);
        }
    }
    if (render) {
        // Voices are summed without a limit, so loud mixes can go past 1 before this.
        for (std::size_t i = 0; i < frames * 2; ++i)
            m_block[i] = std::clamp(m_block[i], -1.0f, 1.0f);
        m_device->submit(std::span<const float>(m_block.data(), frames * 2));
    }
    m_framesDone += frames;
}

void AudioMixer::advance(double seconds) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times.
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    m_pendingFrames += seconds * m_rate;
    auto total = std::uint64_t(m_pendingFrames);
    // The fraction waits for the next call, so rounding does not make the clock drift: 1/144 s at
    // 48000 Hz is 333.33 frames, of which 333 are mixed now and 0.33 carried.
    m_pendingFrames -= double(total);
    const bool render = m_device->wantsSamples();
    while (total > 0) {
        // 333 frames are mixed as one block of 256 and one of 77.
        std::size_t n = std::size_t(std::min<std::uint64_t>(total, kBlockFrames));
        mixBlock(n, render);
        total -= n;
        if (!m_expired.empty()) {
            for (SourceId id : m_expired)
                destroySource(id);
            m_expired.clear();
        }
    }
}

} // namespace engine
