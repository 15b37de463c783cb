#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The editor's tooltip window: shows the controls' help texts only while the shared
// "help" preference is on; the help switch's own text is shown either way so the switch
// can always be found. With the environment variable "OA_TIPS" set at construction it
// prints, once, an audit of every visible control of its parent and its help text.
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    explicit HelpTooltipWindow (juce::Component* parent);

    juce::String getTipFor (juce::Component&) override;

    // One-shot timer that prints the audit shortly after the parent is built and laid out.
    class Auditor : public juce::Timer
    {
    public:
        explicit Auditor (juce::Component* target);
        void timerCallback() override;

    private:
        juce::WeakReference<juce::Component> auditTarget;
    };

private:
    Auditor auditor;
};

// Prints one audit line per visible control below parent (indented by depth), recursively.
void auditTooltips (juce::Component& parent, int depth);
} // namespace family
