#pragma once

#include "engine/FrameHistory.h"
#include "engine/SortedWindow.h"

namespace tamsel
{

// Every threshold of both detectors. Frames are counted from the judged frame f, or from
// an event's first and last hot frames; levels are frame levels in dB (FrameHistory); s is
// the sensitivity (0..1).
struct DetectionTuning
{
    static constexpr int lag = 8; // the judged frame lies this far behind the newest
    static constexpr long long firstJudged = 22; // no earlier frame has a whole reference window
    // Reference window of judged frame f: frames f-20 .. f-4 and f+4 .. f+8.
    static constexpr int referenceBefore = 20, referenceBeforeEnd = 4, referenceAfter = 4, referenceAfterEnd = 8;
    // Pre window first-12 .. first-3 and post window last+3 .. last+8 of an event.
    static constexpr int preFrom = 12, preTo = 3, postFrom = 3, postTo = 8;
    // A judgement reads band values from the crest's background window, which begins about
    // 14.8 frames before the event: the frames from first-15 on must be measured.
    static constexpr int readFrom = 15;
    static constexpr long long quietFramesToJudge = 3; // an event is judged this long after its last hot frame
    static constexpr long long longestEvent = 6; // frames accepted anywhere
    static constexpr long long longestQuietEvent = 24; // frames accepted in a quiet passage
    static constexpr float quietPassageDb = -48.0f; // the median input level of the pre window below this
    static constexpr float peakStartDb = -200.0f; // below every measured level

    // Above 6000 Hz: hot when the level stands more than 12 - 8 s dB above the reference
    // median, raised by up to 5 dB as the input's reference median rises from -45 to
    // -30 dB, and above -78 dB.
    struct HighBand
    {
        static constexpr float hotBase = 12.0f, hotSensitivity = 8.0f;
        static constexpr float allowanceDb = 5.0f, allowanceFromDb = -45.0f, allowanceRangeDb = 15.0f;
        static constexpr float hotFloorDb = -78.0f;
        static constexpr float fellFactor = 0.4f; // share of the burst's height the level after it may keep
        static constexpr float standsDb = 8.0f; // above both sides
        static constexpr long long shortEvent = 3; // frames: may pass "fell" by an excess of shortExcessDb
        static constexpr float shortExcessDb = 20.0f;
        static constexpr float quietExcessDb = 24.0f; // needed by a longer event in a quiet passage
        // The repair of the band from 2800 to 4500 Hz grows from 0 at an excess of 17 dB to
        // full at 21 dB.
        static constexpr float excessBand2 = 17.0f, excessBand2Range = 4.0f;
    };

    // From 2800 to 6000 Hz, only above sensitivity 0.7: t rises from 0 there to 1 at s = 1
    // and loosens the acceptance tests, each from its value at t = 0 by the given amount at
    // t = 1. Hot when the level stands more than 14 - 4 s dB above the reference median, and
    // above -72 dB.
    struct WideBand
    {
        static constexpr float firstSensitivity = 0.7f, sensitivityRange = 0.3f;
        static constexpr float hotBase = 14.0f, hotSensitivity = 4.0f;
        static constexpr float hotFloorDb = -72.0f;
        static constexpr float fellFactorBase = 0.4f, fellFactorRise = 0.3f;
        static constexpr float standsBaseDb = 12.0f, standsDropDb = 3.0f;
        static constexpr float crestBase = 8.0f, crestDrop = 3.0f; // the burst's crest (Removal::crestOf) needed
    };
};

// A detector's event under way: its first frame and last hot frame, -1 when none.
struct Event
{
    long long first = -1, last = -1;
    bool open() const noexcept { return first >= 0; }
    long long frames() const noexcept { return last - first + 1; }

    // Advances the event by one judged frame; true when it is complete (three quiet frames
    // after its last hot one) and must be judged now.
    bool completeAfter (long long f, bool hot) noexcept;
};

// The median of one history's reference window, carried from one judged frame to the next:
// moving on by one frame replaces the two frames that leave it by the two that enter. It is
// filled afresh where the judged frames do not follow one another. The median is that of
// the window's values however they were gathered: they are finite numbers, whose bits their
// values fix.
class ReferenceWindow
{
public:
    static constexpr int count = (DetectionTuning::referenceBefore - DetectionTuning::referenceBeforeEnd + 1)
                                 + (DetectionTuning::referenceAfterEnd - DetectionTuning::referenceAfter + 1);

    float medianAt (const FrameSeries& history, long long f) noexcept;
    // The same median, taken afresh.
    static float medianOf (const FrameSeries& history, long long f) noexcept;

private:
    SortedWindow<count> values;
    long long judged = -1; // the frame it holds the window of; -1 for none
};

// Watches the level above 6000 Hz, whenever the sensitivity is above 0.
class HighBandDetector
{
public:
    struct Click
    {
        Event event;
        float exHmax; // the event's largest excess over the reference median, at least 0
    };

    void reset() noexcept;

    // Judges frame f: true when an event completes there and is accepted, given in click.
    bool judge (long long f, const FrameHistory&, float sensitivity, Click& click) noexcept;
    // The acceptance tests of a complete event.
    bool accepts (const Event&, const FrameHistory&, float& exHmax) const noexcept;

    // The level (0..1) of the repair of the band from 2800 to 4500 Hz that an excess earns.
    static float band2800To4500Level (float exHmax) noexcept;

    const Event& openEvent() const noexcept { return open; }
    float excess (long long frame) const noexcept { return exH[frame]; }

private:
    Event open;
    ReferenceWindow reference;
    FrameSeries exH;
};

// Watches the level from 2800 to 6000 Hz, only above sensitivity 0.7. Its acceptance also
// needs the burst's sample crest in that band: crestOf (first, last) gives it, taken only
// for an event that passes every other test.
class WideBandDetector
{
public:
    struct Click
    {
        Event event;
        float crest; // in the band from 2800 to 6000 Hz
    };

    void reset() noexcept;

    // t for a sensitivity: 0 at 0.7 and below, where the detector does not run.
    static float looseness (float sensitivity) noexcept;

    // Judges frame f: true when an event completes there and is accepted, given in click.
    template <typename CrestOf>
    bool judge (long long f, const FrameHistory& frames, float sensitivity, CrestOf&& crestOf, Click& click) noexcept
    {
        const float t = looseness (sensitivity);
        return t > 0.0f && complete (f, frames, sensitivity, click.event) && accepts (click.event, frames, t, crestOf, click.crest);
    }

    // The acceptance tests of a complete event.
    template <typename CrestOf>
    bool accepts (const Event& event, const FrameHistory& frames, float t, CrestOf&& crestOf, float& crest) const noexcept
    {
        if (! passesLevelTests (event, frames, t))
            return false;
        crest = crestOf (event.first, event.last);
        return crest >= DetectionTuning::WideBand::crestBase - DetectionTuning::WideBand::crestDrop * t;
    }

    const Event& openEvent() const noexcept { return open; }

private:
    bool complete (long long f, const FrameHistory&, float sensitivity, Event& completed) noexcept;
    bool passesLevelTests (const Event&, const FrameHistory&, float t) const noexcept;

    Event open;
    ReferenceWindow reference;
};

} // namespace tamsel
