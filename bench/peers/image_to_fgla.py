#!/usr/bin/env python3
"""Peer for quality and timing: a spectrogram picture back to sound by fast Griffin-Lim.

  image_to_fgla.py IN.bmp OUT.wav [--block N] [--range DB] [--iterations K] [--alpha A]
                   [--init zero|random] [--seed S] [--rate HZ]

The picture is decoded as the analysis made it: column x is the frame of 2N samples starting at
sample xN (periodic Hann window), row y is bin N - 1 - y; a grey v stands for the level
(v + 1/2 - 255) * range / 255 dB below the loudest (255 for the loudest itself) and black for
silence, and a level is the amplitude 10^(dB / 20). The phases come from fast Griffin-Lim
(Perraudin, Balazs and Sondergaard, "A fast Griffin-Lim algorithm", WASPAA 2013):

  t_n = P1(P2(c_{n-1})),  c_n = t_n + alpha (t_n - t_{n-1})

P2 the projection onto consistent spectra (least-squares inverse STFT, then STFT), P1 the one
onto the picture's magnitudes. With --init random the start phases are uniform, drawn from a
generator seeded with --seed (1 unless given), so that a mean over several starts can be taken. The sound is N x width samples long, normalised to a peak of
32767.
"""
import argparse

import numpy as np
from PIL import Image
from scipy.io import wavfile


def magnitudes(path, block, range_db):
    grey = np.asarray(Image.open(path).convert("L"), dtype=np.float64)[::-1]
    rows = min(grey.shape[0], block)
    v = np.zeros((block + 1, grey.shape[1]))
    v[:rows] = grey[:rows]
    level = (np.minimum(v + 0.5, 255.0) - 255.0) * range_db / 255.0
    return np.where(v > 0, 10.0 ** (level / 20.0), 0.0)


class Stft:
    def __init__(self, block, frames):
        self.N, self.W = block, frames
        n = np.arange(2 * block)
        self.window = 0.5 - 0.5 * np.cos(np.pi * n / block)
        self.index = np.arange(frames)[:, None] * block + n[None, :]
        norm = np.zeros((frames + 1) * block)
        np.add.at(norm, self.index, self.window ** 2)
        # Inside, the squared windows of two frames add up to 1/2 .. 1; in the outer half frames
        # only one frame's edge covers a sample, and dividing by its tiny square would blow the
        # edge samples up: there the division stops at 1/2.
        self.inverse_norm = 1.0 / np.maximum(norm, 0.5)

    def forward(self, x):
        return np.fft.rfft(x[self.index] * self.window, axis=1).T

    def inverse(self, spectrum):
        frames = np.fft.irfft(spectrum.T, n=2 * self.N, axis=1) * self.window
        x = np.zeros((self.W + 1) * self.N)
        # frames of 2N, N apart: the first halves and the second halves each tile the signal
        x[: self.W * self.N] += frames[:, : self.N].reshape(-1)
        x[self.N :] += frames[:, self.N :].reshape(-1)
        return x * self.inverse_norm


def fgla(target, stft, iterations, alpha, init, seed=1):
    if init == "random":
        phase = np.random.default_rng(seed).uniform(0, 2 * np.pi, target.shape)
        c = target * np.exp(1j * phase)
    else:
        c = target.astype(np.complex128)
    t_prev = c
    for _ in range(iterations):
        s = stft.forward(stft.inverse(c))
        t = target * np.exp(1j * np.angle(s))
        c = t + alpha * (t - t_prev)
        t_prev = t
    return stft.inverse(target * np.exp(1j * np.angle(c)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("src")
    p.add_argument("dst")
    p.add_argument("--block", type=int, default=1024)
    p.add_argument("--range", type=float, default=60.0)
    p.add_argument("--iterations", type=int, default=100)
    p.add_argument("--alpha", type=float, default=0.99)
    p.add_argument("--init", choices=["zero", "random"], default="zero")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--rate", type=int, default=44100)
    a = p.parse_args()
    target = magnitudes(a.src, a.block, a.range)
    stft = Stft(a.block, target.shape[1])
    x = fgla(target, stft, a.iterations, a.alpha, a.init, a.seed)[: a.block * target.shape[1]]
    peak = np.max(np.abs(x))
    out = (x / peak * 32767.0) if peak > 0 else x
    wavfile.write(a.dst, a.rate, out.astype(np.int16))


if __name__ == "__main__":
    main()
