/*
 * Frame-level median, peak and event logic for the two click detectors. For a judged frame, each
 * detector compares its band's level with the median of a reference window around it, and hot
 * frames feed an open event that completes after a run of quiet frames. A completed event is
 * copied out, the open one is cleared, and the copy is tested for length, for falling back
 * afterwards and for standing above both sides. Frames are expected in ascending order, and levels
 * later than the judged frame must already be in the history.
 */
#include "engine/Detectors.h"

#include <algorithm>

namespace tamsel
{

namespace
{
using Tuning = DetectionTuning;

// The pre window is the longest read through windowMedian: 12 - 3 + 1 = 10 frames, against 6 for
// the post window.
constexpr int maxWindowCount = Tuning::preFrom - Tuning::preTo + 1;

// Median by selection: the element at index count / 2 in ascending order. For the few
// values of a frame window, counting each value's rank (a branch-free inner loop) is
// several times quicker than partitioning. The values are finite (FrameHistory::levelDb).
float medianOf (const float* values, int count) noexcept
{
    // For an even count this is the upper of the two middle values: with 10 values, index 5, the
    // sixth smallest.
    const int k = count / 2;
    for (int i = 0; i < count; ++i)
    {
        int below = 0, equal = 0;
        for (int j = 0; j < count; ++j)
        {
            below += values[j] < values[i] ? 1 : 0;
            equal += values[j] == values[i] ? 1 : 0;
        }
        // Equal values share a run of ranks, so the test is whether k falls inside that run. For
        // 3, 1, 3, 2 and k = 2, the value 3 has below = 2 and equal = 2, and 2 <= 2 < 4 selects
        // it.
        if (below <= k && k < below + equal)
            return values[i];
    }
    // Finite values always return inside the loop, since their runs of ranks cover every index;
    // only a NaN could lead here.
    return values[k];
}

// Median over the frames from .. to, both included (at most maxWindowCount frames).
float windowMedian (const FrameSeries& history, long long from, long long to) noexcept
{
    float values[maxWindowCount];
    int count = 0;
    for (long long k = from; k <= to; ++k)
        values[count++] = history[k];
    return medianOf (values, count);
}

float preMedian (const FrameSeries& history, const Event& event) noexcept
{
    return windowMedian (history, event.first - Tuning::preFrom, event.first - Tuning::preTo);
}

float postMedian (const FrameSeries& history, const Event& event) noexcept
{
    // An event judged three frames after its last hot frame reads up to f + 5 here, within the 8
    // frames of lag.
    return windowMedian (history, event.last + Tuning::postFrom, event.last + Tuning::postTo);
}

// True when every frame that judging the event reads was measured.
bool measuredAround (const FrameSeries& history, const Event& event) noexcept
{
    for (long long k = event.first - Tuning::readFrom; k <= event.last + Tuning::postTo; ++k)
        if (history[k] < FrameHistory::Tuning::silentDb)
            return false;
    return true;
}

float peakOver (const FrameSeries& history, const Event& event, float start) noexcept
{
    // The start value is also the lowest possible result: 0 keeps an excess from going negative.
    float peak = start;
    for (long long k = event.first; k <= event.last; ++k)
        peak = std::max (peak, history[k]);
    return peak;
}

// The frames of judged frame f's reference window, in window order.
void referenceFrames (const FrameSeries& history, long long f, float values[ReferenceWindow::count]) noexcept
{
    int count = 0;
    for (long long k = f - Tuning::referenceBefore; k <= f - Tuning::referenceBeforeEnd; ++k)
        values[count++] = history[k];
    for (long long k = f + Tuning::referenceAfter; k <= f + Tuning::referenceAfterEnd; ++k)
        values[count++] = history[k];
}
} // namespace

bool Event::completeAfter (long long f, bool hot) noexcept
{
    // Up to two quiet frames between hot ones stay inside the event. Hot at 50 and 52, then quiet,
    // it completes at 55 with first = 50, last = 52 and a length of 3. The event is left open on
    // completion, so the caller has to clear it.
    if (hot)
    {
        if (! open())
            first = f;
        last = f;
        return false;
    }
    return open() && f - last >= Tuning::quietFramesToJudge;
}

float ReferenceWindow::medianAt (const FrameSeries& history, long long f) noexcept
{
    // Without the test for judged >= 0, the empty state (-1) would pass as the predecessor of
    // frame 0 and values would be replaced in a window never filled.
    if (judged >= 0 && f == judged + 1)
    {
        // Moving from f = 99 to 100, frame 79 leaves and 96 enters, then 103 leaves and 108
        // enters. The leaving levels are read back from the history, so they must still be there
        // unchanged.
        values.replace (history[f - 1 - Tuning::referenceBefore], history[f - Tuning::referenceBeforeEnd]);
        values.replace (history[f - 1 + Tuning::referenceAfter], history[f + Tuning::referenceAfterEnd]);
    }
    else
    {
        float window[count];
        referenceFrames (history, f, window);
        values.assign (window);
    }
    judged = f;
    return values.median();
}

float ReferenceWindow::medianOf (const FrameSeries& history, long long f) noexcept
{
    float values[count];
    referenceFrames (history, f, values);
    return tamsel::medianOf (values, count);
}

// =======================================================================================
// Above 6000 Hz

void HighBandDetector::reset() noexcept
{
    open = Event {};
    reference = ReferenceWindow {};
    exH.fill (0.0f);
}

bool HighBandDetector::judge (long long f, const FrameHistory& frames, float sensitivity, Click& click) noexcept
{
    using High = Tuning::HighBand;
    // Stored for quiet frames too, because an event can span them and accepts later takes the peak
    // over its whole range.
    exH[f] = frames.hf[f] - reference.medianAt (frames.hf, f);

    // The loudness allowance only raises the threshold, so its median is needed only for a
    // frame that passes the threshold without it.
    const float threshold = High::hotBase - High::hotSensitivity * sensitivity;
    bool hot = frames.hf[f] > High::hotFloorDb && exH[f] > threshold;
    if (hot)
    {
        const float allMed = ReferenceWindow::medianOf (frames.all, f);
        // At a median of -39 dB the allowance is 6 / 15 = 0.4, which adds 2 dB: at sensitivity 0.5
        // the threshold goes from 8 to 10 dB.
        const float allowance = std::clamp ((allMed - High::allowanceFromDb) / High::allowanceRangeDb, 0.0f, 1.0f);
        hot = exH[f] > threshold + High::allowanceDb * allowance;
    }

    if (! open.completeAfter (f, hot))
        return false;
    click.event = open;
    open = Event {};
    // accepts leaves exHmax untouched when it rejects early, so it gets a defined value first.
    click.exHmax = 0.0f;
    return accepts (click.event, frames, click.exHmax);
}

bool HighBandDetector::accepts (const Event& event, const FrameHistory& frames, float& exHmax) const noexcept
{
    using High = Tuning::HighBand;
    const long long length = event.frames();
    // Longer events can never pass the length test: decide before walking their frames.
    if (length > Tuning::longestQuietEvent || ! measuredAround (frames.hf, event))
        return false;

    const float hfPeak = peakOver (frames.hf, event, Tuning::peakStartDb);
    const float hfPre = preMedian (frames.hf, event);
    const float hfPost = postMedian (frames.hf, event);
    exHmax = peakOver (exH, event, 0.0f);
    const float allPre = preMedian (frames.all, event);

    // Events of 7 to 24 frames need both a quiet pre window and an excess of 24 dB.
    const bool lengthOk = length <= Tuning::longestEvent
                          || (allPre < Tuning::quietPassageDb && exHmax >= High::quietExcessDb);
    // With pre at -70 dB and a peak of -40 dB, post must lie below -58 dB. A short, strong burst
    // may skip this test but not the next one.
    const bool fell = High::fellFactor * (hfPeak - hfPre) > hfPost - hfPre
                      || (length <= High::shortEvent && exHmax >= High::shortExcessDb);
    const bool stands = hfPeak - std::max (hfPre, hfPost) >= High::standsDb;
    return lengthOk && fell && stands;
}

float HighBandDetector::band2800To4500Level (float exHmax) noexcept
{
    using High = Tuning::HighBand;
    // An excess of 19 dB gives a level of 0.5.
    return std::clamp ((exHmax - High::excessBand2) / High::excessBand2Range, 0.0f, 1.0f);
}

// =======================================================================================
// From 2800 to 6000 Hz

void WideBandDetector::reset() noexcept
{
    open = Event {};
    reference = ReferenceWindow {};
}

float WideBandDetector::looseness (float sensitivity) noexcept
{
    using Wide = Tuning::WideBand;
    return std::clamp ((sensitivity - Wide::firstSensitivity) / Wide::sensitivityRange, 0.0f, 1.0f);
}

bool WideBandDetector::complete (long long f, const FrameHistory& frames, float sensitivity, Event& completed) noexcept
{
    using Wide = Tuning::WideBand;
    // The median is taken only above the floor, so a frame below it leaves a gap in the judged
    // frames and the next median refills the window.
    const bool hot = frames.wide[f] > Wide::hotFloorDb
                     && frames.wide[f] - reference.medianAt (frames.wide, f) > Wide::hotBase - Wide::hotSensitivity * sensitivity;
    if (! open.completeAfter (f, hot))
        return false;
    completed = open;
    open = Event {};
    return true;
}

bool WideBandDetector::passesLevelTests (const Event& event, const FrameHistory& frames, float t) const noexcept
{
    using Wide = Tuning::WideBand;
    const long long length = event.frames();
    // Longer events can never be accepted: decide before walking their frames.
    if (length > Tuning::longestQuietEvent || ! measuredAround (frames.wide, event))
        return false;

    const float peak = peakOver (frames.wide, event, Tuning::peakStartDb);
    const float pre = preMedian (frames.wide, event);
    const float post = postMedian (frames.wide, event);

    // At t = 0.5 the factor is 0.55 and the height needed is 10.5 dB. Unlike in the high band, a
    // short event gets no way round the fall test.
    const bool fell = (Wide::fellFactorBase + Wide::fellFactorRise * t) * (peak - pre) > post - pre;
    const bool stands = peak - std::max (pre, post) >= Wide::standsBaseDb - Wide::standsDropDb * t;
    const bool lengthOk = length <= Tuning::longestEvent || preMedian (frames.all, event) < Tuning::quietPassageDb;
    return fell && stands && lengthOk;
}

} // namespace tamsel
