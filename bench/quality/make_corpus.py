#!/usr/bin/python3
"""Builds the click-repair quality corpus from voice recordings installed by Debian packages.

For every source recording it writes, into the corpus folder:
  NAME.clean.wav   the recording with a pink-noise floor (32-bit float WAV)
  NAME.in.wav      the same with clicks added (identical to the clean twin outside them)
  NAME.clicks.csv  the truth table: one line per click (start, end, kind, context, level)
Click-free files have an empty truth table and an input identical to the clean twin.

Everything is drawn from one seeded generator over sorted file lists, so the same installed
packages always give the same corpus, sample for sample.
"""
import argparse
import csv
import glob
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf

SEED = 13

# Sources: (name, glob or None, number of files, clips per file). Each file is a few
# recordings of one source joined with pauses.
ALSA = "/usr/share/sounds/alsa/*.wav"                       # English, 48 kHz mono, wide-band
KLETTRES = "/usr/share/klettres/{lang}/*/*.ogg"             # letters and syllables, 44.1 kHz mono
FILLETS = "/usr/share/games/fillets-ng/sound/*/{lang}/*.ogg"  # dialogue, 22.05 kHz (nl: stereo)
KLETTRES_LANGS = ["ar", "cs", "da", "de", "en", "en_GB", "es", "fr", "he", "hu", "it", "lt",
                  "ml", "nb", "nds", "nl", "pt_BR", "ru", "tn", "uk"]
ESPEAK_TEXTS = [
    ("en-us", "Take the kettle to the kitchen, then check the clock twice before you talk."),
    ("en", "A quick test of crisp consonants: tap, kick, pat, cat, and a long quiet vowel."),
    ("de", "Kleine Kinder trinken kalten Tee, aber Peter packt die Koffer ganz schnell."),
    ("fr", "Le petit chat tape sur la table, puis il quitte la cuisine tout doucement."),
    ("es", "Tengo que tocar la puerta antes de cantar una canción tranquila y clara."),
    ("cs", "Kočka tiše sedí u okna a pozoruje ptáky, kteří klepou na parapet."),
    ("it", "Per favore, prendi quella tazza di caffè e portala in cucina subito."),
    ("nl", "De kat krabt aan de deur terwijl de ketel op het vuur staat te koken."),
]

PAUSE_RANGE_S = (0.25, 0.7)        # silence between joined clips
NOISE_FLOOR_DB = (-62.0, -50.0)    # pink floor RMS relative to the speech RMS
PEAK_DBFS = -3.0                   # speech peak after scaling
PAUSE_CLICK_DB = (-30.0, -6.0)     # click peak in a pause, relative to the speech RMS
SPEECH_CLICK_DB = (-12.0, 24.0)    # click peak in speech, relative to the local RMS


def load(path):
    data, fs = sf.read(path, dtype="float64", always_2d=True)
    return data, fs


def espeak(voice, text, variant, speed):
    with tempfile.NamedTemporaryFile(suffix=".wav") as tmp:
        subprocess.run(["espeak-ng", "-v", f"{voice}+{variant}", "-s", str(speed), "-w", tmp.name, text],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return load(tmp.name)


def join(clips, fs, channels, rng):
    pieces = []
    for clip in clips:
        if clip.shape[1] != channels:
            clip = np.repeat(clip[:, :1], channels, axis=1)
        pieces.append(np.zeros((int(rng.uniform(*PAUSE_RANGE_S) * fs), channels)))
        pieces.append(clip)
    pieces.append(np.zeros((int(PAUSE_RANGE_S[1] * fs), channels)))
    return np.concatenate(pieces)


def pink(n, channels, rng):
    """Pink noise of unit RMS: white noise shaped by 1/sqrt(f) in the frequency domain."""
    spectrum = np.fft.rfft(rng.standard_normal((n, channels)), axis=0)
    f = np.arange(spectrum.shape[0], dtype=float)
    f[0] = 1.0
    noise = np.fft.irfft(spectrum / np.sqrt(f)[:, None], n, axis=0)
    return noise / np.sqrt(np.mean(noise ** 2))


def frame_stats(mono, fs):
    """5 ms frames: level in dB and zero-crossing rate in Hz."""
    hop = int(0.005 * fs)
    n = len(mono) // hop
    frames = mono[: n * hop].reshape(n, hop)
    db = 10 * np.log10(np.mean(frames ** 2, axis=1) + 1e-20)
    zc = np.mean(np.abs(np.diff(np.sign(frames), axis=1)) > 0, axis=1) * fs
    return hop, db, zc


# --- clicks: each returns a (length, channels) array with its peak at 1.0 ---------------

def impulse(fs, channels, rng):
    n = int(rng.integers(1, 4))
    shape = rng.uniform(0.4, 1.0, n) * rng.choice([-1.0, 1.0], n)
    shape[0] = np.sign(shape[0])
    return np.repeat(shape[:, None], channels, axis=1)


def damped_sine(fs, channels, rng):
    f = rng.uniform(1500.0, min(7000.0, 0.4 * fs))
    tau = rng.uniform(0.15e-3, 0.8e-3)
    n = int(np.ceil(tau * np.log(1000.0) * fs)) + 1      # until it decays by 60 dB
    t = np.arange(n) / fs
    wave = np.exp(-t / tau) * np.sin(2 * np.pi * f * t + rng.uniform(0, np.pi))
    return np.repeat(wave[:, None], channels, axis=1)


def noise_burst(fs, channels, rng):
    n = max(4, int(rng.uniform(0.3e-3, 2.5e-3) * fs))
    wave = rng.standard_normal(n) * np.hanning(n + 2)[1:-1]
    if rng.random() < 0.5:   # a brighter burst: first difference tilts it upward
        wave = np.diff(np.concatenate([[0.0], wave]))
    return np.repeat(wave[:, None], channels, axis=1)


def crackle(fs, channels, rng):
    n = int(rng.uniform(4e-3, 12e-3) * fs)
    wave = np.zeros(n)
    count = int(rng.integers(3, 9))
    for p in rng.choice(np.arange(1, n - 1), count, replace=False):
        wave[p] = rng.uniform(0.3, 1.0) * rng.choice([-1.0, 1.0])
    return np.repeat(wave[:, None], channels, axis=1)


def pair(fs, channels, rng):
    a = (impulse if rng.random() < 0.5 else damped_sine)(fs, channels, rng)
    b = (impulse if rng.random() < 0.5 else damped_sine)(fs, channels, rng)
    gap = int(rng.uniform(2e-3, 8e-3) * fs)
    wave = np.zeros((max(len(a), gap + len(b)), channels))
    wave[: len(a)] += a
    wave[gap: gap + len(b)] += b * rng.uniform(0.5, 1.0)
    return wave


KINDS = {"impulse": impulse, "damped_sine": damped_sine, "noise_burst": noise_burst,
         "crackle": crackle, "pair": pair}


def normalised(wave):
    return wave / np.max(np.abs(wave))


def place_clicks(clean, fs, rng, count):
    """Click positions by context: pauses, voiced speech and consonant onsets."""
    mono = clean.mean(axis=1)
    hop, db, zc = frame_stats(mono, fs)
    loud = db > np.max(db) - 30
    speech_db = 10 * np.log10(np.mean(10 ** (db[loud] / 10)))   # RMS of the speech frames
    near_speech = np.convolve(loud.astype(float), np.ones(9), mode="same") > 0   # within 20 ms
    pauses = np.flatnonzero(~near_speech)
    voiced = np.flatnonzero((db > np.max(db) - 20) & (zc < 1500.0))
    onsets = np.flatnonzero((db[4:] > db[:-4] + 15) & loud[4:] & (zc[4:] > 1200.0)) + 4
    if len(onsets) == 0:
        onsets = np.flatnonzero((db[4:] > db[:-4] + 15) & loud[4:]) + 4
    contexts = {"pause": pauses, "voiced": voiced, "onset": onsets}
    edge = int(0.05 * fs)
    taken = np.zeros(len(mono), bool)
    clicks = []
    for k in range(count):
        context = ["pause", "voiced", "onset"][k % 3]
        frames = contexts[context]
        if len(frames) == 0:
            continue
        for _ in range(50):
            frame = int(rng.choice(frames))
            offset = int(rng.uniform(0, 4e-3 * fs)) if context == "onset" else int(rng.integers(0, hop))
            start = frame * hop + offset
            kind = list(KINDS)[int(rng.integers(0, len(KINDS)))]
            wave = normalised(KINDS[kind](fs, clean.shape[1], rng))
            end = start + len(wave)
            guard = int(0.03 * fs)   # keep clicks at least 30 ms apart
            if start < edge or end > len(mono) - edge or taken[max(0, start - guard): end + guard].any():
                continue
            # Peak level: in pauses relative to the speech RMS, elsewhere to the RMS of
            # the 20 ms around the click.
            if context == "pause":
                level = speech_db + rng.uniform(*PAUSE_CLICK_DB)
            else:
                local = mono[max(0, start - int(0.01 * fs)): start + int(0.01 * fs)]
                level = 10 * np.log10(np.mean(local ** 2) + 1e-20) + rng.uniform(*SPEECH_CLICK_DB)
            peak = 10 ** (level / 20)
            if clean.shape[1] == 2 and rng.random() < 0.3:   # some clicks in one channel only
                wave[:, int(rng.integers(0, 2))] = 0.0
            clicks.append((start, end, kind, context, 20 * np.log10(peak), wave * peak))
            taken[start:end] = True
            break
    return sorted(clicks, key=lambda c: c[0])


def write_file(folder, name, clean, fs, rng, count):
    clicked = clean.copy()
    clicks = place_clicks(clean, fs, rng, count) if count else []
    for start, end, _, _, _, wave in clicks:
        clicked[start:end] += wave
    sf.write(os.path.join(folder, name + ".clean.wav"), clean.astype(np.float32), fs, subtype="FLOAT")
    sf.write(os.path.join(folder, name + ".in.wav"), clicked.astype(np.float32), fs, subtype="FLOAT")
    with open(os.path.join(folder, name + ".clicks.csv"), "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["start", "end", "kind", "context", "peak_dbfs"])
        for start, end, kind, context, level, _ in clicks:
            writer.writerow([start, end, kind, context, f"{level:.1f}"])
    return len(clicks)


def finish(speech, fs, rng):
    """Scales speech to its peak level and adds the pink floor."""
    speech = speech / np.max(np.abs(speech)) * 10 ** (PEAK_DBFS / 20)
    mono = speech.mean(axis=1)
    hop, db, _ = frame_stats(mono, fs)
    active = np.repeat(db > np.max(db) - 30, hop)
    active = np.concatenate([active, np.zeros(len(mono) - len(active), bool)])
    speech_rms = np.sqrt(np.mean(mono[active] ** 2))
    floor = speech_rms * 10 ** (rng.uniform(*NOISE_FLOOR_DB) / 20)
    return speech + floor * pink(len(speech), speech.shape[1], rng)


def pick_clips(files, count, rng):
    """A random choice of recordings, those at the first one's sample rate."""
    loaded = [load(files[i]) for i in rng.permutation(len(files))[:count]]
    fs = loaded[0][1]
    return [c for c, r in loaded if r == fs], fs


def sources(rng, scale):
    """(name, speech, fs) for every file of the corpus, in a fixed order."""
    alsa = sorted(glob.glob(ALSA))
    alsa = [p for p in alsa if "Noise" not in p]
    if alsa:
        for k in range(2):
            picks = rng.permutation(len(alsa))[:5]
            clips = [load(alsa[i])[0] for i in picks]
            fs = load(alsa[0])[1]
            yield f"alsa-{k}", join(clips, fs, 1, rng), fs
    for lang in KLETTRES_LANGS[: max(4, int(len(KLETTRES_LANGS) * scale))]:
        files = sorted(glob.glob(KLETTRES.format(lang=lang)))
        if not files:
            continue
        clips, fs = pick_clips(files, 12, rng)
        yield f"klettres-{lang}", join(clips, fs, 1, rng), fs
    for lang, channels in (("cs", 1), ("nl", 2)):
        files = sorted(glob.glob(FILLETS.format(lang=lang)))
        for k in range(max(1, int(4 * scale))):
            if not files:
                break
            clips, fs = pick_clips(files, 5, rng)
            yield f"fillets-{lang}-{k}", join(clips, fs, channels, rng), fs
    for k, (voice, text) in enumerate(ESPEAK_TEXTS[: max(3, int(len(ESPEAK_TEXTS) * scale))]):
        variant = ["m1", "f2", "m3", "f4", "m5", "f1", "m2", "f3"][k]
        clip, fs = espeak(voice, text, variant, int(rng.integers(140, 180)))
        speech = join([clip], fs, 1, rng)
        if k % 2 == 1:   # a band-limited voice at 48 kHz, in stereo
            from scipy.signal import resample_poly
            speech = np.repeat(resample_poly(speech[:, 0], 320, 147)[:, None], 2, axis=1)
            fs = 48000
        yield f"espeak-{voice}", speech, fs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--scale", type=float, default=1.0, help="share of the sources to use (0..1)")
    parser.add_argument("--clicks-per-second", type=float, default=3.0)
    parser.add_argument("--seed", type=int, default=SEED,
                        help="another seed draws other recordings, clicks and places: material the "
                             "methods were not tuned on")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    total = 0
    for k, (name, speech, fs) in enumerate(sources(rng, args.scale)):
        clean = finish(speech, fs, rng)
        count = 0 if k % 4 == 3 else int(args.clicks_per_second * len(clean) / fs)
        total += write_file(args.folder, name, clean, fs, rng, count)
        print(f"{name}: {len(clean) / fs:.1f} s, {fs} Hz, {clean.shape[1]} ch, "
              f"{'click-free' if count == 0 else 'clicks'}", file=sys.stderr)
    print(f"{total} clicks", file=sys.stderr)


if __name__ == "__main__":
    main()
