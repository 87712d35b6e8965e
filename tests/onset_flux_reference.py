#!/usr/bin/python3
"""Reference spectral-flux curve for the onset tests, computed with numpy.

Usage: onset_flux_reference.py WAV COUNT OUT

WAV holds 32-bit float samples. Flux value k compares the power spectrum of the 2048-frame
window centred on frame (k + 1) * hop with the one centred on frame k * hop (hop = rate / 100),
counting only rises; frames before the file's start are silence. The mono signal is the average
of the channels, the window Hamming, the power |X|^2 / sum(window). OUT receives COUNT pairs of
float64: the flux value and the sum of the two windows' powers (the scale of its rounding).
"""
import struct
import sys

import numpy as np

f32 = np.float32
N = 2048


def read_float_wav(path):
    data = open(path, "rb").read()
    pos, channels, rate, samples = 12, 0, 0, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            if tag != 3:
                sys.exit("the reference reads float files only")
        elif cid == b"data":
            samples = np.frombuffer(body, dtype="<f4")
        pos += 8 + size + (size & 1)
    return rate, samples.reshape(-1, channels)


def main():
    path, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rate, x = read_float_wav(path)
    hop = rate // 100
    mono = x.astype(np.float64).mean(axis=1)
    angle = np.arange(N, dtype=f32) * (f32(6.2831855) / f32(N - 1))
    w = (0.53836 - 0.46164 * np.cos(angle.astype(np.float64))).astype(f32).astype(np.float64)
    gain = 1.0 / w.sum()
    padded = np.concatenate([np.zeros(N), mono, np.zeros(N)])

    def power(centre):
        start = centre - N // 2 + N  # index into padded
        spec = np.fft.rfft(padded[start:start + N] * w)
        return (spec.real ** 2 + spec.imag ** 2) * gain

    result = np.zeros((count, 2))
    previous = power(0)
    for k in range(count):
        current = power((k + 1) * hop)
        d = current - previous
        result[k] = (np.sum(d[d > 0]), current.sum() + previous.sum())
        previous = current
    result.astype("<f8").tofile(out)


main()
