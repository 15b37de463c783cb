#pragma once

#include "engine/thorough/Channel.h"
#include "engine/thorough/Timing.h"
#include "engine/thorough/WorkBudget.h"

#include <complex>
#include <vector>

namespace tamsel::thorough
{

// Takes the ringing tail of a click out of the audio after the stretch a rebuild replaces.
// A snap that rings (a mouth click, a tick of the lips) decays like a damped sinusoid, and
// within a millisecond or two it sinks under the voice: the rebuild cannot tell where it
// ends, yet the tail holds much of the click's energy. The sinusoid is fitted to the click
// from its first suspect sample in the domain of the prediction errors of the audio before
// it, where the voice is whitened and the click's onset stands out, and its continuation is
// subtracted beyond the span. The rebuild then takes its context after the click free of
// the tail. The fit is kept only when it explains most of the click's prediction errors
// and takes most of the tail's, well clear of what two fitted amplitudes take by chance.
class RingingTail
{
public:
    explicit RingingTail (const Timing& t) : timing (t) {}

    void prepare();

    // Subtracts the tail after the span from the channel's output and returns true, or
    // changes nothing. `filter` is the prediction error filter of the audio before the
    // click in reverse order (filter[order] = 1); `usualError` its error power per sample.
    // Samples scored above `growThreshold` after the span belong to the next click. Each
    // step is paid for from the budget at `position` first; a step the budget cannot pay
    // for ends it.
    bool remove (Channel&, const Span&, const double* filter, int order, double usualError, float growThreshold, WorkBudget&,
                 long long position) noexcept;

    // Whether the sinusoid last removed explains nearly all of the click's prediction
    // errors: then the click is that sinusoid, and removeWithin() takes it out of the
    // span's samples too, instead of a rebuild.
    bool explainsWholeClick() const noexcept { return wholeClick; }
    void removeWithin (Channel&, const Span&) noexcept;

    // Puts back what the last remove() changed, and forgets it.
    void undo (Channel&) noexcept;
    // The last sample the last remove() changed.
    long long lastChanged() const noexcept { return changedTo - 1; }

private:
    struct Fit
    {
        std::complex<double> pole;
        int length = 0;
        double cosine = 0.0, sine = 0.0, explained = 0.0, errorEnergy = 0.0;
    };
    // The frequency of the click's ringing: that of the damped sinusoid that best predicts
    // the first difference of the input over the span (0: none found).
    double frequencyOf (const Channel&, const Span&) const noexcept;
    Fit fitAt (std::complex<double> pole, int longest) noexcept;
    int lengthOf (double radius) const noexcept;
    // Multiply-adds of the search and of the check of the tail.
    double searchCost (int clear) const noexcept;
    double checkCost (int length) const noexcept;

    const Timing& timing;
    const double* filter = nullptr;
    int order = 0;
    std::vector<double> errors;                   // the model's errors of the input from the click's start
    std::vector<std::complex<double>> partialSums; // sum of c[k] z^-k up to each k
    std::vector<double> ringing;                  // the fitted sinusoid
    std::vector<float> saved;                     // the output the tail replaced
    long long changedFrom = 0, changedTo = 0;
    long long ringStart = 0; // the sinusoid's first sample
    bool wholeClick = false;
};

} // namespace tamsel::thorough
