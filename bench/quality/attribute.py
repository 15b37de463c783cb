#!/usr/bin/python3
"""Shows where a command's error outside the click regions comes from.

Runs `CMD IN OUT` on every corpus file with clicks and splits the error E(out - clean)
outside the click regions (as score.py defines them) among the stretches the command
changed: stretches of changed samples (closer than 2 ms joined into one) that touch a click
region spill over from a repair; the others are false detections. Lists the share of each,
the SNR each would leave on its own, and the false detections that cost the most, with the
level of the 20 ms around them and their crest factor (peak over that RMS): a high crest in
a quiet stretch suggests a click that the clean recording itself carries.

  bench/quality/attribute.py CORPUS "CMD" [--top N]
"""
import argparse
import glob
import os
import shlex
import subprocess
import tempfile

import numpy as np

from score import REGION_PAD_S, read, truth

JOIN_S = 2e-3
AROUND_S = 10e-3


def stretches(changed, gap):
    """[first, end) of every run of changed samples, runs closer than `gap` joined."""
    idx = np.flatnonzero(changed)
    if len(idx) == 0:
        return []
    breaks = np.flatnonzero(np.diff(idx) > gap)
    return list(zip(np.r_[idx[0], idx[breaks + 1]], np.r_[idx[breaks], idx[-1]] + 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus")
    parser.add_argument("command")
    parser.add_argument("--top", type=int, default=20)
    args = parser.parse_args()
    clean_energy = 0.0
    spill = 0.0
    false = []   # (error energy, file, seconds, length ms, level dBFS, crest)
    with tempfile.TemporaryDirectory() as scratch:
        for path in sorted(glob.glob(os.path.join(args.corpus, "*.clicks.csv"))):
            name = os.path.basename(path)[: -len(".clicks.csv")]
            clicks = truth(path)
            if not clicks:
                continue
            noisy_path = os.path.join(args.corpus, name + ".in.wav")
            out_path = os.path.join(scratch, name + ".wav")
            subprocess.run(shlex.split(args.command) + [noisy_path, out_path], check=True,
                           stdout=subprocess.DEVNULL)
            noisy, fs = read(noisy_path)
            out, _ = read(out_path)
            clean, _ = read(os.path.join(args.corpus, name + ".clean.wav"))
            pad = int(round(REGION_PAD_S * fs))
            inside = np.zeros(len(clean), bool)
            for click in clicks:
                inside[max(0, int(click["start"]) - pad): int(click["end"]) + pad] = True
            clean_energy += np.sum(clean[~inside] ** 2)
            error = np.sum((out - clean) ** 2, axis=1)
            error[inside] = 0.0
            around = int(round(AROUND_S * fs))
            for a, z in stretches(np.any(out != noisy, axis=1), int(round(JOIN_S * fs))):
                e = np.sum(error[a:z])
                if inside[a:z].any():
                    spill += e
                    continue
                rms = np.sqrt(np.mean(noisy[max(0, a - around): z + around] ** 2)) + 1e-12
                false.append((e, name, a / fs, (z - a) / fs * 1e3, 20 * np.log10(rms),
                              np.max(np.abs(noisy[a:z])) / rms))
    wrong = sum(f[0] for f in false)

    def snr(e):
        return f"{10 * np.log10(clean_energy / e):.1f} dB" if e > 0 else "inf"

    print(f"SNR outside clicks {snr(spill + wrong)}: spill-over from repairs {snr(spill)} on its own, "
          f"false detections ({len(false)}) {snr(wrong)} on its own")
    for low, high in ((0, 2), (2, 4), (4, 8), (8, np.inf)):
        part = [f[0] for f in false if low <= f[5] < high]
        print(f"  crest {low}..{high}: {len(part)} false detections, {100 * sum(part) / max(wrong, 1e-30):.1f} % of their error")
    false.sort(reverse=True)
    for e, name, t, length, level, crest in false[: args.top]:
        print(f"  {name:20s} {t:8.3f} s {length:5.2f} ms  level {level:6.1f} dBFS  crest {crest:5.1f}  "
              f"{100 * e / wrong:5.1f} %")


if __name__ == "__main__":
    main()
