#include "family/LevelMeter.h"

#include "family/IoStage.h"
#include "family/Preferences.h"

#include <cmath>
#include <cstdlib>

namespace family
{
namespace
{
constexpr int timerMs = 33;
constexpr int ticksPerPreferenceRead = 20; // "truePeak" is re-read every 660 ms
constexpr int clipTicks = 90;              // the clip mark stays lit about 3 s
constexpr int holdTicks = 60;              // the hold line stays about 2 s
constexpr float barFallDb = 1.2f;          // per tick, about 36 dB/s
constexpr float holdFallDb = 0.6f;         // per tick, once the hold time is over
constexpr float silenceDb = -120.0f;       // level of a tick with no audio
constexpr float floorLinear = 1.0e-6f;     // -120 dB, the lowest level taken from a peak
constexpr float scaleRangeDb = 60.0f;      // the bars show -60 ... 0 dB
constexpr float resetHoldDb = -70.0f;      // below the scale: no hold line until the next tick
constexpr float readoutFloor = 1.0e-5f;    // at or below this the readout says "-inf"
constexpr int barWidth = 8;
constexpr int barPitch = 11;
constexpr int barsBelowTop = 48; // from the title's top to the 0 dB point

// Hit zones of a click, measured down from the title's top.
constexpr int modeZoneTop = 13;
constexpr int readoutZoneTop = 27;
constexpr int readoutZoneEnd = 46;

const char* const inputHelp =
    "Input level: the sound this plug-in hears (after the In slider). The bar is the peak level, the line the "
    "loudest peak of the last two seconds. The number is the loudest peak so far: click it to start again. The "
    "red mark above the bars lights for three seconds when a sample goes over 0 dB or sits flat at full scale. "
    "The small word under the title says whether it shows the highest sample (peak) or the true peak (true pk) "
    "(what the sound reaches between the samples once it is played, as streaming services measure it): click it "
    "to change.";

const char* const outputHelp =
    "Output level: the sound this plug-in sends out (after Out and Gain Match). The bar is the peak level, the "
    "line the loudest peak of the last two seconds. The number is the loudest peak so far: click it to start "
    "again. The red mark above the bars lights for three seconds when a sample goes over 0 dB or sits flat at "
    "full scale. The small word under the title says whether it shows the highest sample (peak) or the true "
    "peak (true pk) (what the sound reaches between the samples once it is played, as streaming services "
    "measure it): click it to change.";
} // namespace

LevelMeter::LevelMeter (IoHost& hostToUse, bool isOutput, int titleTop, int bottomGap)
    : host (hostToUse),
      output (isOutput),
      top (titleTop),
      bottom (bottomGap)
{
    look.setDark (host.ioDark());
    setTooltip (output ? outputHelp : inputHelp);
    startTimer (timerMs);
}

LevelMeter::~LevelMeter() = default;

bool LevelMeter::pictureMode()
{
    static const bool on = std::getenv ("OA_PICTURE") != nullptr;
    return on;
}

float LevelMeter::pictureLevel (float levelDb)
{
    constexpr float kneeDb = -14.0f;
    constexpr float headroomDb = 10.0f;
    if (levelDb <= kneeDb)
        return levelDb;
    return kneeDb + headroomDb * (1.0f - std::exp (-(levelDb - kneeDb) / headroomDb));
}

void LevelMeter::timerCallback()
{
    auto& stage = host.ioStage();

    if (look.dark != host.ioDark())
    {
        look.setDark (host.ioDark());
        repaint();
    }

    if (++tick % ticksPerPreferenceRead == 0)
        stage.truePeakMode.exchange (truePeakPreferred());

    const auto reading = (output ? stage.outTap : stage.inTap).read();
    shownChannels = reading.channels >= 2 ? 2 : 1;

    float level[2] { silenceDb, silenceDb };
    if (reading.samples >= 1)
        for (int i = 0; i < 2; ++i)
            level[i] = 20.0f * std::log10 (juce::jmax (floorLinear, reading.peak[i]));

    if (reading.clipped && ! pictureMode())
        clipHold = clipTicks;
    else if (clipHold > 0)
        --clipHold;

    for (int i = 0; i < 2; ++i)
    {
        float candidate = reading.peak[i];
        if (pictureMode())
        {
            level[i] = pictureLevel (level[i]);
            candidate = std::pow (10.0f, level[i] / 20.0f);
        }

        bar[i] = bar[i] < level[i] ? level[i] : juce::jmax (bar[i] - barFallDb, level[i]);

        if (level[i] >= hold[i])
        {
            hold[i] = level[i];
            holdAge[i] = 0;
        }
        else if (holdAge[i]++ >= holdTicks)
        {
            hold[i] = juce::jmax (hold[i] - holdFallDb, level[i]);
        }

        maxPeak = juce::jmax (maxPeak, candidate);
    }

    repaint();
}

juce::String LevelMeter::readoutText() const
{
    if (maxPeak <= readoutFloor)
        return "-inf";
    return juce::String (20.0f * std::log10 (maxPeak), 1);
}

float LevelMeter::levelToY (float levelDb) const
{
    const int barTop = top + barsBelowTop;
    const int barHeight = getHeight() - (top + bottom) - barsBelowTop;
    const float fraction = juce::jlimit (0.0f, 1.0f, (levelDb + scaleRangeDb) / scaleRangeDb);
    return (float) (barTop + barHeight) - fraction * (float) barHeight;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto& p = look.palette;
    const int height = getHeight();
    const int xOff = output ? 26 : 17;
    const int barTop = top + barsBelowTop;
    const int barHeight = height - (top + bottom) - barsBelowTop;
    const int barBottom = barTop + barHeight;

    g.setGradientFill (juce::ColourGradient (p.bgTop, 0.0f, 0.0f, p.bgBottom, 0.0f, (float) height, false));
    g.fillAll();

    // Title and mode word are centred over the bars in one column, as wide as the mode word
    // needs. "OUT" with its letter spacing is about 23.4 px wide: JUCE 7 lets a text overhang
    // its box by a pixel, JUCE 8 drops every letter that does not fit, so a box of 23 px
    // around the same centre lost the T.
    const auto column = [&] (int y, int h) { return juce::Rectangle<int> (xOff - 12, y, 43, h); };

    g.setColour (p.textDim);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.14f));
    g.drawText (output ? "OUT" : "IN", column (top, 14), juce::Justification::centred, false);

    const bool truePeak = host.ioStage().truePeakMode.load();
    g.setColour (truePeak ? p.accent : p.textDim);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.08f));
    g.drawText (truePeak ? "true pk" : "peak", column (top + 14, 12), juce::Justification::centred, false);

    g.setColour (clipHold > 0 ? p.alert : p.text.withAlpha ((juce::uint8) 0xD9));
    g.setFont (familyFont (11.5f, true));
    g.drawText (readoutText(), xOff - 4, top + 28, 27, 16, juce::Justification::centred, false);

    // Scale: ticks on the side that faces the editor, labels on the outer side.
    g.setFont (familyFont (9.5f, false));
    for (const int mark : { 0, -6, -12, -24, -36, -48, -60 })
    {
        const float y = levelToY ((float) mark);
        const float tickFrom = (float) (output ? xOff - 4 : xOff + 19);
        const float tickTo = (float) (output ? xOff : xOff + 22);
        g.setColour (p.textDim.withAlpha ((juce::uint8) 0x59));
        g.drawLine (tickFrom, y, tickTo, y, 1.0f);

        const int labelY = (int) std::floor (y) - 6;
        g.setColour (p.textDim);
        if (output)
            g.drawText (juce::String (mark), 0, labelY, 19, 12, juce::Justification::centredRight, false);
        else
            g.drawText (juce::String (mark), 45, labelY, 19, 12, juce::Justification::centredLeft, false);
    }

    for (int i = 0; i < shownChannels; ++i)
    {
        const float x = (float) (xOff + barPitch * i);

        g.setColour (p.track);
        g.fillRoundedRectangle (x, (float) barTop, (float) barWidth, (float) barHeight, 2.5f);

        const float h = juce::jlimit (0.0f, 1.0f, (bar[i] + scaleRangeDb) / scaleRangeDb) * (float) barHeight;
        if (h >= 0.5f)
        {
            g.setColour (p.accent);
            g.fillRect (x, (float) barBottom - h, (float) barWidth, h);
        }

        if (hold[i] > -scaleRangeDb)
        {
            g.setColour (p.text.withAlpha ((juce::uint8) 0xE6));
            g.fillRect (x - 1.0f, levelToY (hold[i]) - 1.0f, (float) barWidth + 2.0f, 2.0f);
        }

        g.setColour (clipHold > 0 ? p.alert : p.textDim.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (x, (float) barTop - 6.0f, (float) barWidth, 3.0f, 1.5f);
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    const int y = e.getPosition().y;

    if (y >= top + modeZoneTop && y < top + readoutZoneTop)
    {
        auto& mode = host.ioStage().truePeakMode;
        const bool newMode = ! mode.load();
        mode.exchange (newMode);
        storeSharedSetting (settingsKeys::truePeak, newMode);
        resetReadout();
    }
    else if (y >= top + readoutZoneTop && y < top + readoutZoneEnd)
    {
        resetReadout();
    }
}

void LevelMeter::resetReadout()
{
    maxPeak = 0.0f;
    clipHold = 0;
    hold[0] = hold[1] = resetHoldDb;
    repaint();
}
} // namespace family
