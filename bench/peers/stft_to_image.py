#!/usr/bin/env python3
"""Peer for timing: a WAV file to an 8-bit spectrogram picture with numpy/scipy, the way a
script would do it: Hann STFT with half-overlapping frames, power in dB over a 60 dB range,
bin 0 at the bottom, saved as BMP."""
import sys

import numpy as np
from PIL import Image
from scipy import signal
from scipy.io import wavfile


def main(src, dst, block):
    rate, x = wavfile.read(src)
    x = x.astype(np.float64)
    if x.ndim > 1:
        x = x[:, 0]
    frame = 2 * block
    _, _, z = signal.stft(x, fs=rate, window="hann", nperseg=frame, noverlap=block,
                          boundary=None, padded=False)
    db = 10 * np.log10(np.maximum(np.abs(z[:block]) ** 2, 1e-30))
    grey = np.clip((db - db.max() + 60) * 255 / 60, 0, 255).astype(np.uint8)
    Image.fromarray(grey[::-1]).save(dst, format="BMP")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1024)
