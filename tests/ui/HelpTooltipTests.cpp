// Help texts shown only while help is on, and the "OA_TIPS" help-text audit.
#include "Source/PluginEditor.h"
#include "Source/PluginProcessor.h"
#include "Source/ThoroughProcessor.h"
#include "family/HelpTooltipWindow.h"
#include "family/ThemeButtons.h"
#include "support/Display.h"
#include "ui/PanelSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace
{
// Redirects the process's standard output into a temporary file while it lives.
class StdoutCapture
{
public:
    // Redirects descriptor 1 itself rather than the stdio stream, so whatever the process writes
    // to standard output lands in the file, whichever library prints it.
    StdoutCapture()
    {
        // Text buffered before the capture has to leave for the old output now; flushed later, it
        // would turn up in the captured file.
        std::fflush (stdout);
        // This duplicate keeps the original output open while descriptor 1 points at the file, and
        // restore() puts it back from here.
        saved = ::dup (STDOUT_FILENO);
        const int fd = ::open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (fd, STDOUT_FILENO);
        ::close (fd);
    }

    ~StdoutCapture() { restore(); }

    // Ends the capture before reading, because restore() flushes the last buffered text into the
    // file. A second call returns the same text, and anything printed after the first goes to the
    // original output.
    juce::String finish()
    {
        restore();
        return file.getFile().loadFileAsString();
    }

private:
    // Reached from both finish() and the destructor; -1 in `saved` marks the work as done, so the
    // second call returns at once.
    void restore()
    {
        if (saved < 0)
            return;
        // Must come before dup2, while descriptor 1 is still the file: otherwise the buffered tail
        // would go to the original output and be missing from the result.
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
        saved = -1;
    }

    // Deleted with the object, after the destructor body has already pointed standard output back.
    juce::TemporaryFile file { ".txt" };
    int saved = -1;
};

// Sets an environment variable for the life of the object.
struct ScopedEnv
{
    // Only the pointer to the name is kept, for use in the destructor, so the name must outlive
    // the object; a string literal does.
    ScopedEnv (const char* n, const char* value) : name (n) { ::setenv (name, value, 1); }
    ~ScopedEnv() { ::unsetenv (name); }
    const char* name;
};

// Builds one line as the audit is expected to print it. Depth 1, bounds 5, 6, 40, 20, text "On"
// and tip "switch" give two spaces, the type name padded to 28 characters, then "   5,   6  40x20
// [On]  switch". The type name comes from typeid because its spelling depends on the compiler.
juce::String line (int depth, const std::type_info& type, juce::Rectangle<int> r, const juce::String& text,
                   const juce::String& tip)
{
    // snprintf cuts a longer line at 1023 bytes, losing the newline too, so expected texts have to
    // stay below that.
    char buffer[1024];
    std::snprintf (buffer, sizeof (buffer), "%s%-28s %4d,%4d  %dx%d  [%s]  %s\n",
                   juce::String::repeatedString ("  ", depth).toRawUTF8(), type.name(), r.getX(), r.getY(),
                   r.getWidth(), r.getHeight(), text.toRawUTF8(), tip.toRawUTF8());
    return buffer;
}

// Captures only while the audit runs, so the result holds nothing printed before or after it.
juce::String auditOf (juce::Component& c)
{
    StdoutCapture capture;
    family::auditTooltips (c, 0);
    return capture.finish();
}
} // namespace

TEST (HelpTooltips, tipsShowOnlyWhileHelpIsOnExceptTheHelpSwitch)
{
    // JUCE offers tips only while the process holds the focus: take it for a window of our
    // own. Focus events are handled only while the message loop runs, so nothing can take
    // it away again between the last pump and the checks below.
    OA_NEEDS_DISPLAY();
    oatest::ManualHelpClock clock;
    oatest::clearSharedFile();
    juce::Component parent;
    parent.setSize (200, 100);
    family::HelpTooltipWindow tips (&parent);
    EXPECT_EQ (parent.getChildComponent (0), &tips);
    EXPECT_FALSE (tips.isVisible());

    juce::Slider slider;
    slider.setTooltip ("slider help");
    HelpButton help;
    parent.addAndMakeVisible (slider);
    parent.addAndMakeVisible (help);

    // Creates the native window, without which getPeer() in the loop below would be null.
    parent.addToDesktop (0);
    parent.setVisible (true);
    // Focus arrives asynchronously, so each attempt asks again and then runs the message loop for
    // 20 ms: 50 attempts, about a second in all.
    for (int attempt = 0; attempt < 50 && ! juce::Process::isForegroundProcess(); ++attempt)
    {
        parent.getPeer()->grabFocus();
        oatest::pump (20);
    }
    // Without the focus JUCE returns no tip at all, and the check for an empty slider tip would
    // pass for the wrong reason.
    ASSERT_TRUE (juce::Process::isForegroundProcess()) << "could not take the X focus";

    oatest::setHelp (true);
    EXPECT_EQ (tips.getTipFor (slider), "slider help");
    EXPECT_EQ (tips.getTipFor (help), "Pop-up help: on or off");

    oatest::setHelp (false);
    EXPECT_EQ (tips.getTipFor (slider), "");
    EXPECT_EQ (tips.getTipFor (help), "Pop-up help: on or off");
    EXPECT_TRUE (juce::Process::isForegroundProcess()); // the answers above were JUCE's real ones
}

TEST (HelpTooltips, auditListsVisibleControlsAndSkipsHiddenTinyAndSliderParts)
{
    juce::Component root;
    root.setSize (300, 200);

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight); // its text box is skipped
    slider.setBounds (0, 0, 200, 30);
    slider.setTooltip ("level");
    juce::TextButton bare ("Go"); // no help text
    bare.setBounds (0, 40, 50, 20);
    juce::Component group; // not listed, its children are
    group.setBounds (0, 70, 200, 100);
    juce::ToggleButton nested ("On");
    nested.setBounds (5, 6, 40, 20);
    nested.setTooltip ("switch");
    juce::TextButton hidden ("Hidden");
    hidden.setBounds (0, 30, 50, 20);
    hidden.setTooltip ("hidden tip");
    juce::Component thin; // too narrow: skipped with its subtree
    thin.setBounds (100, 30, 3, 50);
    juce::TextButton insideThin ("Inner");
    insideThin.setBounds (0, 0, 3, 10);

    root.addAndMakeVisible (slider);
    root.addAndMakeVisible (bare);
    root.addAndMakeVisible (group);
    group.addAndMakeVisible (nested);
    // Added without being made visible, so its usable size and its tip must not bring it into the
    // listing.
    group.addChildComponent (hidden);
    group.addAndMakeVisible (thin);
    thin.addAndMakeVisible (insideThin);

    // The group has no line of its own but still counts as a level, so the nested button is at
    // depth 1. Bounds are relative to the parent: 5, 6 within the group, not 5, 76 within the
    // root.
    const auto expected = line (0, typeid (juce::Slider), slider.getBounds(), "", "level")
                          + line (0, typeid (juce::TextButton), bare.getBounds(), "Go", "NO HELP TEXT")
                          + line (1, typeid (juce::ToggleButton), nested.getBounds(), "On", "switch");
    EXPECT_EQ (auditOf (root), expected);
}

TEST (HelpTooltips, oaTipsPrintsThePanelAuditOnceAndNothingWithoutIt)
{
    oatest::clearSharedFile();
    TamselAudioProcessor processor;

    {
        // The inner block destroys this editor before the second one is built on the same
        // processor.
        StdoutCapture capture;
        TamselAudioProcessorEditor editor (processor);
        oatest::pump (400);
        EXPECT_EQ (capture.finish(), "");
    }

    // Set before the editor is built and kept until the test ends, so the variable is there both
    // during construction and while the message loop runs.
    ScopedEnv tips ("OA_TIPS", "");
    StdoutCapture capture;
    TamselAudioProcessorEditor editor (processor);
    oatest::pump (400);
    const auto printed = capture.finish();

    const juce::String sliderHelp =
        "How sensitive the click finder is. Low only takes out the clearest clicks; high finds more of them and "
        "removes them more completely, with a bigger risk of touching a hard \"t\" or \"k\". 0 is off. Turn on "
        "Listen to hear exactly what is being taken out.";
    const juce::String listenHelp =
        "Listen to what is being taken out: only the clicks should be heard. If you hear words or tone, lower the "
        "sensitivity.";

    // The whole output is compared, so a second audit within the 400 ms would fail as surely as a
    // missing line. The bounds are the panel's real layout at 700 pixels wide: the slider runs
    // from 56 to 644, leaving 56 on each side. A layout change has to be carried over here and to
    // the thorough panel's test.
    const auto expected =
        juce::String ("--- help text audit of ") + typeid (TamselAudioProcessorEditor).name() + " (700x304)\n"
        + line (0, typeid (juce::Slider), { 56, 152, 588, 32 }, "", sliderHelp)
        + line (0, typeid (juce::ToggleButton), { 62, 237, 284, 30 }, "Listen", listenHelp)
        + line (0, typeid (juce::ToggleButton), { 354, 237, 284, 30 }, "Reset count", "Start counting clicks from zero")
        + line (0, typeid (ThemeButton), { 648, 20, 28, 28 }, "theme", "Switch light / dark")
        + line (0, typeid (HelpButton), { 614, 20, 28, 28 }, "help", "Pop-up help: on or off");
    EXPECT_EQ (printed, expected);
}

// OA De-Click Thorough's panel carries its own texts: the audit lists them on the same
// controls, and they say what this plug-in does, not what OA De-Click does.
TEST (HelpTooltips, oaTipsListsTheThoroughPanelsOwnTexts)
{
    oatest::clearSharedFile();
    const auto processor = std::make_unique<ThoroughAudioProcessor>(); // megabytes of engine: not on the stack
    const auto deClick = std::make_unique<TamselAudioProcessor>();
    const auto& text = processor->product().panel;
    const auto& other = deClick->product().panel;

    const juce::String sliderHelp (text.sensitivityHelp);
    // The two products' texts must differ; otherwise the comparison with the printed audit could
    // not tell whose text the panel shows.
    EXPECT_NE (sliderHelp, juce::String (other.sensitivityHelp));
    EXPECT_TRUE (sliderHelp.contains ("rebuilt from the sound on both sides")) << sliderHelp;
    EXPECT_TRUE (sliderHelp.contains ("looks further ahead")) << sliderHelp;
    EXPECT_TRUE (sliderHelp.contains ("Listen")) << sliderHelp;
    EXPECT_NE (juce::String (text.resetHelp), juce::String (other.resetHelp));

    ScopedEnv tips ("OA_TIPS", "");
    StdoutCapture capture;
    // The same editor class serves both products, so only the processor passed in can make the
    // texts differ.
    TamselAudioProcessorEditor editor (*processor);
    oatest::pump (400);
    const auto printed = capture.finish();

    // Controls, order and bounds match the other panel's audit. The slider, Listen and Reset count
    // texts are taken from this product's panel, while the theme and help buttons keep the shared
    // wording.
    const auto expected =
        juce::String ("--- help text audit of ") + typeid (TamselAudioProcessorEditor).name() + " (700x304)\n"
        + line (0, typeid (juce::Slider), { 56, 152, 588, 32 }, "", sliderHelp)
        + line (0, typeid (juce::ToggleButton), { 62, 237, 284, 30 }, "Listen", text.listenHelp)
        + line (0, typeid (juce::ToggleButton), { 354, 237, 284, 30 }, "Reset count", text.resetHelp)
        + line (0, typeid (ThemeButton), { 648, 20, 28, 28 }, "theme", "Switch light / dark")
        + line (0, typeid (HelpButton), { 614, 20, 28, 28 }, "help", "Pop-up help: on or off");
    EXPECT_EQ (printed, expected);
}
