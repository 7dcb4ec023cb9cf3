/*
 * Synthesises sound effects and short music loops, and lists them by name with the function that
 * renders each. A renderer takes a random generator and returns a finished Buffer. One-shots are
 * built sample by sample from noise, oscillators and envelopes, then scaled to a peak and faded at
 * the edges. Loops are rendered past their length and folded, then centred and scaled, with no
 * edge fade because that would leave a dip at the seam. The draws from the generator are part of
 * the sound, so their order matters.
 */
#include "Sounds.h"

#include <algorithm>
#include <array>

namespace synth {

namespace {

// --- Weapons

struct ShotShape {
    double length;
    // Cutoffs and thump pitches are in Hz, taus in seconds. The gains only set the balance between
    // layers, since the mix is normalized afterwards. The table in recipes() fills these by
    // position, so the order of fields must not change.
    float crackCutoff, bodyCutoff, bodyTau, thumpFrom, thumpTo, thumpGain, tailTau, tailGain;
};

Buffer gunshot(engine::Random& rng, const ShotShape& p) {
    Buffer b(p.length);
    Noise noise{rng};
    OnePole crackFilter(p.crackCutoff);
    Biquad body(Biquad::Low, p.bodyCutoff, 0.8f);
    // The tail is far duller than the body: a body cutoff of 3200 gives 960 here.
    Biquad tail(Biquad::Low, p.bodyCutoff * 0.3f, 0.7f);
    Osc thump;
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // One noise sample feeds crack, body and tail, so the three layers are filtered views of
        // the same burst.
        float n = noise.next();
        float crack = crackFilter.high(n) * decay(t, 0.004f) * 1.2f;
        float bodyPart = body.run(n) * attackDecay(t, 0.001f, p.bodyTau) * 2.0f;
        // The thump's pitch falls as it sounds. From 160 to 60 Hz it is at about 97 Hz after 0.03
        // s.
        float f = p.thumpTo + (p.thumpFrom - p.thumpTo) * decay(t, 0.03f);
        float low = thump.sine(f) * attackDecay(t, 0.002f, 0.06f) * p.thumpGain;
        // The slow 20 ms attack lets the crack pass before the echo swells.
        float echo = tail.run(n) * attackDecay(t, 0.02f, p.tailTau) * p.tailGain;
        b[i] = crack + bodyPart + low + echo;
    }
    // Levelling comes before the fade so the peak is found in the untouched render.
    normalize(b, 0.9f);
    fadeEdges(b, 0.0005, 0.02);
    return b;
}

// A short resonant tick: the building block of mechanical sounds.
void tick(Buffer& b, engine::Random& rng, double when, float freq, float tau, float gain) {
    Noise noise{rng};
    // The high q makes the filter keep ringing at `freq` after its input stops.
    Biquad ring(Biquad::Band, freq, 8);
    // Stops after eight time constants, when the envelope is down to about 0.0003, or at the
    // buffer's end. A tau of 0.012 runs for 0.096 s.
    for (std::size_t i = at(when), k = 0; i < b.size() && k < at(tau * 8); ++i, ++k) {
        float t = float(k) / kRate;
        // Forty samples are about 1.8 ms of noise, enough to strike the filter; after that it is
        // fed zeros and rings on its own. The count is in samples, so it doesn't follow a change
        // of kRate.
        float excite = k < 40 ? noise.next() : 0.0f;
        // Adds to what is there, so ticks may overlap. The small unfiltered part gives the strike
        // its edge.
        b[i] += (ring.run(excite) * 6 + excite * 0.3f * decay(t, 0.002f)) * decay(t, tau) * gain;
    }
}

Buffer dryFire(engine::Random& rng) {
    Buffer b(0.12);
    tick(b, rng, 0.0, 2600, 0.012f, 1.0f);
    tick(b, rng, 0.018, 1700, 0.02f, 0.6f);
    normalize(b, 0.7f);
    fadeEdges(b, 0.0005, 0.01);
    return b;
}

Buffer reload(engine::Random& rng) {
    Buffer b(0.95);
    tick(b, rng, 0.02, 1400, 0.02f, 0.8f);  // magazine out
    tick(b, rng, 0.38, 1900, 0.018f, 1.0f); // magazine in
    tick(b, rng, 0.40, 900, 0.03f, 0.6f);
    Noise noise{rng};
    Biquad swish(Biquad::Band, 1500, 2);
    // This loop doesn't check the buffer's size; its end at 0.75 s has to stay within the 0.95 s
    // allocated above.
    for (std::size_t i = at(0.6), k = 0; i < at(0.75); ++i, ++k) {
        float t = float(k) / kRate;
        // Sweeps from 1500 to 4500 Hz over the 0.15 s; set() keeps the filter's history, so the
        // sweep doesn't restart it.
        swish.set(1500 + 3000 * t / 0.15f, 2);
        // Half a sine cycle, which starts and ends near zero, so the swish needs no fades of its
        // own.
        b[i] += swish.run(noise.next()) * std::sin(kPi * t / 0.15f) * 0.5f;
    }
    tick(b, rng, 0.76, 2300, 0.015f, 1.0f); // slide home
    tick(b, rng, 0.77, 1100, 0.03f, 0.7f);
    normalize(b, 0.8f);
    fadeEdges(b, 0.001, 0.02);
    return b;
}

// --- Interface

Buffer uiClick(engine::Random& rng) {
    Buffer b(0.06);
    Osc o;
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // The pitch drops from 1800 to 1200 Hz over the click, though the envelope has mostly died
        // away before the end.
        b[i] = o.sine(1800 - 600 * t / 0.06f) * decay(t, 0.012f);
    }
    tick(b, rng, 0.0, 4000, 0.004f, 0.3f);
    normalize(b, 0.6f);
    fadeEdges(b, 0.0005, 0.005);
    return b;
}

Buffer resultsHit(engine::Random& rng) {
    Buffer b(0.3);
    Osc o;
    Noise noise{rng};
    OnePole lp(1200);
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // Falls from 350 Hz towards 90, which gives the hit its drum-like drop.
        float f = 90 + 260 * decay(t, 0.04f);
        b[i] = o.sine(f) * attackDecay(t, 0.002f, 0.08f) + lp.low(noise.next()) * decay(t, 0.03f) * 0.8f;
    }
    normalize(b, 0.8f);
    fadeEdges(b, 0.0005, 0.03);
    return b;
}

Buffer typeKey(engine::Random& rng) {
    Buffer b(0.07);
    tick(b, rng, 0.0, 3200, 0.006f, 1.0f);
    tick(b, rng, 0.008, 800, 0.012f, 0.5f);
    normalize(b, 0.55f);
    fadeEdges(b, 0.0005, 0.01);
    return b;
}

// The unused parameter keeps the signature that the recipe table calls.
Buffer beep(engine::Random&) {
    Buffer b(0.12);
    Osc o;
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = o.sine(2000) * 0.5f;
    fadeEdges(b, 0.004, 0.02);
    normalize(b, 0.5f);
    return b;
}

Buffer pickup(engine::Random&) {
    Buffer b(0.35);
    Osc o;
    const float notes[] = {660, 880, 1320};
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // A new note starts every 80 ms, and the cap lets the third ring to the end: t = 0.2 gives
        // step 2 and a local time of 0.04.
        int step = std::min(2, int(t / 0.08f));
        float local = t - step * 0.08f;
        b[i] = (o.triangle(notes[step]) * 0.7f + o.sine(notes[step] * 2) * 0.2f) *
               attackDecay(local, 0.003f, step == 2 ? 0.09f : 0.05f);
    }
    normalize(b, 0.6f);
    fadeEdges(b, 0.001, 0.03);
    return b;
}

// --- Impacts

Buffer hitFlesh(engine::Random& rng) {
    Buffer b(0.2);
    Noise noise{rng};
    Biquad lp(Biquad::Low, 700, 1.2f);
    Osc o;
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        b[i] = lp.run(noise.next()) * attackDecay(t, 0.001f, 0.03f) * 2 + o.sine(95) * decay(t, 0.04f) * 0.6f;
    }
    normalize(b, 0.8f);
    fadeEdges(b, 0.0005, 0.02);
    return b;
}

Buffer hitMetal(engine::Random& rng) {
    Buffer b(0.45);
    std::array<Osc, 4> partial;
    // The partials aren't whole multiples of the lowest (2630 / 1870 is about 1.41), so they ring
    // like struck metal rather than a pitched note. The higher ones fade sooner.
    const float freqs[] = {1870, 2630, 3510, 5120};
    const float taus[] = {0.12f, 0.08f, 0.06f, 0.03f};
    Noise noise{rng};
    OnePole hp(3000);
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        float v = hp.high(noise.next()) * decay(t, 0.005f);
        for (int k = 0; k < 4; ++k)
            v += partial[k].sine(freqs[k]) * decay(t, taus[k]) * 0.4f;
        b[i] = v;
    }
    normalize(b, 0.7f);
    fadeEdges(b, 0.0005, 0.03);
    return b;
}

Buffer hitGround(engine::Random& rng) {
    Buffer b(0.25);
    Noise noise{rng};
    Biquad bp(Biquad::Band, 1800, 0.9f);
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // Scattered single-sample clicks that thin out over time. With value() uniform from 0 to
        // 1, the chance of 0.02 at the start means about 441 a second, and about 26 over the whole
        // sound. The second draw happens only on a hit, so the count of draws varies with the
        // seed.
        float grains = rng.value() < 0.02f * decay(t, 0.06f) ? rng.range(-1.0f, 1.0f) * 2 : 0.0f;
        b[i] = bp.run(noise.next()) * decay(t, 0.02f) * 2 + grains * decay(t, 0.08f);
    }
    normalize(b, 0.75f);
    fadeEdges(b, 0.0005, 0.02);
    return b;
}

// --- Voices (vowel-like bands over a buzzing source)

Buffer voice(engine::Random& rng, double length, float fromHz, float toHz, float tau) {
    Buffer b(length);
    Osc o;
    Noise noise{rng};
    // Three fixed resonances stand in for a mouth, so the vowel stays the same while the pitch of
    // the source moves.
    Biquad f1(Biquad::Band, 650, 5), f2(Biquad::Band, 1100, 6), f3(Biquad::Band, 2500, 8);
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // The glide scales with the length and is about 92% done at the end: 190 to 140 Hz over
        // 0.3 s finishes near 144.
        float f = toHz + (fromHz - toHz) * decay(t, float(length) * 0.4f);
        // A 6 Hz vibrato of 1% and a little breath noise keep the saw from sounding mechanical.
        float src = o.saw(f * (1 + 0.01f * std::sin(2 * kPi * 6 * t))) + noise.next() * 0.15f;
        float v = f1.run(src) * 1.0f + f2.run(src) * 0.6f + f3.run(src) * 0.25f;
        b[i] = v * attackDecay(t, 0.02f, tau);
    }
    normalize(b, 0.7f);
    fadeEdges(b, 0.002, 0.05);
    return b;
}

// --- Explosions

Buffer explosion(engine::Random& rng, double length, float tau, float thumpHz) {
    Buffer b(length);
    Noise noise{rng};
    Biquad lp(Biquad::Low, 3000, 0.7f);
    Osc sub;
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // The cutoff closes from 3000 Hz towards 200 and is at about 1230 after 0.25 s, so the
        // blast turns into a rumble.
        lp.set(200 + 2800 * decay(t, 0.25f), 0.7f);
        float body = lp.run(noise.next()) * attackDecay(t, 0.006f, tau) * 2.5f;
        // Starts at 1.4 times `thumpHz` and settles at 0.4 times: 70 gives 98 Hz falling to 28.
        float boom =
            sub.sine(thumpHz * 0.4f + thumpHz * decay(t, 0.08f)) * attackDecay(t, 0.004f, 0.25f) * 0.9f;
        // The time test comes first, so nothing is drawn for crackle in the first 0.1 s. Moving it
        // behind the draw would change the noise that follows.
        float crackle =
            (t > 0.1f && rng.value() < 0.004f) ? rng.range(-1.0f, 1.0f) * decay(t, tau * 1.5f) : 0.0f;
        b[i] = body + boom + crackle;
    }
    normalize(b, 0.95f);
    fadeEdges(b, 0.0005, 0.2);
    return b;
}

// --- Footsteps

Buffer footstep(engine::Random& rng, float centre, float q, float tau, int grains, float bright) {
    Buffer b(0.22);
    Noise noise{rng};
    // The centre varies by up to 10% between steps, so calls with the same arguments differ
    // through the generator.
    Biquad bp(Biquad::Band, centre * rng.range(0.9f, 1.1f), q);
    OnePole hp(2500);
    const double toe = rng.range(0.03f, 0.05f); // heel at 0, then the toe
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        float env = attackDecay(t, 0.002f, tau);
        // The toe adds a second, weaker and shorter envelope to the same filtered noise, 30 to 50
        // ms after the heel.
        if (t > toe) env += 0.6f * attackDecay(t - float(toe), 0.002f, tau * 0.8f);
        b[i] = bp.run(noise.next()) * env * 3;
    }
    for (int g = 0; g < grains; ++g) {
        // Grains begin within the first 90 ms and last 60 samples, about 2.7 ms. The bounds check
        // in the loop guards the buffer's end.
        std::size_t start = at(rng.range(0.0f, 0.09f));
        float gain = rng.range(0.2f, 0.6f) * bright;
        for (std::size_t k = 0; k < 60 && start + k < b.size(); ++k)
            b[start + k] += hp.high(noise.next()) * decay(float(k) / kRate, 0.0015f) * gain;
    }
    // Even the peak is drawn at random, so repeated steps vary in loudness.
    normalize(b, rng.range(0.45f, 0.6f));
    fadeEdges(b, 0.0005, 0.03);
    return b;
}

Buffer splash(engine::Random& rng) {
    Buffer b(0.5);
    Noise noise{rng};
    Biquad bp(Biquad::Band, 800, 1.5f);
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // The band rises from 600 to 3000 Hz with a 9 Hz wobble of 400 on top, which gives the
        // bubbling sound.
        bp.set(600 + 2400 * t / 0.5f + 400 * std::sin(2 * kPi * 9 * t), 1.5f);
        b[i] = bp.run(noise.next()) * attackDecay(t, 0.03f, 0.12f) * 2;
    }
    normalize(b, 0.55f);
    fadeEdges(b, 0.002, 0.05);
    return b;
}

// --- Loops (rendered long and folded so the end runs into the start)

Buffer helicopter(engine::Random& rng) {
    const double loop = 2.0;
    Buffer b(loop + 0.3);
    Noise noise{rng};
    Biquad lp(Biquad::Low, 400, 0.9f);
    Osc whine, wobble;
    for (std::size_t i = 0; i < b.size(); ++i) {
        float t = timeAt(i);
        // The count has to be whole so that the beat is at the same point on both sides of the
        // seam. `beat` is the fraction of the current pass.
        float beat = std::fmod(t * 4.5f, 1.0f); // nine blade passes per loop
        // Dividing by 4.5 turns the fraction back into seconds for the envelope.
        float thump = lp.run(noise.next()) * attackDecay(beat / 4.5f, 0.003f, 0.03f) * 3;
        float turbine = whine.sine(620 + 6 * wobble.sine(2)) * 0.08f;
        b[i] = thump + turbine + noise.next() * 0.03f;
    }
    // The render is 0.3 s longer than the loop, exactly the length of this cross-fade.
    Buffer out = foldLoop(b, loop, 0.3);
    removeDc(out);
    // Scaling follows removeDc() because shifting the wave changes its peak.
    normalize(out, 0.7f);
    return out;
}

Buffer engineLoop(engine::Random& rng) {
    const double loop = 2.0;
    Buffer b(loop + 0.3);
    Noise noise{rng};
    Osc a, c, lfo;
    Biquad lp(Biquad::Low, 500, 1.1f);
    OnePole rumble(150);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The rates fit the 2 s loop in whole cycles: 3 of this wobble, 110 of the saw and 220 of
        // the square. A rate that doesn't fit would put the two sides of the fold out of step.
        float wob = 1 + 0.02f * lfo.sine(1.5f);
        float v = a.saw(55 * wob) * 0.6f + c.square(110 * wob, 0.3f) * 0.2f;
        b[i] = lp.run(v) + rumble.low(noise.next()) * 1.5f;
    }
    Buffer out = foldLoop(b, loop, 0.3);
    removeDc(out);
    normalize(out, 0.6f);
    return out;
}

Buffer droneLoop(engine::Random& rng) {
    const double loop = 2.0;
    Buffer b(loop + 0.3);
    Noise noise{rng};
    Osc a, b2, trem;
    Biquad bp(Biquad::Band, 900, 1.2f);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The two saws are 1.5 Hz apart and beat slowly against each other, three times per loop.
        float v = a.saw(180) * 0.5f + b2.saw(181.5f) * 0.5f;
        float t = 0.8f + 0.2f * trem.sine(7);
        b[i] = bp.run(v + noise.next() * 0.2f) * t;
    }
    Buffer out = foldLoop(b, loop, 0.3);
    removeDc(out);
    normalize(out, 0.5f);
    return out;
}

// --- Music: short loops of whole bars

float midiHz(int note) {
    // Note 69 is 440 Hz and 12 notes make an octave, so 57 gives 220.
    return 440.0f * std::pow(2.0f, float(note - 69) / 12.0f);
}

void kick(Buffer& b, double when, float gain) {
    Osc o;
    for (std::size_t i = at(when), k = 0; i < b.size() && k < at(0.3); ++i, ++k) {
        float t = float(k) / kRate;
        // Drops from 155 Hz to 45 within a few hundredths of a second. Like the other instruments
        // below, it adds into the buffer and leaves levelling to music().
        b[i] += o.sine(45 + 110 * decay(t, 0.025f)) * attackDecay(t, 0.001f, 0.09f) * gain;
    }
}

void snare(Buffer& b, engine::Random& rng, double when, float gain) {
    Noise noise{rng};
    Biquad bp(Biquad::Band, 2500, 0.8f);
    Osc o;
    for (std::size_t i = at(when), k = 0; i < b.size() && k < at(0.25); ++i, ++k) {
        float t = float(k) / kRate;
        b[i] += (bp.run(noise.next()) * decay(t, 0.05f) * 1.6f + o.sine(190) * decay(t, 0.03f) * 0.5f) * gain;
    }
}

void hat(Buffer& b, engine::Random& rng, double when, float gain) {
    Noise noise{rng};
    OnePole hp(7000);
    for (std::size_t i = at(when), k = 0; i < b.size() && k < at(0.06); ++i, ++k)
        b[i] += hp.high(noise.next()) * decay(float(k) / kRate, 0.012f) * gain;
}

void tone(Buffer& b, double when, double length, float hz, float gain, float cutoff, bool square) {
    Osc o1, o2;
    Biquad lp(Biquad::Low, cutoff, 0.9f);
    // Runs 0.15 s past the note for its release, which has fallen to about 2% by then.
    for (std::size_t i = at(when), k = 0; i < b.size() && k < at(length + 0.15); ++i, ++k) {
        float t = float(k) / kRate;
        // A 10 ms rise, a steady hold, then a decay that starts from full level. A note shorter
        // than the rise would jump up at its release.
        float env = t < length ? std::min(1.0f, t / 0.01f) : decay(t - float(length), 0.04f);
        // The second oscillator is slightly sharp, so the pair drifts in and out of phase and
        // sounds thicker: at 220 Hz, 0.7% makes about 1.5 beats a second.
        float v = square ? o1.square(hz, 0.4f) * 0.5f + o2.saw(hz * 1.005f) * 0.5f
                         : o1.saw(hz) * 0.5f + o2.saw(hz * 1.007f) * 0.5f;
        b[i] += lp.run(v) * env * gain;
    }
}

struct Song {
    float bpm;
    int bars;
    // Reused from the start when there are more bars than chords. It must not be empty, since the
    // bar number is taken modulo its size.
    std::vector<std::array<int, 3>> chords; // one per bar, MIDI notes
    bool driving;
};

Buffer music(engine::Random& rng, const Song& song) {
    const double beat = 60.0 / song.bpm;
    // Four beats to the bar: 112 bpm and 4 bars make about 8.57 s.
    const double loop = beat * 4 * song.bars;
    // The extra second catches notes and drums that ring past the last bar.
    Buffer b(loop + 1.0);
    for (int bar = 0; bar < song.bars; ++bar) {
        const auto& chord = song.chords[std::size_t(bar) % song.chords.size()];
        double barStart = bar * 4 * beat;
        for (int note : chord)
            tone(b, barStart, 4 * beat - 0.05, midiHz(note), 0.10f, 1400, false);
        const int bassSteps = song.driving ? 16 : 8;
        const double bassStep = 4 * beat / bassSteps;
        for (int s = 0; s < bassSteps; ++s) {
            // The bass plays the chord's first note two octaves down; a driving song lifts each
            // fourth step by an octave. Note 57 becomes 33, which is 55 Hz.
            int note = chord[0] - 24 + ((song.driving && s % 4 == 3) ? 12 : 0);
            tone(b, barStart + s * bassStep, bassStep * 0.8, midiHz(note), 0.22f, 600, true);
        }
        for (int q = 0; q < 4; ++q) {
            double t = barStart + q * beat;
            kick(b, t, 0.9f);
            // The weaker extra kick falls half a beat after the snare, on the second and fourth
            // beats.
            if (song.driving && q % 2 == 1) kick(b, t + beat * 0.5, 0.6f);
            if (q % 2 == 1) snare(b, rng, t, 0.5f);
            hat(b, rng, t, 0.25f);
            hat(b, rng, t + beat * 0.5, 0.18f);
            if (song.driving) {
                hat(b, rng, t + beat * 0.25, 0.1f);
                hat(b, rng, t + beat * 0.75, 0.1f);
            }
        }
    }
    Buffer out = foldLoop(b, loop, 0.05);
    // Fold what rang past the end into the start, so the loop's first beat carries the tail.
    for (std::size_t i = 0; i < at(1.0) && out.size() + i < b.size(); ++i)
        out[i] += b[out.size() + i];
    removeDc(out);
    normalize(out, 0.8f);
    return out;
}

} // namespace

std::uint64_t seedFor(std::uint64_t base, const std::string& name) {
    std::uint64_t h = 1469598103934665603ull;
    // Mixing one byte at a time makes the order of letters count. Reading them as unsigned gives
    // the same result whether or not plain char is signed, and the unsigned product wraps by
    // definition.
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    // A base of 0 leaves the name's hash as it is. Renaming a sound changes its seed.
    return h ^ (base * 0x9E3779B97F4A7C15ull);
}

const std::vector<Recipe>& recipes() {
    // Built once, on the first call, and kept until the program ends, so references to its entries
    // stay valid.
    static const std::vector<Recipe> list = [] {
        std::vector<Recipe> r;
        auto shot = [&](std::string name, ShotShape shape) {
            // The shape is copied into the stored function, because the parameter is gone by the
            // time the sound is rendered.
            r.push_back({std::move(name), [shape](engine::Random& g) { return gunshot(g, shape); }});
        };
        shot("pistol_shot", {0.35, 5000, 3200, 0.045f, 160, 60, 0.6f, 0.12f, 0.25f});
        shot("rifle_shot", {0.5, 6000, 4200, 0.06f, 140, 50, 0.7f, 0.16f, 0.3f});
        shot("shotgun_shot", {0.7, 4000, 2200, 0.11f, 120, 40, 1.0f, 0.2f, 0.35f});
        shot("sniper_shot", {1.0, 7000, 4500, 0.08f, 130, 40, 0.9f, 0.3f, 0.45f});
        // The three variants differ slightly in tone and thump so that a burst doesn't repeat one
        // sample.
        shot("machinegun_shot_1", {0.25, 5500, 3600, 0.04f, 150, 60, 0.5f, 0.08f, 0.2f});
        shot("machinegun_shot_2", {0.25, 5000, 3300, 0.042f, 145, 55, 0.55f, 0.08f, 0.2f});
        shot("machinegun_shot_3", {0.25, 6000, 3900, 0.038f, 155, 62, 0.5f, 0.08f, 0.2f});
        shot("turret_shot", {0.4, 4500, 2800, 0.07f, 110, 45, 0.8f, 0.14f, 0.3f});
        shot("smg_shot", {0.22, 5200, 3500, 0.035f, 170, 65, 0.45f, 0.07f, 0.18f});
        shot("marksman_shot", {0.7, 6500, 4300, 0.07f, 135, 45, 0.8f, 0.22f, 0.38f});
        r.push_back({"dry_fire", dryFire});
        r.push_back({"reload", reload});
        r.push_back({"ui_click", uiClick});
        r.push_back({"results_hit", resultsHit});
        r.push_back({"type", typeKey});
        r.push_back({"beep", beep});
        r.push_back({"pickup", pickup});
        r.push_back({"hit_flesh", hitFlesh});
        r.push_back({"hit_metal", hitMetal});
        r.push_back({"hit_ground", hitGround});
        // Footstep also serves for other short noises; here a fairly narrow band at 600 Hz gives a
        // woody knock.
        r.push_back({"hit_wood", [](engine::Random& g) { return footstep(g, 600, 2.5f, 0.04f, 1, 0.7f); }});
        r.push_back({"hit_water", splash});
        r.push_back(
            {"knife_swing", [](engine::Random& g) { return footstep(g, 3000, 0.5f, 0.08f, 8, 1.0f); }});
        r.push_back({"throw", [](engine::Random& g) { return footstep(g, 1800, 0.5f, 0.06f, 5, 0.8f); }});
        r.push_back({"rocket_launch", [](engine::Random& g) { return explosion(g, 0.9, 0.2f, 120); }});
        r.push_back({"player_hit", [](engine::Random& g) { return voice(g, 0.3, 190, 140, 0.12f); }});
        r.push_back({"player_death", [](engine::Random& g) { return voice(g, 0.9, 170, 90, 0.35f); }});
        r.push_back({"enemy_death", [](engine::Random& g) { return voice(g, 0.7, 150, 80, 0.25f); }});
        r.push_back({"explosion", [](engine::Random& g) { return explosion(g, 2.0, 0.45f, 70); }});
        r.push_back({"explosion_small", [](engine::Random& g) { return explosion(g, 1.2, 0.25f, 90); }});
        // The numbered variants share their arguments and differ only by the generator they are
        // given.
        for (int i = 1; i <= 4; ++i)
            r.push_back({"footstep_concrete_" + std::to_string(i),
                         [](engine::Random& g) { return footstep(g, 1300, 1.4f, 0.018f, 2, 0.6f); }});
        for (int i = 1; i <= 2; ++i) {
            r.push_back({"footstep_dirt_" + std::to_string(i),
                         [](engine::Random& g) { return footstep(g, 450, 1.0f, 0.03f, 4, 0.3f); }});
            r.push_back({"footstep_gravel_" + std::to_string(i),
                         [](engine::Random& g) { return footstep(g, 900, 0.8f, 0.025f, 14, 1.0f); }});
            r.push_back({"footstep_metal_" + std::to_string(i),
                         [](engine::Random& g) { return footstep(g, 2200, 6.0f, 0.05f, 1, 0.5f); }});
            r.push_back({"footstep_water_" + std::to_string(i), splash});
        }
        r.push_back({"land", [](engine::Random& g) { return footstep(g, 700, 1.0f, 0.05f, 6, 0.5f); }});
        r.push_back({"helicopter_loop", helicopter});
        r.push_back({"engine_loop", engineLoop});
        r.push_back({"drone_loop", droneLoop});
        r.push_back(
            {"music_menu", [](engine::Random& g) {
                 // One chord per bar. The first note of each is also the bass root, so reordering
                 // a chord's notes changes the bass line.
                 return music(g, {112, 4, {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}}, false});
             }});
        r.push_back(
            {"music_ingame", [](engine::Random& g) {
                 return music(g, {140, 4, {{50, 53, 57}, {46, 50, 53}, {48, 52, 55}, {45, 48, 52}}, true});
             }});
        return r;
    }();
    return list;
}

} // namespace synth
