#!/usr/bin/python3
"""Scores click-repair commands of the form `CMD IN OUT` on the corpus that make_corpus.py built.

Definitions (per click of the truth table, and per file):
  click region       [start - 1 ms, end + 1 ms)
  click residual     10*log10(E(out - clean) / E(in - clean)) over the region, all channels
  cut >= 10 / 20 dB  share of clicks whose residual is at most -10 / -20 dB
  worsened           share of clicks whose residual is above +1 dB
  loud voiced        the clicks inside voiced speech whose peak lies within 17 dB of the file's
                     speech peak (the largest clean sample): the ones a listener hears first
  SNR outside        10*log10(E(clean) / E(out - clean)) over every sample of the files with
                     clicks that lies outside all click regions (energies summed over files)
  changed windows    share of the 10 ms windows of the click-free files whose error energy
                     E(out - clean) rises above -60 dB relative to the file's mean power
  bit-exact          click-free files whose output equals the input sample for sample
  speed              audio duration over the processor time (user + system, all threads) of
                     the commands: × real time on one core, whatever else loads the machine
"""
import argparse
import csv
import glob
import os
import resource
import shlex
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf

REGION_PAD_S = 1e-3
CUT_DB = (-10.0, -20.0)
WORSE_DB = 1.0
WINDOW_S = 10e-3
CHANGED_DB = -60.0
CONTEXTS = ("pause", "voiced", "onset")
LOUD_DB = -17.0


def read(path):
    data, fs = sf.read(path, dtype="float64", always_2d=True)
    return data, fs


def truth(path):
    with open(path, newline="") as f:
        return [row for row in csv.DictReader(f)]


class Score:
    def __init__(self):
        self.residuals = []          # (context, residual dB, loud)
        self.clean_energy = 0.0
        self.error_energy = 0.0
        self.windows = 0
        self.changed = 0
        self.exact = 0
        self.free_files = 0
        self.audio_s = 0.0
        self.cpu_s = 0.0
        self.failed = []

    def add_file(self, clean, noisy, out, fs, clicks):
        if out.shape != clean.shape:
            raise ValueError(f"output shape {out.shape} differs from input {clean.shape}")
        pad = int(round(REGION_PAD_S * fs))
        inside = np.zeros(len(clean), bool)
        speech_peak_db = 20 * np.log10(np.max(np.abs(clean)) + 1e-30)
        for click in clicks:
            a = max(0, int(click["start"]) - pad)
            z = min(len(clean), int(click["end"]) + pad)
            inside[a:z] = True
            before = np.sum((noisy[a:z] - clean[a:z]) ** 2)
            after = np.sum((out[a:z] - clean[a:z]) ** 2)
            loud = float(click["peak_dbfs"]) >= speech_peak_db + LOUD_DB
            self.residuals.append((click["context"], 10 * np.log10((after + 1e-30) / (before + 1e-30)), loud))
        if clicks:
            outside = ~inside
            self.clean_energy += np.sum(clean[outside] ** 2)
            self.error_energy += np.sum((out[outside] - clean[outside]) ** 2)
            return
        self.free_files += 1
        self.exact += int(np.array_equal(out, noisy))
        hop = int(round(WINDOW_S * fs))
        n = len(clean) // hop
        error = np.sum(((out - clean) ** 2)[: n * hop].reshape(n, hop, -1), axis=(1, 2)) / (hop * clean.shape[1])
        mean_power = np.mean(clean ** 2)
        self.windows += n
        self.changed += int(np.sum(error > mean_power * 10 ** (CHANGED_DB / 10)))

    def row(self, label):
        r = np.array([x for _, x, _ in self.residuals]) if self.residuals else np.zeros(0)

        def share(mask):
            return f"{100 * np.mean(mask):.1f} %" if len(mask) else "n/a"

        by_context = " / ".join(
            share(np.array([x for c, x, _ in self.residuals if c == ctx]) <= CUT_DB[0]) for ctx in CONTEXTS)
        loud_voiced = share(np.array([x for c, x, loud in self.residuals if c == "voiced" and loud]) <= CUT_DB[0])
        snr = 10 * np.log10(self.clean_energy / self.error_energy) if self.error_energy > 0 else float("inf")
        return [label, share(r <= CUT_DB[0]), by_context, loud_voiced, share(r <= CUT_DB[1]), share(r > WORSE_DB),
                f"{snr:.1f} dB", f"{100 * self.changed / self.windows:.1f} %" if self.windows else "n/a",
                f"{self.exact}/{self.free_files}",
                f"{self.audio_s / self.cpu_s:.0f}×" if self.cpu_s > 0 else "n/a"]


HEADER = ["command", "cut ≥10 dB", "≥10 dB in pause / voiced / onset", "≥10 dB loud voiced", "cut ≥20 dB", "made worse",
          "SNR outside clicks", "changed windows (click-free)", "bit-exact click-free", "speed"]


def run_command(command, names, corpus, scratch):
    score = Score()
    for name in names:
        noisy_path = os.path.join(corpus, name + ".in.wav")
        out_path = os.path.join(scratch, name + ".out.wav")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        done = subprocess.run(shlex.split(command) + [noisy_path, out_path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        score.cpu_s += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        clean, fs = read(os.path.join(corpus, name + ".clean.wav"))
        noisy, _ = read(noisy_path)
        score.audio_s += len(clean) / fs
        clicks = truth(os.path.join(corpus, name + ".clicks.csv"))
        if done.returncode != 0 or not os.path.exists(out_path):
            score.failed.append(name)
            print(f"{command}: {name} failed: {done.stderr.decode(errors='replace').strip()}", file=sys.stderr)
            continue
        out, _ = read(out_path)
        score.add_file(clean, noisy, out, fs, clicks)
        os.remove(out_path)
    return score


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus")
    parser.add_argument("commands", nargs="+", help="each one command line; IN and OUT are appended")
    parser.add_argument("--only", default="", help="score only files whose name contains this")
    args = parser.parse_args()
    names = sorted(os.path.basename(p)[: -len(".clicks.csv")]
                   for p in glob.glob(os.path.join(args.corpus, "*.clicks.csv")))
    names = [n for n in names if args.only in n]
    if not names:
        sys.exit(f"no corpus files in {args.corpus}")
    clicks = sum(len(truth(os.path.join(args.corpus, n + ".clicks.csv"))) for n in names)
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for command in args.commands:
            score = run_command(command, names, args.corpus, scratch)
            rows.append(score.row(command))
            if score.failed:
                rows[-1][0] += f" ({len(score.failed)} files failed)"
    print(f"{len(names)} files, {clicks} clicks\n")
    print("| " + " | ".join(HEADER) + " |")
    print("|" + "---|" * len(HEADER))
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
