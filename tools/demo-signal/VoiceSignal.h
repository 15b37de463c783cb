#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace oademo
{
// A voice-like test recording made entirely by this project: phrases of syllables with a
// gliding pitch and moving vowel formants, soft "s" sounds, pauses, and a faint breath
// noise floor. Nothing in it is click-like.
juce::AudioBuffer<float> makeVoice (double sampleRate, double seconds, int numChannels, juce::int64 seed);

// Adds a mouth click at sample `start` to every channel: a damped burst of about 2 ms
// centred at `centreHz`, with peak `amplitude`.
void addClick (juce::AudioBuffer<float>&, double sampleRate, juce::int64 start, float amplitude, double centreHz);

// The demo recording: the voice with a click roughly every 0.7 s, in speech and in
// pauses alike. Returns the clicks' start samples.
std::vector<juce::int64> addDemoClicks (juce::AudioBuffer<float>&, double sampleRate, juce::int64 seed);

} // namespace oademo
