#include "family/LookAndFeel.h"

#include <cmath>
#include <cstring>

namespace
{
FamilyPalette darkPalette()
{
    FamilyPalette p;
    p.bgTop = juce::Colour (0xFF1F1D1A);
    p.bgBottom = juce::Colour (0xFF151412);
    p.panel = juce::Colour (0xFF2A2724);
    // The cast picks the 0 ... 255 overload of withAlpha; a plain int literal would be ambiguous
    // between that one and the float 0 ... 1 overload.
    p.spare1 = juce::Colours::white.withAlpha ((juce::uint8) 0x0F);
    p.text = juce::Colour (0xFFEFECE6);
    p.textDim = juce::Colour (0xFF958E83);
    p.track = juce::Colour (0xFF3B3833);
    p.accent = juce::Colour (0xFFFF9447);
    p.alert = juce::Colour (0xFFFF6B7A);
    p.onAccent = juce::Colour (0xFF1F1005);
    p.thumb = juce::Colour (0xFFF2F3F5);
    p.spare2 = juce::Colour (0xFF1B1A17);
    p.spare3 = juce::Colour (0xFF403C36);
    p.leaf = juce::Colour (0xFF86C065);
    // Shadows need more strength to show on a dark ground: a thumb factor of 0.18 becomes an alpha
    // of 0.576 here, against 0.18 in the light palette.
    p.shadow = 3.2f;
    return p;
}

constexpr float maxShadowAlpha = 0.6f;

// A rounded rectangle whose corners are half its height; sizes clamped at 0.
juce::Path pill (float x, float y, float w, float h)
{
    juce::Path p;
    // Callers subtract their margins without checking, so a button 2 px wide asks for a width of 2
    // - 3 = -1, which becomes 0 here.
    w = juce::jmax (0.0f, w);
    h = juce::jmax (0.0f, h);
    p.addRoundedRectangle (x, y, w, h, h * 0.5f);
    return p;
}

// A component that never set the property reads as false, so the variations are opt-in.
bool flagged (const juce::Component& c, const char* property)
{
    return (bool) c.getProperties().getWithDefault (property, false);
}

// Both comparisons are strict: -12 ... 12 counts, 0 ... 10 and -60 ... 0 do not. The slider
// drawing uses this to choose where the value fill starts.
bool spansZero (const juce::Slider& slider)
{
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}

} // namespace

juce::Colour FamilyPalette::shadowColour (float factor) const
{
    // With the dark palette's 3.2 the cap takes hold for factors above 0.1875; the two thumb
    // shapes used here, 0.18 and 0.16, stay just under it.
    return juce::Colours::black.withAlpha (juce::jmin (factor * shadow, maxShadowAlpha));
}

// Painted back to front: the shadow first, so the disc covers all but its rim, then the dot. Disc
// and dot share one centre; only the shadow is shifted, down by shadowDrop.
void FamilyLookAndFeel::drawThumb (juce::Graphics& g, juce::Point<float> centre, const ThumbShape& shape,
                                   juce::Colour dot) const
{
    juce::Path disc;
    disc.addEllipse (juce::Rectangle<float> (shape.diameter, shape.diameter).withCentre (centre));
    juce::DropShadow (palette.shadowColour (shape.shadowFactor), shape.shadowRadius, { 0, shape.shadowDrop })
        .drawForPath (g, disc);
    g.setColour (palette.thumb);
    g.fillPath (disc);
    g.setColour (dot);
    g.fillEllipse (juce::Rectangle<float> (shape.dotDiameter, shape.dotDiameter).withCentre (centre));
}

FamilyPalette FamilyPalette::light()
{
    FamilyPalette p;
    p.bgTop = juce::Colour (0xFFF8F4EC);
    p.bgBottom = juce::Colour (0xFFEEE9DF);
    p.panel = juce::Colour (0xFFFDFBF6);
    p.spare1 = juce::Colours::transparentBlack;
    p.text = juce::Colour (0xFF26231E);
    p.textDim = juce::Colour (0xFF8F897E);
    p.track = juce::Colour (0xFFE6E0D4);
    p.accent = juce::Colour (0xFFEF7D2D);
    p.alert = juce::Colour (0xFFD8444F);
    p.onAccent = juce::Colours::white;
    p.thumb = juce::Colours::white;
    p.spare2 = juce::Colour (0xFFEDE8DE);
    p.spare3 = juce::Colours::white;
    p.leaf = juce::Colour (0xFF5F9A48);
    p.shadow = 1.0f;
    return p;
}

FamilyLookAndFeel::FamilyLookAndFeel()
{
    // A default juce::Colour is transparent, so without this call the look would draw nothing
    // visible until someone chose a theme.
    setDark (false);
}

FamilyLookAndFeel::~FamilyLookAndFeel() = default;

// Replaces the whole palette by value and then refreshes the colour IDs, which are copies and
// would otherwise keep the old theme. It does not repaint: the caller has to, as
// LevelMeter::timerCallback does after a theme change.
void FamilyLookAndFeel::setDark (bool shouldBeDark)
{
    dark = shouldBeDark;
    palette = shouldBeDark ? darkPalette() : FamilyPalette::light();

    setColour (juce::Slider::textBoxTextColourId, palette.textDim);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, palette.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::Label::textColourId, palette.textDim);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.track);
    setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha ((juce::uint8) 0x4C));
    setColour (juce::CaretComponent::caretColourId, palette.accent);
}

// The background colour passed in by JUCE is ignored in favour of the palette. The order of the
// cases matters: disabled is tested before "quiet", so a disabled quiet button gets the plain grey
// fill and no outline.
void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto body = pill (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    if (! button.isEnabled())
    {
        g.setColour (palette.track);
        g.fillPath (body);
        return;
    }

    if (flagged (button, "quiet"))
    {
        // Pressed is tested before highlighted because a button held down under the mouse is
        // usually both. When idle the alpha is 0, which leaves only the outline.
        const juce::uint8 fillAlpha = shouldDrawButtonAsDown ? 0x40 : shouldDrawButtonAsHighlighted ? 0x26
                                                                                                    : 0x00;
        g.setColour (palette.accent.withAlpha (fillAlpha));
        g.fillPath (body);
        g.setColour (palette.accent.withAlpha ((juce::uint8) 0xB2));
        // The stroke straddles its path: inset 1.5 and 1.2 wide, it covers 0.9 to 2.1 px from the
        // edge, so the component's bounds do not clip it.
        g.strokePath (pill (1.5f, 1.5f, w - 3.0f, h - 3.0f), juce::PathStrokeType (1.2f));
        return;
    }

    auto fill = palette.accent;
    if (shouldDrawButtonAsDown)
        fill = fill.darker (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (0.1f);
    g.setColour (fill);
    g.fillPath (body);
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Tests the states in the same order as drawButtonBackground, so the text colour fits the fill
    // beneath it. Keep the two in step.
    g.setColour (! button.isEnabled()        ? palette.textDim
                 : flagged (button, "quiet") ? palette.accent
                                             : palette.onAccent);
    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

// The pressed state is not drawn; feedback comes from the highlight and from the toggle state once
// it changes.
void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));
    constexpr float outline = 1.3f;

    if (button.getToggleState())
    {
        g.setColour (palette.accent.withAlpha ((juce::uint8) (shouldDrawButtonAsHighlighted ? 0x3D : 0x2B)));
        g.fillPath (pill (r.getX(), r.getY(), r.getWidth(), r.getHeight()));
        g.setColour (palette.accent);
        g.strokePath (pill (1.5f, 1.5f, w - 3.0f, h - 3.0f), juce::PathStrokeType (outline));
        g.setColour (palette.text);
    }
    else
    {
        g.setColour (shouldDrawButtonAsHighlighted ? palette.textDim : palette.track);
        g.strokePath (pill (r.getX(), r.getY(), r.getWidth(), r.getHeight()), juce::PathStrokeType (outline));
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xBF));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), r, juce::Justification::centred, true);
}

juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&)
{
    // The label is not consulted, so a font set on an individual label has no effect under this
    // look. The value boxes of sliders are labels too and get this font.
    return familyFont (12.0f, true);
}

// sliderPos is a pixel position here, whereas drawRotarySlider receives a proportion from 0 to 1.
void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float, float,
                                          juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height / 2.0f;
    const auto left = (float) x + 14.0f;
    const auto right = (float) (x + width) - 14.0f;
    const bool centred = spansZero (slider);
    // The middle of the track stands for zero, which fits ranges symmetric about it, such as -24
    // ... 24. Other ranges fill from the left end.
    const auto origin = centred ? (left + right) / 2.0f : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle (left - 6.0f, cy - 3.0f, juce::jmax (0.0f, right - left + 12.0f), 6.0f, 3.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xB2 : 0x8C)));
    // Taking the smaller end and the absolute distance lets the fill grow either way: with the
    // origin at 100, a thumb at 60 gives x = 60 and width 40, a thumb at 130 gives x = 100 and
    // width 30.
    g.fillRoundedRectangle (juce::jmin (sliderPos, origin), cy - 3.0f, std::abs (sliderPos - origin), 6.0f, 3.0f);

    if (centred)
    {
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
        // Drawn before the thumb, so the 26 px disc hides this 18 px mark when the slider rests in
        // the middle.
        g.fillRoundedRectangle (origin - 0.75f, cy - 9.0f, 1.5f, 18.0f, 0.75f);
    }

    constexpr ThumbShape thumb { 26.0f, 9.0f, 0.18f, 8, 2 };
    drawThumb (g, { sliderPos, cy }, thumb, palette.accent);
}

void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // The margin makes room for the thumb, which rides on the arc and reaches beyond it. In a 60
    // px square, radius is 24 and arcRadius 22, so the 12 px thumb extends to 28 px from the
    // centre, 2 px short of the edge.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f);
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto centre = bounds.getCentre();
    const auto arcRadius = radius - 2.0f;
    const auto colour = flagged (slider, "leaf") ? palette.leaf : palette.accent;
    // Unlike the linear slider, this asks the slider where zero really lies: a linear range of -12
    // ... 36 gives 0.25.
    const auto origin = spansZero (slider) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (palette.track);
    g.strokePath (track, stroke);

    // Sorting the two ends keeps the arc running forwards: a value at 0.25 with the origin at 0.5
    // is drawn from 0.25 to 0.5 of the sweep.
    const auto from = rotaryStartAngle + juce::jmin (sliderPos, origin) * sweep;
    const auto to = rotaryStartAngle + juce::jmax (sliderPos, origin) * sweep;
    if (to - from > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (value, stroke);
    }

    const auto angle = rotaryStartAngle + sliderPos * sweep;
    // JUCE measures arc angles clockwise from twelve o'clock and y grows downwards, hence sine for
    // x and minus cosine for y: angle 0 is straight up, a quarter turn is to the right.
    const juce::Point<float> thumbCentre (centre.x + arcRadius * std::sin (angle),
                                          centre.y - arcRadius * std::cos (angle));
    constexpr ThumbShape thumb { 12.0f, 5.0f, 0.16f, 5, 1 };
    drawThumb (g, thumbCentre, thumb, colour);
}

// JUCE indents a linear slider's travel by this radius so the thumb stays inside at both ends. 14
// leaves 1 px around the 26 px disc of drawLinearSlider, so change the two together.
int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    switch (slider.getSliderStyle())
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearBar:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::ThreeValueHorizontal:
            return 14;
        default:
            // Half the width limits narrow sliders: one 10 px wide gets 5.
            return juce::jmin (12, slider.getWidth() / 2);
    }
}

namespace
{
// "Helvetica Neue" where the system has it (macOS). Elsewhere Nimbus Sans, the URW
// Helvetica design from Debian's fonts-urw-base35, loaded from its OpenType file: JUCE
// would otherwise pick the Type 1 copy of the same face, which it renders too small.
// Nimbus Sans has no Light weight, so its Regular serves for both. Decided once per
// process; the typeface is kept so no file is read while painting.
constexpr const char* designFace = "Helvetica Neue";
constexpr const char* standInFile = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// JUCE sizes a font by its ascent + descent. Helvetica Neue's are 0.952 and 0.213 em;
// Nimbus Sans declares 0.729 and 0.271, which would draw every text about 16 % larger
// and higher than designed. Giving the stand-in the designed face's vertical metrics
// (its "hhea" table) makes text come out at the designed size and baseline.
constexpr int designAscentPerMille = 952;
constexpr int designDescentPerMille = 213;

// Edits the font file image in place, before any typeface is made from it. Returns false, with the
// bytes untouched, when either table cannot be found within the block.
bool takeDesignMetrics (juce::MemoryBlock& font)
{
    const auto size = font.getSize();
    auto* bytes = static_cast<juce::uint8*> (font.getData());
    const auto read16 = [&] (size_t at) { return (int) juce::ByteOrder::bigEndianShort (bytes + at); };
    const auto read32 = [&] (size_t at) { return (size_t) juce::ByteOrder::bigEndianInt (bytes + at); };
    // OpenType numbers are big-endian, so the high byte goes first. Shift and mask also store a
    // negative value as 16-bit two's complement: -213 becomes FF 2B.
    const auto write16 = [&] (size_t at, int value) {
        bytes[at] = (juce::uint8) ((value >> 8) & 0xff);
        bytes[at + 1] = (juce::uint8) (value & 0xff);
    };
    // Searches the table directory: a 12-byte header with the table count at byte 4, then 16-byte
    // records with the tag first and the offset at byte 8. A table is accepted only if minLength
    // bytes of it lie inside the block. 0 can mean "not found" because the header itself occupies
    // that offset.
    const auto tableOffset = [&] (const char* tag, size_t minLength) -> size_t {
        constexpr size_t directory = 12, record = 16;
        const auto tables = size >= directory ? (size_t) read16 (4) : 0;
        for (size_t i = 0; i < tables && directory + (i + 1) * record <= size; ++i)
        {
            const auto at = directory + i * record;
            const auto offset = read32 (at + 8);
            if (std::memcmp (bytes + at, tag, 4) == 0 && offset + minLength <= size)
                return offset;
        }
        return 0;
    };

    // The minimum lengths cover the last field touched in each table: the two bytes at 18 in
    // "head" and at 6 in "hhea".
    const auto head = tableOffset ("head", 20);
    const auto hhea = tableOffset ("hhea", 8);
    if (head == 0 || hhea == 0)
        return false;

    const int unitsPerEm = read16 (head + 18);
    // The metrics are in the font's own units: 1000 units per em give 952 and -213, 2048 give 1949
    // and -436, rounded towards zero. The descender is negative because it lies below the
    // baseline.
    write16 (hhea + 4, designAscentPerMille * unitsPerEm / 1000);
    write16 (hhea + 6, -designDescentPerMille * unitsPerEm / 1000);
    return true;
}

juce::Typeface::Ptr loadStandIn()
{
    if (juce::Font::findAllTypefaceNames().contains (designFace))
        return nullptr;

    juce::MemoryBlock data;
    // The order matters: the file has to be in the block before its metrics can be rewritten.
    if (! juce::File (standInFile).loadFileAsData (data) || ! takeDesignMetrics (data))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

const juce::Typeface::Ptr& standInTypeface()
{
    // The first call pays for the font name scan and the file read. A null result is kept as well,
    // so a failed load is not tried again.
    static const juce::Typeface::Ptr typeface = loadStandIn();
    return typeface;
}
} // namespace

juce::Font familyFont (float height, bool light)
{
    const char* style = light ? "Light" : "Regular";
    const auto& standIn = standInTypeface();

#if JUCE_MAJOR_VERSION >= 8
    // The face's legacy metrics, which size and place text as JUCE 7 does on each platform
    // (the "hhea" values through CoreText or FreeType). JUCE 8's default portable metrics
    // are HarfBuzz's reading of the face, which takes the OS/2 typographic values instead
    // where a face asks for them, and would then draw the same height at another size.
    const auto options = standIn != nullptr ? juce::FontOptions (standIn) : juce::FontOptions (designFace, style, height);
    return juce::Font (options.withHeight (height).withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
    // A font built from a typeface alone carries no requested height, so it is set afterwards.
    if (standIn != nullptr)
        return juce::Font (standIn).withHeight (height);
    return juce::Font (designFace, style, height);
#endif
}

// The reference points into the live look-and-feel: it shows the new colours after setDark and
// must not be kept beyond that object's life.
const FamilyPalette& familyPalette (const juce::Component& component)
{
    if (auto* look = dynamic_cast<FamilyLookAndFeel*> (&component.getLookAndFeel()))
        return look->palette;

    // Static because a reference is returned and must outlive the call.
    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}

namespace family
{
// Works through the tree as it stands at the time of the call, so run it after the children are
// added; buttons added later are not covered. root itself is left alone, even if it is a button.
void noKeysOnButtons (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->setWantsKeyboardFocus (false);
            // Refusing focus is not enough: a click could still hand it on to a parent, taking it
            // from a text field being edited.
            button->setMouseClickGrabsKeyboardFocus (false);
        }
        // Done for every child, buttons included, so buttons nested at any depth are reached.
        noKeysOnButtons (*child);
    }
}
} // namespace family
