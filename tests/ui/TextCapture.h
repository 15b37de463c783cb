#pragma once

// A software renderer that also notes every glyph it is asked to draw: which character it
// stands for, and whether its outline stays inside the clip region in force. Painting a
// window through it shows what text a person actually sees: a text that JUCE curtailed,
// elided with dots or clipped at its box's edge reads differently from the text asked for.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace oatest
{
class TextCapture : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit TextCapture (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

#if JUCE_MAJOR_VERSION >= 8
    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& t) override
    {
        for (size_t i = 0; i < glyphs.size(); ++i)
            note (glyphs[i], juce::AffineTransform::translation (positions[i]).followedBy (t));
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, t);
    }
#else
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        note (glyph, t);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
#endif

    juce::String drawn;                      // the characters of all glyphs drawn, in drawing order, without spaces
    std::vector<juce::Point<float>> origins; // for each of them, where its glyph sits on the baseline (user space)
    juce::String clipped;                    // the characters whose outline reached outside the clip region
    juce::String squeezed;                   // the characters drawn narrower than their font (fitted text squashed)

private:
    void note (int glyph, const juce::AffineTransform& t)
    {
        const auto& font = getFont();
        const auto characters = charactersOf (font, glyph);
        if (characters == " ")
            return;

        drawn << characters;
        for (int i = 0; i < characters.length(); ++i)
            origins.push_back ({ t.getTranslationX(), t.getTranslationY() });

        juce::Path outline;
#if JUCE_MAJOR_VERSION >= 8
        font.getTypefacePtr()->getOutlineForGlyph (font.getMetricsKind(), glyph, outline);
#else
        font.getTypefacePtr()->getOutlineForGlyph (glyph, outline);
#endif
        const auto ink = outline.getBoundsTransformed (
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy (t));
        // Antialiasing may let an edge pixel of a glyph that touches its box reach half a pixel out.
        if (! getClipBounds().toFloat().expanded (0.5f).contains (ink))
            clipped << characters;

        if (font.getHorizontalScale() < 0.999f)
            squeezed << characters;
    }

    // The character a glyph of this typeface stands for: looked up in a table of the glyphs
    // of every printable ASCII character, the ellipsis and the minus sign. Any other glyph,
    // such as the "ff" ligature JUCE 8 forms in text without letter spacing, is noted as
    // the replacement character U+FFFD.
    juce::String charactersOf (const juce::Font& font, int glyph)
    {
        auto typeface = font.getTypefacePtr();
        auto& table = tables[typeface.get()];
        if (table.empty())
        {
            juce::Array<juce::juce_wchar> all { 0x2026, 0x2212 };
            for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
                all.add (c);

            for (const auto c : all)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
#if JUCE_MAJOR_VERSION >= 8
                typeface->getGlyphPositions (font.getMetricsKind(), juce::String::charToString (c), glyphs, offsets);
#else
                typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
#endif
                if (glyphs.size() == 1)
                    table.emplace (glyphs[0], juce::String::charToString (c));
            }
        }

        const auto found = table.find (glyph);
        return found != table.end() ? found->second : juce::String::charToString (0xfffd);
    }

    std::map<const juce::Typeface*, std::map<int, juce::String>> tables;
};
} // namespace oatest
