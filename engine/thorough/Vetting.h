#pragma once

#include "engine/thorough/Channel.h"
#include "engine/thorough/Timing.h"
#include "engine/thorough/WorkBudget.h"

#include <limits>

namespace tamsel::thorough
{

// The checks a found click passes before it is repaired, and the levels around it.
class Vetting
{
public:
    explicit Vetting (const Timing& t) : timing (t) {}

    // What a span is: a click; what only looks like one (a glottal pulse that repeats at a
    // pitch period, or the onset of a sound found only by the onset of its ringing); or
    // not known, because the budget could not pay for a check. Each check is paid for from
    // the budget at `position` as it is made: the comparison of the waveform a period away,
    // the costly one, only for a span with spikes like its own a period before and after.
    enum class Verdict
    {
        click,
        notAClick,
        unpaid
    };
    Verdict judge (const Channel&, const Span&, float seedThreshold, WorkBudget&, long long position) const noexcept;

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
    // Multiply-adds of the search for spikes a period away, and of the waveform's comparison.
    double scanCost (const Span&) const noexcept;
    double comparisonCost (const Span&) const noexcept;
    // Whether spikes of about the span's own score sit a period before and after it.
    bool spikesRepeat (const Channel&, const Span&) const noexcept;
    // Given such spikes: whether the span is a glottal pulse, its waveform repeating as the
    // voice's pulses do.
    bool pulseRepeats (const Channel&, const Span&, float seedThreshold) const noexcept;
    // Whether the span's waveform repeats at a period `shift` samples away (negative:
    // before it) at which pulseAt (shift) holds.
    template <typename PulseAt>
    bool repeats (const Channel&, const Span&, PulseAt&& pulseAt) const noexcept;
    static float peakScore (const Channel&, long long from, long long to) noexcept;
    bool foundByRingingOnsetOnly (const Channel&, const Span&, float seedThreshold) const noexcept;
    bool standsOut (const Channel&, const Span&) const noexcept;

    const Timing& timing;
};

} // namespace tamsel::thorough
