#pragma once

#include "engine/Declicker.h"
#include "engine/thorough/Channel.h"
#include "engine/thorough/Timing.h"
#include "engine/thorough/WorkBudget.h"

#include <array>
#include <vector>

namespace tamsel::thorough
{

// The repair of a click that is not rebuilt: Declicker's repair in the bands above
// 2800 Hz, taken within reach of the click where nothing else changed the output. The
// engine is run afresh over the stretch around the click, from a warm-up before it, as if
// the click were all it had heard of; where the work budget cannot pay for that, the
// changes of an engine that runs alongside over the whole input are taken instead.
class BandLimitedFallback
{
public:
    explicit BandLimitedFallback (const Timing& t) : timing (t) {}

    void prepare();
    // The engine that runs alongside starts afresh (allocates nothing).
    void restart() noexcept;
    void setSensitivity (float) noexcept;

    // The engine that runs alongside takes the next `length` input samples of each
    // channel, which start at input position `position`; its repair of each goes into the
    // channel's `banded` buffer, its latency later.
    void follow (const float* const* in, int length, int numChannels, std::array<Channel, maxChannels>&,
                 long long position) noexcept;

    // Repairs the span's surroundings in the channel's output from `writableFrom` on, as far
    // as the input received before `position` allows, and returns whether any sample
    // changed, with the first and last that did.
    bool repair (Channel&, const Span&, long long writableFrom, WorkBudget&, long long position, long long& firstChanged,
                 long long& lastChanged) noexcept;

private:
    bool runAfresh (Channel&, const Span&, long long writableFrom, long long lastKnown, long long& firstChanged,
                    long long& lastChanged) noexcept;
    double freshCost() const noexcept;

    const Timing& timing;
    float sensitivity = 0.5f;
    Declicker alongside, afresh;
    std::array<std::vector<float>, maxChannels> alongsideDry;
    std::vector<float> afreshOut, afreshDry;
};

} // namespace tamsel::thorough
