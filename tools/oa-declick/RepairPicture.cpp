/*
 * Draws a picture of one file's repairs and writes it as PNG: a header, an overview of the whole
 * waveform with the repaired stretches marked, and close-ups of single repairs before and after.
 * scanRepairs first gathers what is to be shown: the low and high of every pixel column, the
 * change of each click and the samples of the close-ups. PictureDrawing then paints everything in
 * its constructor, from top to bottom. Clicks and scan are matched by index, so the list must stay
 * as it was when scanned. Several files can be scanned at once, but only one picture is drawn at a
 * time.
 */
#include "RepairPicture.h"

#include "Progress.h"
#include "RepairScan.h"

#include "family/LookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace oadeclick
{
namespace
{
// The layout, in pixels.
constexpr int width = 1600;
constexpr int margin = 40;
constexpr int cardPadding = 20;
constexpr int plotLeft = margin + cardPadding;
constexpr int plotWidth = width - 2 * plotLeft; // one overview column per pixel
constexpr int headerHeight = 100;
constexpr int waveHeight = 200;
constexpr int stripGap = 6, stripHeight = 28; // the marks of the repaired stretches
constexpr int axisHeight = 30;
constexpr int overviewHeight = cardPadding + waveHeight + stripGap + stripHeight + axisHeight + cardPadding / 2;
constexpr int sectionGap = 28, headingHeight = 34;
constexpr int closeUpsPerRow = 3, closeUpGap = 20;
constexpr int closeUpWidth = (width - 2 * margin - (closeUpsPerRow - 1) * closeUpGap) / closeUpsPerRow;
constexpr int closeUpTitle = 34, laneHeight = 72, laneGap = 10, laneLabel = 48;
constexpr int closeUpHeight = closeUpTitle + 2 * laneHeight + laneGap + cardPadding;
constexpr float cornerSize = 10.0f;
// A mark is at least this high, and the full strip for a change of 0 dBFS; changes are
// shown over the lowest 60 dB.
constexpr int lowestMark = 6;
constexpr float markRangeDb = 60.0f;

// A gain in dBFS to one decimal, with a true minus sign in place of the hyphen. Silence reads as
// 120 dB below full scale instead of minus infinity.
juce::String decibels (float gain)
{
    return juce::String (juce::Decibels::gainToDecibels (gain, -120.0f), 1).replace ("-", juce::CharPointer_UTF8 ("\xe2\x88\x92")) + " dBFS";
}

// Maps a change to 0...1, linear in decibels: 1.0 gives 1, 0.1 (-20 dB) gives 1 - 20/60 = 0.67,
// and 0.001 or less gives 0. Changes above full scale stay at 1.
float markLevel (float change)
{
    return juce::jlimit (0.0f, 1.0f, 1.0f + juce::Decibels::gainToDecibels (change, -markRangeDb) / markRangeDb);
}

// A step between time-axis marks that gives about ten of them over `seconds`.
double axisStep (double seconds)
{
    // Must stay in ascending order, as the first step that makes at most 12 intervals wins: 62.5 s
    // passes over 5 (12.5 intervals) and takes 10. Beyond 120 hours the last step is used, however
    // many marks that gives.
    static constexpr double steps[] = { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                                        60, 120, 300, 600, 900, 1800, 3600, 7200, 18000, 36000 };
    for (const double step : steps)
        if (seconds / step <= 12.0)
            return step;
    return steps[std::size (steps) - 1];
}

void card (juce::Graphics& g, const FamilyPalette& palette, juce::Rectangle<int> area)
{
    g.setColour (palette.panel);
    g.fillRoundedRectangle (area.toFloat(), cornerSize);
    g.setColour (palette.track);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), cornerSize, 1.0f);
}

// One channel's samples as a trace across `area`, `scale` pixels per unit: a line through
// the samples where there are fewer samples than pixels, otherwise each pixel column's
// lowest to highest sample (joined to the column before, so the trace never breaks).
void trace (juce::Graphics& g, const float* x, int count, juce::Rectangle<float> area, float scale)
{
    if (count <= 0)
        return;
    const float centre = area.getCentreY();
    if (count <= (int) area.getWidth())
    {
        juce::Path line;
        for (int i = 0; i < count; ++i)
        {
            // Each sample sits in the middle of its equal share of the width, so the first and the
            // last keep half a share from the edges.
            const float px = area.getX() + ((float) i + 0.5f) * area.getWidth() / (float) count;
            const float py = centre - x[i] * scale;
            if (i == 0)
                line.startNewSubPath (px, py);
            else
                line.lineTo (px, py);
        }
        g.strokePath (line, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved));
        return;
    }
    const int columns = (int) area.getWidth();
    float previous = x[0];
    for (int k = 0; k < columns; ++k)
    {
        // Neighbouring columns share their boundary, so no sample is skipped or taken twice: 1000
        // samples over 405 columns give samples 0 and 1, then 2 and 3. The product is taken in 64
        // bits because k * count can overflow an int.
        const int from = (int) ((juce::int64) k * count / columns), to = (int) ((juce::int64) (k + 1) * count / columns);
        auto range = juce::FloatVectorOperations::findMinAndMax (x + from, std::max (1, to - from));
        range = range.getUnionWith (previous);
        previous = x[std::max (from, to - 1)];
        // y grows downwards, so the highest sample gives the top. A flat column is still one pixel
        // high, which keeps silence visible as a line.
        const float top = centre - range.getEnd() * scale, bottom = centre - range.getStart() * scale;
        g.fillRect (area.getX() + (float) k, top, 1.0f, std::max (1.0f, bottom - top));
    }
}

// One picture, complete once the constructor returns. It keeps references to the scan and the
// clicks, so both must outlive it.
class PictureDrawing
{
public:
    PictureDrawing (const RepairScan& s, const std::vector<RepairedClick>& c, juce::AudioFormatReader& input, const PictureCaption& caption)
        : scan (s), clicks (c), length (input.lengthInSamples), sampleRate (input.sampleRate),
          image (juce::Image::RGB, width, heightFor (s), true), g (image)
    {
        // heightFor adds up the same parts for the image's height; a change to the layout has to
        // be made in both places.
        const int top = headerHeight + overviewHeight + sectionGap;
        g.setGradientFill (juce::ColourGradient::vertical (palette.bgTop, 0.0f, palette.bgBottom, (float) image.getHeight()));
        g.fillAll();
        header (caption, input);
        overview();
        closeUps (top);
    }

    const juce::Image& picture() const { return image; }

private:
    static int heightFor (const RepairScan& s)
    {
        // Rounds up to whole rows: 4 close-ups take 2 rows, which makes the image 100 + 294 + 28 +
        // 470 + 40 = 932 pixels high. Without close-ups the space for their heading goes too.
        const int rows = ((int) s.closeUps.size() + closeUpsPerRow - 1) / closeUpsPerRow;
        const int closeUpsHeight = rows > 0 ? headingHeight + rows * closeUpHeight + (rows - 1) * closeUpGap : 0;
        return headerHeight + overviewHeight + sectionGap + closeUpsHeight + margin;
    }

    juce::String duration (double seconds, int decimals = 1) const { return formatDuration (seconds, decimals); }

    void header (const PictureCaption& caption, juce::AudioFormatReader& input)
    {
        g.setColour (palette.text);
        g.setFont (familyFont (28.0f, false));
        g.drawText (caption.fileName, margin, 24, width - 2 * margin, 34, juce::Justification::centredLeft, true);

        const auto count = juce::String (clicks.size()) + (clicks.size() == 1 ? " click" : " clicks") + " repaired";
        const auto format = juce::String (sampleRate / 1000.0, sampleRate == std::floor (sampleRate / 1000.0) * 1000.0 ? 0 : 1)
                            + " kHz " + (input.numChannels == 1 ? "mono" : "stereo");
        const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
        g.setColour (palette.textDim);
        g.setFont (familyFont (16.0f, false));
        g.drawText (count + dot + duration ((double) length / sampleRate) + dot + format + dot + caption.settings,
                    margin, 60, width - 2 * margin, 24, juce::Justification::centredLeft, true);

        // The key to the marks, at the right above the overview: a mark, then what it means.
        const juce::String key ("each repaired stretch, as high as its largest change");
        const auto keyFont = familyFont (14.0f, false);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (keyFont, key, 0.0f, 0.0f);
        const int keyWidth = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()) + 2;
        g.setFont (keyFont);
        g.drawText (key, width - margin - keyWidth, 60, keyWidth, 24, juce::Justification::centredRight, false);
        g.setColour (palette.accent);
        g.fillRect (width - margin - keyWidth - 12, 64, 4, 16);
    }

    void overview()
    {
        const int top = headerHeight;
        card (g, palette, { margin, top, width - 2 * margin, overviewHeight });
        const int waveTop = top + cardPadding;
        const int stripBottom = waveTop + waveHeight + stripGap + stripHeight;

        // The stretches, faintly behind the waveform, and as marks in the strip below it.
        for (size_t k = 0; k < clicks.size(); ++k)
        {
            // Both ends belong to the stretch, hence the + 1 in the widths below: a stretch within
            // a single column is still one pixel wide.
            const int x0 = plotLeft + columnOf (clicks[k].first, length, plotWidth);
            const int x1 = plotLeft + columnOf (clicks[k].last, length, plotWidth);
            // A change of 0.1 has level 0.67, so its mark takes 6 + 15 = 21 of the strip's 28
            // pixels, measured up from the bottom.
            const int h = lowestMark + juce::roundToInt ((float) (stripHeight - lowestMark) * markLevel (scan.change[k]));
            g.setColour (palette.accent.withAlpha ((juce::uint8) 0x30));
            g.fillRect (x0, waveTop, x1 - x0 + 1, waveHeight);
            g.setColour (palette.accent);
            g.fillRect (x0, stripBottom - h, x1 - x0 + 1, h);
        }

        float peak = 0.0f;
        for (const auto& c : scan.columns)
            peak = std::max ({ peak, std::abs (c.low), std::abs (c.high) });
        const float centre = (float) waveTop + waveHeight / 2.0f;
        // The file's own peak reaches to 2 pixels from the edge of the wave area, so quiet files
        // fill it too: a peak of 0.5 gives 98 / 0.5 = 196 pixels per unit. The lower bound keeps a
        // silent file from dividing by zero.
        const float scale = (waveHeight / 2.0f - 2.0f) / std::max (peak, 1.0e-6f);
        g.setColour (palette.track);
        g.fillRect ((float) plotLeft, centre - 0.5f, (float) plotWidth, 1.0f);
        g.setColour (palette.textDim);
        for (int k = 0; k < plotWidth; ++k)
        {
            const auto& c = scan.columns[(size_t) k];
            const float y0 = centre - c.high * scale, y1 = centre - c.low * scale;
            // Columns of pure zero are left out, so the centre line shows there; a constant value
            // other than zero still gets its pixel.
            if (c.high > c.low || c.high != 0.0f)
                g.fillRect ((float) (plotLeft + k), y0, 1.0f, std::max (1.0f, y1 - y0));
        }
        if (length == 0)
        {
            g.setFont (familyFont (16.0f, false));
            g.drawText ("no audio", plotLeft, waveTop, plotWidth, waveHeight, juce::Justification::centred);
        }

        axis (stripBottom + 4);
    }

    void axis (int top)
    {
        const double seconds = (double) length / sampleRate;
        const double step = axisStep (seconds);
        // As many decimals as neighbouring labels need to differ: a step of 0.005 takes 3, 0.05
        // takes 2 and 0.5 takes 1.
        const int decimals = step < 0.01 ? 3 : step < 0.1 ? 2 : step < 1.0 ? 1 : 0;
        g.setFont (familyFont (13.0f, false));
        for (int i = 0;; ++i)
        {
            // Multiplied afresh instead of summed, so rounding errors do not pile up along the
            // axis. With no audio only the mark at 0 is drawn.
            const double t = i * step;
            if (t > seconds)
                break;
            const int x = plotLeft + (length > 0 ? columnOf (std::min (length, (juce::int64) std::llround (t * sampleRate)), length, plotWidth) : 0);
            g.setColour (palette.track);
            g.fillRect (x, top, 1, 6);
            g.setColour (palette.textDim);
            const auto label = duration (t, decimals);
            const int labelWidth = 90;
            // Labels near the ends are pushed inwards to stay within the card, which reaches 20
            // pixels beyond the plot on either side.
            const int left = juce::jlimit (plotLeft - 20, plotLeft + plotWidth + 20 - labelWidth, x - labelWidth / 2);
            g.drawText (label, left, top + 7, labelWidth, 18, juce::Justification::centred);
        }
    }

    void closeUps (int top)
    {
        if (scan.closeUps.empty())
            return;
        g.setColour (palette.text);
        g.setFont (familyFont (19.0f, false));
        const auto heading = scan.closeUps.size() == 1 ? juce::String ("The repair, before and after")
                                                       : "The " + juce::String (scan.closeUps.size()) + " largest repairs, before and after";
        g.drawText (heading, margin, top, width - 2 * margin, headingHeight - 8, juce::Justification::centredLeft);

        for (size_t i = 0; i < scan.closeUps.size(); ++i)
        {
            const int row = (int) i / closeUpsPerRow, column = (int) i % closeUpsPerRow;
            closeUp (scan.closeUps[i], { margin + column * (closeUpWidth + closeUpGap), top + headingHeight + row * (closeUpHeight + closeUpGap),
                                         closeUpWidth, closeUpHeight });
        }
    }

    void closeUp (const RepairScan::CloseUp& shot, juce::Rectangle<int> area)
    {
        card (g, palette, area);
        const auto& click = clicks[shot.click];
        const int count = shot.before.getNumSamples();

        // The channel that changed most.
        int channel = 0;
        // Starts below any difference, and only a larger one replaces it: with equal changes the
        // lower channel wins.
        float most = -1.0f;
        for (int c = 0; c < shot.before.getNumChannels(); ++c)
            for (int i = 0; i < count; ++i)
                if (const float d = std::abs (shot.after.getSample (c, i) - shot.before.getSample (c, i)); d > most)
                {
                    most = d;
                    channel = c;
                }

        const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
        // For example, samples 1000 to 1047 are 48 samples, or 1.0 ms at 48 kHz.
        const double stretchMs = 1000.0 * (double) (click.last - click.first + 1) / sampleRate;
        g.setColour (palette.text);
        g.setFont (familyFont (15.0f, false));
        g.drawText (duration ((double) click.first / sampleRate, 3) + dot + click.kind + dot + juce::String (stretchMs, 1) + " ms"
                        + dot + "largest change " + decibels (scan.change[shot.click]),
                    area.getX() + cardPadding, area.getY() + 8, area.getWidth() - 2 * cardPadding, 22, juce::Justification::centredLeft, true);

        // Both lanes share one scale, taken from the larger of their peaks, so that their heights
        // can be compared; the starting value avoids dividing by zero when both are silent.
        float peak = 1.0e-6f;
        for (const auto* buffer : { &shot.before, &shot.after })
            peak = std::max (peak, buffer->getMagnitude (channel, 0, count));
        const float scale = (laneHeight / 2.0f - 3.0f) / peak;

        const int laneLeft = area.getX() + cardPadding + laneLabel;
        const int laneWidth = area.getWidth() - 2 * cardPadding - laneLabel;
        // A stretch longer than the close-up is shaded up to its end.
        const auto xOf = [&] (juce::int64 i) {
            // Clamps to the close-up, then scales to the lane: with 810 samples over 405 pixels,
            // sample 200 of the close-up lands 100 pixels in.
            return laneLeft + (int) (juce::jlimit<juce::int64> (0, count, i - shot.start) * laneWidth / std::max (1, count));
        };
        int laneTop = area.getY() + closeUpTitle;
        for (const auto* buffer : { &shot.before, &shot.after })
        {
            const juce::Rectangle<int> lane (laneLeft, laneTop, laneWidth, laneHeight);
            g.setColour (palette.bgBottom);
            g.fillRect (lane);
            g.setColour (palette.accent.withAlpha ((juce::uint8) 0x33));
            // The right edge lies where the sample after the last begins, and at least one pixel
            // is shaded. This comes before the trace, which has to stay on top.
            g.fillRect (juce::Rectangle<int>::leftTopRightBottom (xOf (click.first), laneTop, std::max (xOf (click.first) + 1, xOf (click.last + 1)), laneTop + laneHeight));
            g.setColour (palette.textDim);
            g.setFont (familyFont (13.0f, false));
            g.drawText (buffer == &shot.before ? "before" : "after", area.getX() + cardPadding, laneTop, laneLabel - 6, laneHeight, juce::Justification::centredLeft);
            g.setColour (palette.text);
            trace (g, buffer->getReadPointer (channel), count, lane.toFloat(), scale);
            laneTop += laneHeight + laneGap;
        }
    }

    const RepairScan& scan;
    const std::vector<RepairedClick>& clicks;
    const juce::int64 length;
    const double sampleRate;
    const FamilyPalette palette = FamilyPalette::light();
    // Must be declared before g, which draws into it: members are initialised in the order of
    // their declaration, and g is destroyed first.
    juce::Image image;
    juce::Graphics g;
};
} // namespace

juce::Image drawRepairPicture (juce::AudioFormatReader& input, juce::AudioFormatReader& output,
                               const std::vector<RepairedClick>& clicks, const PictureCaption& caption)
{
    // Done before the lock is taken, so that threads can read their files side by side; plotWidth
    // asks for one column per pixel.
    const auto scan = scanRepairs (input, output, clicks, plotWidth);

    // Files are rendered on several threads; JUCE's typeface lookup is drawn through one
    // picture at a time.
    static std::mutex drawing;
    const std::lock_guard<std::mutex> lock (drawing);
    // The drawing object is gone after this line, but the returned juce::Image shares ownership of
    // the pixels, so they live on.
    return PictureDrawing (scan, clicks, input, caption).picture();
}

void writeRepairPicture (juce::OutputStream& out, juce::AudioFormatReader& input, juce::AudioFormatReader& output,
                         const std::vector<RepairedClick>& clicks, const PictureCaption& caption)
{
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (drawRepairPicture (input, output, clicks, caption), out))
        throw RunError { "cannot write the picture" };
}

} // namespace oadeclick
