#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The header's light / dark switch: a ring with a half-filled disc. It holds no state;
// its owner sets onClick to flip the instance's theme.
class ThemeButton : public juce::Button
{
public:
    ThemeButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The header's pop-up help switch: a question mark, on an accent disc while help is on.
// A click stores the opposite of the shared "help" preference.
class HelpButton : public juce::Button
{
public:
    HelpButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void toggleHelp();
};
