/*
 * Puts the controls' help texts behind a switch and can list those texts on standard output. The
 * tooltip window asks getTipFor for its text, and an empty answer leaves it with nothing to show.
 * The listing runs apart from that: a timer started at construction fires once and walks the tree
 * of child components through auditTooltips.
 */
#include "family/HelpTooltipWindow.h"

#include "family/Preferences.h"
#include "family/ThemeButtons.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace family
{
namespace
{
constexpr int tipDelayMs = 700;
constexpr int auditDelayMs = 120;
constexpr int smallestAudited = 4;
} // namespace

HelpTooltipWindow::HelpTooltipWindow (juce::Component* parent)
    : juce::TooltipWindow (parent, tipDelayMs),
      auditor (parent)
{
    // Only the presence of the variable counts, so a value of 0 starts the audit too.
    if (std::getenv ("OA_TIPS") != nullptr)
        auditor.startTimer (auditDelayMs);
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& component)
{
    if (helpOn() || dynamic_cast<HelpButton*> (&component) != nullptr)
        return juce::TooltipWindow::getTipFor (component);
    return {};
}

HelpTooltipWindow::Auditor::Auditor (juce::Component* target)
    : auditTarget (target)
{
}

void HelpTooltipWindow::Auditor::timerCallback()
{
    // A JUCE timer repeats until stopped, so this comes before the early return below.
    stopTimer();
    auto* target = auditTarget.get();
    // The weak reference reads as null once the component has been deleted, which can happen
    // during the delay.
    if (target == nullptr)
        return;

    std::printf ("--- help text audit of %s (%dx%d)\n", typeid (*target).name(), target->getWidth(), target->getHeight());
    auditTooltips (*target, 0);
    std::fflush (stdout);
}

void auditTooltips (juce::Component& parent, int depth)
{
    for (auto* child : parent.getChildren())
    {
        // Skipping here also skips everything inside the child, because the recursion at the
        // loop's end is not reached.
        if (! child->isVisible() || child->getWidth() < smallestAudited || child->getHeight() < smallestAudited)
            continue;

        auto* tipClient = dynamic_cast<juce::TooltipClient*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);
        const bool isControl = dynamic_cast<juce::Slider*> (child) != nullptr || button != nullptr
                               || dynamic_cast<juce::ComboBox*> (child) != nullptr || tipClient != nullptr;

        if (isControl)
        {
            // Asks the control directly and not through getTipFor, so the listing is the same
            // whether help is on or off.
            const auto tip = tipClient != nullptr ? tipClient->getTooltip() : juce::String();

            // A slider's own parts (text box, buttons) carry no text of their own.
            if (tip.isEmpty() && dynamic_cast<juce::Slider*> (child->getParentComponent()) != nullptr)
                continue;

            const auto indent = juce::String::repeatedString ("  ", depth);
            const auto text = button != nullptr ? button->getButtonText() : juce::String();
            std::printf ("%s%-28s %4d,%4d  %dx%d  [%s]  %s\n",
                         indent.toRawUTF8(), typeid (*child).name(), child->getX(), child->getY(),
                         child->getWidth(), child->getHeight(), text.toRawUTF8(),
                         tip.isEmpty() ? "NO HELP TEXT" : tip.toRawUTF8());
        }

        auditTooltips (*child, depth + 1);
    }
}
} // namespace family
