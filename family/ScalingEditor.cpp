#include "family/ScalingEditor.h"

#include "family/IoStage.h"
#include "family/IoStrip.h"
#include "family/LevelMeter.h"
#include "family/Preferences.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace family
{
namespace
{
constexpr int meterWidth = 64;
constexpr int stripHeight = 78;
constexpr int meterTop = 58;    // y of the meters' titles
constexpr int meterBottom = 14; // gap under the meters' -60 dB point

// The stored scale as the window uses it: absent or not a number gives 1.0, anything
// else is clamped to the window's range.
double usableScale (double stored)
{
    if (std::isnan (stored))
        return 1.0;
    return juce::jlimit (ScalingEditor::minScale, ScalingEditor::maxScale, stored);
}
} // namespace

ScalingEditor::ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> panelToOwn)
    : juce::AudioProcessorEditor (owner),
      panel (std::move (panelToOwn))
{
    addAndMakeVisible (content);
    content.addAndMakeVisible (*panel);

    const int panelWidth = juce::jmax (1, panel->getWidth());
    panelHeight = juce::jmax (1, panel->getHeight());

    if (auto* host = dynamic_cast<IoHost*> (&owner))
    {
        strip = std::make_unique<IoStrip> (*host);
        meterIn = std::make_unique<LevelMeter> (*host, false, meterTop, meterBottom);
        meterOut = std::make_unique<LevelMeter> (*host, true, meterTop, meterBottom);
        // The strip goes on top: at fractional scales the meters' edges round outwards
        // and would otherwise paint over the strip's top hairline.
        content.addAndMakeVisible (*meterIn);
        content.addAndMakeVisible (*meterOut);
        content.addAndMakeVisible (*strip);
    }

    const bool hasMeters = meterIn != nullptr;
    baseWidth = panelWidth + (hasMeters ? 2 * meterWidth : 0);
    baseHeight = panelHeight + (strip != nullptr ? stripHeight : 0);

    content.setBounds (0, 0, baseWidth, baseHeight);
    panel->setBounds (hasMeters ? meterWidth : 0, 0, panelWidth, panelHeight);
    if (hasMeters)
    {
        meterIn->setBounds (0, 0, meterWidth, panelHeight);
        meterOut->setBounds (panelWidth + meterWidth, 0, meterWidth, panelHeight);
    }
    if (strip != nullptr)
        strip->setBounds (0, panelHeight, baseWidth, stripHeight);

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    setResizeLimits (baseWidth * 7 / 10, baseHeight * 7 / 10, baseWidth * 5 / 2, baseHeight * 5 / 2);

    const double scale = usableScale (sharedOptions().getDoubleValue (settingsKeys::scale, 1.0));
    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
}

ScalingEditor::~ScalingEditor()
{
    // JUCE's own double-to-text keeps about 15 digits; 17 keep the ratio exact, and the
    // classic locale keeps the decimal point whatever locale the host has set.
    std::ostringstream scale;
    scale.imbue (std::locale::classic());
    scale << std::setprecision (17) << (double) getWidth() / (double) baseWidth;
    storeSharedSetting (settingsKeys::scale, juce::String (scale.str()));
}

juce::PropertiesFile ScalingEditor::sharedOptions() const
{
    return readSettings (helpSettingsOptions());
}

void ScalingEditor::resized()
{
    // A zero width would make the transform singular; the smallest real window is 1 px.
    const float s = (float) juce::jmax (1, getWidth()) / (float) baseWidth;
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, baseWidth, baseHeight);
}
} // namespace family
