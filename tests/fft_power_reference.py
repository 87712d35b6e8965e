#!/usr/bin/python3
"""Reference peak-hold spectrum for the spectrum tests, computed with numpy.

Usage: fft_power_reference.py WAV N WINDOW OUT

WAV holds 32-bit float samples. The reference follows the documented analysis: blocks of N
frames mixed to mono with 1/sqrt(K) per channel, windowed, transformed, and the power of bin
i taken from its closed form 0.5 |X[i]|^2 (1 + sin(i pi / N)) (2 |X[0]|^2 for bin 0), all in
float32; the transform itself is numpy's. OUT receives the N/2 levels in dB as float32.
"""
import struct
import sys

import numpy as np

f32 = np.float32


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("not a RIFF/WAVE file")
    pos, channels, samples = 12, 0, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag != 3 or bits != 32:
                sys.exit("the reference reads 32-bit float files only")
        elif cid == b"data":
            samples = np.frombuffer(body, dtype="<f4")
        pos += 8 + size + (size & 1)
    return samples.reshape(-1, channels)


def window(shape, n):
    w = np.zeros(n, f32)
    if shape == 0:
        half = n // 2
        if n > 1:
            rise = np.arange(half, dtype=f32) / f32(half)
            w[:half] = rise
            w[half:2 * half] = f32(1) - rise
    elif shape in (1, 2):
        step = f32(6.2831855) / f32(n - 1)
        # The angle is a float32 product; its cosine is taken in double precision and rounded,
        # which is what a correctly rounded single-precision cosine gives.
        angle = np.arange(n, dtype=f32) * step
        c = np.cos(angle.astype(np.float64)).astype(f32)
        w = (f32(0.53836) - f32(0.46164) * c) if shape == 1 else f32(0.5) * (f32(1) - c)
    return w.astype(f32)


def main():
    path, n, shape, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    x = read_float_wav(path)
    frames, channels = x.shape
    scale = f32(1) / np.sqrt(f32(channels))
    mono = np.zeros(frames, f32)
    for c in range(channels):
        mono = (mono + x[:, c] * scale).astype(f32)
    w = window(shape, n)
    i = np.arange(1, n // 2)
    tilt = (f32(1) + np.sin(i * np.pi / n).astype(f32)).astype(f32)
    peak = np.zeros(n // 2, f32)
    counter, pos = 0, 0
    while True:
        block = mono[pos:pos + n]
        pos += n
        xb = np.zeros(n, f32)
        xb[:len(block)] = block * w[:len(block)]
        spec = np.fft.rfft(xb.astype(np.float64)).astype(np.complex64)
        mag2 = (spec.real.astype(f32) ** 2 + spec.imag.astype(f32) ** 2).astype(f32)
        power = np.empty(n // 2, f32)
        power[0] = f32(2) * mag2[0]
        power[1:] = f32(0.5) * mag2[1:n // 2] * tilt
        peak = np.maximum(peak, power)
        counter += n // 2
        if counter > frames:
            break
    with np.errstate(divide="ignore"):
        db = (f32(10) * np.log10(peak / f32(n))).astype(f32)
    loudest = max(f32(-96.3), db.max())
    if loudest > f32(-96.3):
        db = ((db + f32(96.3)) * (f32(96.3) / (loudest + f32(96.3))) - f32(96.3)).astype(f32)
    db.astype("<f4").tofile(out)


main()
