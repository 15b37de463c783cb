#pragma once

#include "engine/thorough/Channel.h"
#include "engine/thorough/Timing.h"

#include <limits>

namespace tamsel::thorough
{

// The checks a found click passes before it is repaired, and the levels around it.
class Vetting
{
public:
    explicit Vetting (const Timing& t) : timing (t) {}

    // Multiply-adds that kept() spends on a span at most.
    double cost (const Span&) const noexcept;

    // False for what only looks like a click: a glottal pulse that repeats at a pitch
    // period, or the onset of a sound found only by the onset of its ringing.
    bool kept (const Channel&, const Span&, float seedThreshold) const noexcept;

    // The span grown over a ringing tail that stays louder than the audio around it.
    Span withRinging (const Channel&, Span) const noexcept;

    // RMS of the input (or of `audio`) before and after a span, clear of the click and its
    // ringing; where `suspect` is given, of the samples that score no higher (other clicks
    // left out).
    static constexpr float anyScore = std::numeric_limits<float>::infinity();
    using Audio = std::vector<float> Channel::*;
    struct Levels
    {
        double before, after;
        double louder() const noexcept { return before > after ? before : after; }
        double quieter() const noexcept { return before > after ? after : before; }
    };
    Levels levelsAround (const Channel&, const Span&, float suspect = anyScore, Audio audio = &Channel::input) const noexcept;
    static double rmsOf (const Channel&, long long from, long long to, float suspect = anyScore, Audio audio = &Channel::input) noexcept;

private:
    bool periodic (const Channel&, const Span&, float seedThreshold) const noexcept;
    // Whether the span's waveform repeats at a period `shift` samples away (negative:
    // before it) at which pulseAt (shift) holds.
    template <typename PulseAt>
    bool repeats (const Channel&, const Span&, PulseAt&& pulseAt) const noexcept;
    bool foundByRingingOnsetOnly (const Channel&, const Span&, float seedThreshold) const noexcept;
    bool standsOut (const Channel&, const Span&) const noexcept;

    const Timing& timing;
};

} // namespace tamsel::thorough
