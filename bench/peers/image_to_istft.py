#!/usr/bin/env python3
"""Peer for timing: a spectrogram picture back to sound with numpy/scipy: grey values as
levels over a 60 dB range, random phases, inverse STFT with half-overlapping Hann frames,
normalised to 16 bits."""
import sys

import numpy as np
from PIL import Image
from scipy import signal
from scipy.io import wavfile


def main(src, dst, block, rate=44100):
    grey = np.asarray(Image.open(src).convert("L"), dtype=np.float64)[::-1] / 256.0
    magnitude = 10 ** ((grey * 60 - 60) / 10)
    spectrum = np.zeros((block + 1, grey.shape[1]), dtype=np.complex128)
    phases = np.random.default_rng(1).uniform(0, 2 * np.pi, size=(block, grey.shape[1]))
    spectrum[:block] = magnitude * np.exp(1j * phases)
    _, x = signal.istft(spectrum, fs=rate, window="hann", nperseg=2 * block, noverlap=block,
                        boundary=False)
    x = (x / np.max(np.abs(x)) * 32767).astype(np.int16)
    wavfile.write(dst, rate, x)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1024)
