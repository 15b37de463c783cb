#pragma once

namespace tamsel::thorough
{

// Every tuning value of the thorough repair, in seconds, hertz or plain ratios, in one
// block. Timing (Timing.h) turns the durations into samples at a rate.

// Detection models: an autoregressive model of order fs / 2000 (24 at 48 kHz, at least
// 12) fitted every 20 ms on a Hann window over the 40 ms around the frame.
inline constexpr double modelFrameSeconds = 0.02;
inline constexpr double orderPerHz = 1.0 / 2000.0;
inline constexpr int lowestOrder = 12;
// White-noise correction of the autocorrelation (-40 dB): keeps the models stable on
// nearly noiseless or band-limited material.
inline constexpr double whiteNoiseCorrection = 1e-4;

// Robust scale: the median error magnitude over three 4 ms blocks, centred on the block
// being judged. A click of up to 4 ms fills less than half of that window.
inline constexpr double scaleBlockSeconds = 0.004;
inline constexpr int scaleBlocksEachSide = 1;
inline constexpr float lowestScale = 1e-9f;

// Runs of suspect samples: samples whose score (error over scale, the smaller of forward
// and backward) exceeds the grow threshold and lie closer than 0.5 ms form one run, which
// is a click when one of its samples exceeds the seed threshold (12 - 8 s: 8 at the
// default 50 %). The run is taken 0.1 ms wider on each side. Runs closer than 0.5 ms
// after that are repaired as one while they fit a rebuild.
inline constexpr double bridgeSeconds = 0.0005;
inline constexpr double padSeconds = 0.0001;
inline constexpr double mergeSeconds = 0.0005;
inline constexpr float seedAtNoSensitivity = 12.0f, seedSensitivityRange = 8.0f;
inline constexpr float growThresholdValue = 6.0f;

// A span is first rebuilt at its suspect samples alone, each with a margin of 0.02 ms (a
// sample at 48 kHz), the clean samples around and between them held as they are (see
// Rebuild): the sharp samples of an impulse, the ticks of a crackle. The samples held are
// damaged, and the span is rebuilt whole, where the model of the audio before the click
// predicts a stretch of them (or the audio right after the span) with 16 times its error
// power before the click or more.
inline constexpr double suspectMarginSeconds = 0.00002;
inline constexpr double heldError = 16.0;

// Voiced speech: a run is a glottal pulse, not a click, when the score one pitch period
// (2.5 to 12.5 ms) before and after it reaches 0.3 of its own peak on both sides, and its
// waveform (with 1 ms either side) repeats, correlated at least 0.75, one period before or
// after, and so does the 1 ms either side alone, correlated at least 0.5; and the run's own
// samples differ from those a period away, per sample, by at most 16 times the energy that
// the 1 ms either side does (a click breaks the likeness of one period to the next).
inline constexpr double shortestPeriodSeconds = 0.0025, longestPeriodSeconds = 0.0125;
inline constexpr float repeatedSpike = 0.3f;
inline constexpr double periodicContextSeconds = 0.001;
inline constexpr double periodicCorrelation = 0.75;
inline constexpr double periodicContextCorrelation = 0.5;
inline constexpr double periodicBreak = 16.0;
// A run that scores well above the seed threshold (1.5 times it or more) is a glottal pulse
// only where pulses of at least 0.3 of its score sit one period of that repetition before
// and after it, within 0.25 ms: the voice's pulses keep their place in the period from one
// period to the next, while a click falls anywhere in it (the voice around it repeats all
// the same), and a click that repeats another (a pair) has no partner on its other side.
inline constexpr float strongSpike = 1.5f;
inline constexpr double pulseJitterSeconds = 0.00025;

// Levels around a click: RMS over 2 ms before it (clear of its first 0.5 ms) and over
// 2 ms from 4 ms after it. A ringing click grows while the RMS over the next 0.25 ms stays
// above twice the louder of the two.
inline constexpr double levelWindowSeconds = 0.002;
inline constexpr double ringWindowSeconds = 0.00025;
inline constexpr double ringFactor = 2.0;
// A rebuilt click rings on while the samples after it are predicted with four times the
// usual error power (see Rebuild).
inline constexpr double ringingError = 4.0;

// A click longer than 0.5 ms across a change of level (3 × or more between the two sides)
// is rebuilt whole only when its power is at least twice that of the louder side; across a
// steep one (10 × or more: a word out of a pause), four times, for the first milliseconds of
// a sound that starts at once swing wider than the rest of it. A click that dominates its
// stretch so may leave the rebuilt stretch with more energy than the damaged one (it
// cancelled part of the audio under it).
inline constexpr double transition = 3.0;
inline constexpr double dominance = 2.0;
inline constexpr double steepTransition = 10.0;
inline constexpr double steepDominance = 4.0;
inline constexpr double shortestRiskySeconds = 0.0005;

// A click found only by the onset of its ringing is repaired only where its peak reaches
// five times the louder of the levels around it and the level after it is less than three
// times (`transition`) the level before.
inline constexpr double ringingOnsetCrest = 5.0;

// Rebuilt across the full band: clicks up to 4 ms. Band-limited: up to 12 ms. Longer
// runs are not clicks and stay as they are.
inline constexpr double longestInterpolatedSeconds = 0.004;
inline constexpr double longestRepairedSeconds = 0.012;

// Under a click that is weak against the audio, the damaged samples still tell about that
// audio: a rebuild that is kept is made once more, drawn to the damaged samples, each with
// the weight that the model's error power over the click's power there gives (the most
// likely audio under a click of that power; as towards the periods either side, never more
// than a million times as strongly as towards the model, see lowestPriorMismatch). The
// click's power at a sample is the mean square of what the first rebuild takes away at the
// samples it solved for within 0.1 ms of it. Where the click is strong the weight is slight
// and the rebuild stays as it was; where it is weak, the rebuild keeps the damaged samples
// in the part of the spectrum where the audio outweighs it. The audio under a click strays
// from the model more than its error power before the click says (the voice moves on, and
// the model is itself an estimate): the damaged samples count four times as much as that
// power alone gives (three times cuts fewer loud clicks in voiced speech, eight times fewer
// clicks by 20 dB).
inline constexpr double clickEnvelopeSeconds = 0.0001;
inline constexpr double damagedTrust = 4.0;

// Interpolation models are fitted on 8 ms either side of the click (at least four times
// the model order).
inline constexpr double contextSeconds = 0.008;
inline constexpr int contextPerOrder = 4;

// In voiced speech the rebuild's model also predicts each sample from the one a pitch
// period (2.5 to 12.5 ms) earlier: the period at which the short-term prediction error on
// both sides of the click correlates best with itself, when that correlation reaches 0.3
// (well above what noise reaches over these windows).
inline constexpr double voicedCorrelation = 0.3;
// Where the errors show no period, the audio itself may: the period at which it correlates
// best with itself, when that reaches 0.75, serves the prior below alone.
inline constexpr double repeatingWaveform = 0.75;
// The rebuild is also drawn towards the mean of the audio one period before and one after
// (see Rebuild), with half the weight that the mean's match to the audio suggests (each
// side's period is the one that matches best, which flatters the match), and never more
// than a million times as strongly as towards the model. The expected error of a rebuild
// counts that weight at an eighth (see Rebuild).
inline constexpr double priorShare = 0.5;
inline constexpr double lowestPriorMismatch = 1e-6;
inline constexpr double trustedPriorShare = 1.0 / 8.0;
// Each side's period is sought within 5 % of the pitch's (the pitch moves).
inline constexpr double periodSpread = 0.05;
// A click that starts within 5 ms after the one whose pitch was last sought on its channel
// shares that pitch.
inline constexpr double pitchHeldSeconds = 0.005;

// A rebuild is kept only when the energy it removes is at least eight times the error
// energy it is expected to make (see Rebuild). One that removes four times as much (32
// times its expected error) takes away a click, whatever it does to the stretch's energy:
// a click often cancels part of the audio under it, so that the rebuilt stretch holds more
// energy than the damaged one.
inline constexpr double clickSignificance = 8.0;
inline constexpr double clearOfError = 4.0 * clickSignificance;

// What a rebuild takes away is the click: a mouth click or crackle carries its energy high
// in the spectrum, while a burst, a clipped plateau or a voicing onset that the detection
// mistakes for one leaves a slow waveform. A rebuild is kept only when the mean-square
// frequency of the removed waveform reaches 2 kHz, measured by its first difference: for a
// sine of frequency f, E(diff) / E = 4 sin^2(pi f / fs).
inline constexpr double lowestRemovedHz = 2000.0;

// A click's ringing tail (see RingingTail): a damped sinusoid fitted from the click's first
// suspect sample, at frequencies within 24 % (in steps of 2 %) of the one the first
// difference over the span suggests and at time constants from 0.13 to 2.1 ms, followed
// until it has decayed by 60 dB, for 8 ms at most. It is taken out when it explains at least
// half of the click's prediction error energy and takes at least half of the tail's, and
// what it takes from the tail is at least 16 times the usual error power: twice what a
// rebuild must take (clickSignificance), for its two fitted amplitudes. A click that the
// sinusoid explains to 97 % is that sinusoid: it is taken out whole, and the audio under it
// stays as it was instead of being rebuilt.
inline constexpr double longestTailSeconds = 0.008;
inline constexpr double tailFrequencySpread = 0.24, tailFrequencyStep = 0.02;
inline constexpr double tailTimeConstants[] = { 0.13e-3, 0.2e-3, 0.29e-3, 0.41e-3, 0.59e-3, 0.82e-3, 1.4e-3, 2.1e-3 };
inline constexpr double tailDepth = 1e-3;
inline constexpr double tailExplained = 0.5;
inline constexpr double tailTaken = 0.5;
inline constexpr double tailSignificance = 2.0 * clickSignificance;
inline constexpr double tailWholeClick = 0.97;

// The band-limited repair takes the band-limited engine's changes within 2 ms of the click,
// running it from 64 ms before the click (its detectors judge nothing in the first 22 ms,
// and then look 20 frames back).
inline constexpr double fallbackReachSeconds = 0.002;
inline constexpr double fallbackWarmUpSeconds = 0.064;

// Work budget, per channel, in multiply-adds (see WorkBudget): what one stretch of audio
// may spend on vetting and rebuilding clicks, at 48 kHz and below. It refills at the rate a
// second of audio earns and holds at most what a burst may spend at once; a click that
// would overdraw it goes to the band-limited repair, which costs nothing extra. The work of
// one click grows with the square of the rate (its context and its pitch search both
// lengthen), and so do both figures above 48 kHz.
inline constexpr double workPerSecond = 60.0e6;
inline constexpr double workBurst = 2.0e6;
// Running the band-limited engine afresh: clearing it, and each sample it takes.
inline constexpr double fallbackWorkToStart = 1.0e5;
inline constexpr double fallbackWorkPerSample = 50.0;
inline constexpr double workBaseRate = 48000.0;

// The input is taken in pieces of at most this many samples at a time.
inline constexpr int longestPiece = 1024;

} // namespace tamsel::thorough
