#pragma once

#include "engine/thorough/Channel.h"
#include "engine/thorough/Prediction.h"
#include "engine/thorough/RingingTail.h"
#include "engine/thorough/Timing.h"
#include "engine/thorough/Vetting.h"
#include "engine/thorough/WorkBudget.h"

#include "dsp/FftCorrelation.h"

#include <array>
#include <vector>

namespace tamsel::thorough
{

// Rebuilds a click across the full band by least-squares autoregressive interpolation: the
// missing samples that minimise the prediction error of a model fitted on the samples
// either side (the left side as already repaired; after the click, only up to the next
// suspect sample; in voiced speech with a pitch predictor found on both sides, and drawn
// towards the audio one period before and after it, or only drawn so where the waveform
// repeats and the model's errors do not). A ringing tail that a damped sinusoid explains
// is taken out of the audio after the click first (RingingTail), and a click that the
// sinusoid explains almost wholly is taken out as that sinusoid instead; the rebuilt
// stretch grows over what still rings for as long as the audio before the click fails to
// predict the samples after it. Where the clean samples around and between the suspect
// ones fit the rebuild of the suspect ones alone, only those are rebuilt. A rebuild that
// would take away too little to stand clear of its own expected error, would peak above
// its surroundings, would raise the energy of a stretch the click does not dominate
// without standing far clear of that error, or would take away a slow waveform is not
// made. One that is kept is made once more, drawn to the damaged samples where the click
// is weak against the audio under it.
class Rebuild
{
public:
    Rebuild (const Timing&, const Vetting&);

    void prepare();
    // The stream starts afresh: nothing found before carries over.
    void restart() noexcept;

    // What became of a span: its samples of the channel's output rebuilt in place, with the
    // span grown over every sample changed; or nothing changed, because no rebuild could be
    // made or kept, or because what a rebuild would take away is a slow waveform (a burst, a
    // thump, the onset of a voice): sound, not a click.
    enum class Outcome
    {
        rebuilt,
        refused,
        notAClick
    };
    // Each step is paid for from the budget at `position` first; a step the budget cannot
    // pay for ends the rebuild.
    Outcome run (Channel&, Span&, float growThreshold, WorkBudget&, long long position) noexcept;

private:
    // The period at which the audio repeats (0: none) and the gain of the long-term step
    // at it; gain 0 with a period: the waveform repeats but its errors do not, and the
    // period only draws the rebuild to the periods either side.
    struct Pitch
    {
        int period = 0;
        double gain = 0.0;
        int stepPeriod() const noexcept { return gain > 0.0 ? period : 0; }
    };
    // A prediction error filter: the short-term filter c[0..order], followed in voiced
    // speech by the long-term step 1 - gain z^-period (period 0: none).
    struct Model
    {
        const double* c = nullptr;
        int order = 0;
        int period = 0;
        double gain = 0.0;
        int reach() const noexcept { return order + period; }
    };

    // The rebuild proper, with the model of the audio before the click and its usual error.
    bool rebuildSpan (Channel&, Span&, Model left, double usualError, Pitch, float growThreshold, WorkBudget&, long long position) noexcept;
    // The rebuild of the span, its ringing tail first: true where it was made and kept.
    bool rebuildAt (Channel&, Span&, float growThreshold, WorkBudget&, long long position) noexcept;
    bool dominated (const Channel&, const Span&, float growThreshold) const noexcept;
    // The samples the next solve rebuilds: all of the span's, or only its suspect samples
    // and their margins (returning how many), the others held as they are.
    void solveAll (int length) noexcept;
    int suspectsOnly (const Channel&, const Span&, float growThreshold) noexcept;
    // The rebuild of the suspect samples alone, kept only where the samples held fit it.
    bool rebuildSuspects (Channel&, const Span&, Model, Model left, Pitch, float growThreshold, WorkBudget&, long long position) noexcept;
    void fitContext (const Channel&, const Span&, int afterLength, double* model) noexcept;
    Pitch pitchAround (const Channel&, const Span&, Model shortTerm, WorkBudget&, long long position) noexcept;
    // The period at which the two sides' values (errors or audio, in sideBefore and
    // sideAfter) correlate best with themselves, if that reaches `leastCorrelation`.
    Pitch strongestRepetition (double leastCorrelation) noexcept;
    // Solves for the samples chosen by solveAll() or suspectsOnly(); `rebuilt` then holds
    // the whole span, the samples held as they are among them.
    bool solve (const Channel&, const Span&, Model, Pitch, float growThreshold) noexcept;
    // In voiced speech, the audio a period before and after each sample of the span, and
    // how strongly the rebuild is drawn to it (see solve); all weights 0 otherwise.
    void periodPrior (const Channel&, const Span&, Model, int period, float growThreshold) noexcept;
    // How far each side's period may stray from the pitch's, in samples.
    static int periodSpreadOf (int period) noexcept;
    bool factorise (int length, int reach, double priorShown) noexcept;
    // The expected error energy per unit of the model's prediction error power, from the
    // factor of M last made.
    double errorGain (int length, int bandwidth) noexcept;
    double predictionErrorPower (const Channel&, const Span&, Model, long long from, long long to) noexcept;
    // The same, over the errors that no suspect sample reaches (0 where none is left).
    double cleanErrorPower (const Channel&, const Span&, Model, long long from, long long to, float growThreshold) noexcept;
    // The short-term filter in reverse order, so that a prediction error is a dot product
    // with the samples in time order.
    const double* reverse (Model) noexcept;
    // The model's prediction errors of the output from `from` up to `to`, with the span's
    // samples taken from the rebuild (withRebuild) or as zeros.
    const double* errorsAround (const Channel&, const Span&, Model, long long from, long long to, bool withRebuild) noexcept;
    int cleanContextAfter (const Channel&, const Span&, float growThreshold) const noexcept;
    bool removesHighFrequencies (const Channel&, const Span&) const noexcept;
    bool acceptable (Channel&, const Span&, Model, Pitch, float growThreshold) noexcept;
    // Writes the rebuild kept into the channel's output, first made again drawn to the
    // damaged samples where the budget pays for it.
    void keep (Channel&, const Span&, Model, Pitch, float growThreshold, WorkBudget&, long long position) noexcept;
    // How strongly the next solve draws each sample to the damaged one (damagedWeight),
    // from what the rebuild at hand takes away around it.
    void weighDamagedSamples (const Channel&, const Span&, Model) noexcept;
    // Adds the pull towards the damaged samples to the prior's.
    void drawToDamaged (const Channel&, const Span&) noexcept;

    // Multiply-adds of each step.
    double fitCost() const noexcept;
    double pitchCost() const noexcept;
    double repetitionCost() const noexcept; // one search of strongestRepetition()
    double solveCost (int length, int order, Pitch) const noexcept;
    static double factorCost (int length, int reach) noexcept;
    static double errorGainCost (int length, int reach) noexcept;

    const Timing& timing;
    const Vetting& vetting;
    int longestSolved = 0; // the longest span whose solve fits in the budget's ceiling
    RingingTail ringingTail;
    // The pitch last found on each channel, and at which click.
    struct RecentPitch
    {
        Pitch pitch;
        long long first = 0;
        bool found = false;
    };
    std::array<RecentPitch, maxChannels> recentPitch {};

    // One per side: the context before a click always has the same length, so its window
    // is computed once, and the one after keeps its window while its length repeats.
    WindowedAutocorrelation autocorrelationBefore, autocorrelationAfter;
    // The pitch search's correlations of the errors on each side at every period.
    dsp::FftCorrelation periodCorrelation;
    std::vector<double> crossBefore, crossAfter;
    // The offsets in the span of the samples solved for, and a flag per offset.
    std::vector<int> unknown;
    std::vector<unsigned char> solved;
    int unknownCount = 0;
    bool drawnToDamaged = false; // the solve at hand adds the pull towards the damaged samples
    std::vector<double> damagedWeight;
    bool removedSlowWaveform = false; // a rebuild of the span at hand would have taken away a slow waveform
    std::vector<double> autocorrelationSum, shortTerm, leftModel, previous, shortRc, rc, rebuilt, factor, column, sideBefore,
        sideAfter, reversed, trace, errors, prior, priorWeight, solution;
};

} // namespace tamsel::thorough
