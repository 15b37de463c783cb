#pragma once

#include "family/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
class IoHost;

// The kit's input or output level meter: per channel a peak bar on a -60 ... 0 dB
// scale with a two-second hold line, a three-second clip mark, the loudest peak since
// the last reset as a number, and the word that says whether the meters measure
// sample peak or true peak. It empties one of the stage's meter taps every 33 ms and
// does all ballistics here, on the message thread.
class LevelMeter : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    // top: y of the title; bottom: gap between the -60 dB point and the lower edge.
    LevelMeter (IoHost& host, bool output, int top, int bottom);
    ~LevelMeter() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Whether "OA_PICTURE" is set in this process (read once): loud levels are then
    // compressed into the top of the scale and the clip mark never lights.
    static bool pictureMode();
    // Picture mode's soft ceiling: levels above -14 dB approach -4 dB.
    static float pictureLevel (float levelDb);

    // What the meter shows, for the paint path and for inspection.
    float barLevel (int channel) const noexcept { return bar[channel]; }
    float holdLevel (int channel) const noexcept { return hold[channel]; }
    bool clipLit() const noexcept { return clipHold > 0; }
    int channelsShown() const noexcept { return shownChannels; }
    juce::String readoutText() const;

private:
    float levelToY (float levelDb) const;
    void resetReadout();

    IoHost& host;
    FamilyLookAndFeel look;
    const bool output;
    const int top;
    const int bottom;
    int shownChannels = 2;
    int tick = 0;
    float maxPeak = 0.0f;
    int clipHold = 0;
    float bar[2] { -120.0f, -120.0f };
    float hold[2] { -120.0f, -120.0f };
    int holdAge[2] { 0, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace family
