#!/usr/bin/python3
"""Writes the reference values that speech/whisper/tests/log_mel_test.cpp checks the
recogniser's front end against.

It computes Whisper's log-mel spectrogram from the textbook formulas in float64, independently of
the C++ code: a direct DFT (no FFT) over a periodic Hann window, librosa's Slaney mel scale with
area-normalised triangles written out here, and the log10 / floor / rescale steps. The input is a
signal both sides compute from a formula (a 1 s chirp from 100 Hz to 4 kHz plus a 440 Hz tone,
rounded to float32), zero-padded to one 30 s window.

    tools/whisper/log_mel_reference.py speech/whisper/tests/log_mel_reference.h

Needs numpy (development only; nothing runs Python at run time). Its filter bank agrees with
librosa.filters.mel(sr=16000, n_fft=400, n_mels=80) to 5e-8 of the largest weight, and its
spectrogram with one made through numpy's FFT and np.pad(mode="reflect") to 1e-8.
"""
import sys

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
N_MELS = 80
WINDOW_SAMPLES = 30 * SAMPLE_RATE

# Frames and bands whose values the fixture keeps.
FRAMES = [0, 1, 13, 37, 50, 77, 99, 100, 101, 2999]
BANDS = [0, 3, 11, 24, 40, 57, 68, 79]


def test_signal():
    """The formula the C++ test repeats: computed in double, rounded to float."""
    t = np.arange(SAMPLE_RATE, dtype=np.float64) / SAMPLE_RATE
    chirp = 0.5 * np.sin(2.0 * np.pi * (100.0 * t + 0.5 * 3900.0 * t * t))
    tone = 0.25 * np.sin(2.0 * np.pi * 440.0 * t)
    return (chirp + tone).astype(np.float32)


def hz_to_mel(hz):
    """Slaney's scale: linear below 1 kHz (200/3 Hz a mel), logarithmic above."""
    hz = np.asarray(hz, dtype=np.float64)
    linear = hz / (200.0 / 3.0)
    log_step = np.log(6.4) / 27.0
    logarithmic = 15.0 + np.log(np.maximum(hz, 1e-300) / 1000.0) / log_step
    return np.where(hz >= 1000.0, logarithmic, linear)


def mel_to_hz(mel):
    mel = np.asarray(mel, dtype=np.float64)
    log_step = np.log(6.4) / 27.0
    return np.where(mel >= 15.0, 1000.0 * np.exp(log_step * (mel - 15.0)), mel * (200.0 / 3.0))


def mel_filters():
    """[N_MELS][N_FFT/2+1] triangles between neighbouring mel points, each of unit area in Hz."""
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), N_MELS + 2))
    bins = np.arange(N_FFT // 2 + 1) * SAMPLE_RATE / N_FFT
    filters = np.zeros((N_MELS, bins.size))
    for m in range(N_MELS):
        lower, centre, upper = edges[m], edges[m + 1], edges[m + 2]
        rising = (bins - lower) / (centre - lower)
        falling = (upper - bins) / (upper - centre)
        filters[m] = np.maximum(0.0, np.minimum(rising, falling)) * 2.0 / (upper - lower)
    return filters


def log_mel(samples):
    padded = np.zeros(WINDOW_SAMPLES)
    padded[: samples.size] = samples
    # Centred frames: reflect N_FFT/2 samples at both ends (the edge sample itself not repeated).
    half = N_FFT // 2
    extended = np.concatenate([padded[half:0:-1], padded, padded[-2 : -half - 2 : -1]])
    frame_count = WINDOW_SAMPLES // HOP  # the frame centred past the end is dropped
    starts = np.arange(frame_count) * HOP
    frames = extended[starts[:, None] + np.arange(N_FFT)[None, :]]
    n = np.arange(N_FFT)
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * n / N_FFT)  # periodic Hann
    k = np.arange(N_FFT // 2 + 1)
    angle = 2.0 * np.pi * np.outer(n, k) / N_FFT
    windowed = frames * window[None, :]
    real = windowed @ np.cos(angle)
    imaginary = -(windowed @ np.sin(angle))
    power = real * real + imaginary * imaginary  # [frames][bins]
    mel = mel_filters() @ power.T  # [bands][frames]
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


def cpp_list(values, per_line=6):
    items = [f"{v:.9g}" for v in values]
    lines = [", ".join(items[i : i + per_line]) for i in range(0, len(items), per_line)]
    return ",\n    ".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    filters = mel_filters()
    spectrogram = log_mel(test_signal())
    first_bins = [int(np.flatnonzero(f)[0]) for f in filters]
    last_bins = [int(np.flatnonzero(f)[-1]) for f in filters]
    picked = [spectrogram[b, f] for f in FRAMES for b in BANDS]
    text = f"""// Made by tools/whisper/log_mel_reference.py (run it again to remake this file): the log-mel
// spectrogram of the test signal (a 1 s chirp from 100 Hz to 4 kHz plus a 440 Hz tone, float32,
// zero-padded to 30 s) computed in float64 from the textbook formulas with a direct DFT, and the
// Slaney filter bank written out the same way.
#pragma once

#include <array>

// clang-format off
namespace speech::whisper::reference {{

inline constexpr std::array<int, {len(FRAMES)}> kFrames = {{{", ".join(map(str, FRAMES))}}};
inline constexpr std::array<int, {len(BANDS)}> kBands = {{{", ".join(map(str, BANDS))}}};

// Output at [kFrames[i]][kBands[j]], frame by frame.
inline constexpr std::array<double, {len(picked)}> kValues = {{
    {cpp_list(picked)}}};

// Each band's mean over the window's 3,000 frames.
inline constexpr std::array<double, {N_MELS}> kBandMeans = {{
    {cpp_list(spectrogram.mean(axis=1))}}};

// The filter bank: each filter's largest weight, its weights' sum, its first and last nonzero bin.
inline constexpr std::array<double, {N_MELS}> kFilterPeaks = {{
    {cpp_list(filters.max(axis=1))}}};
inline constexpr std::array<double, {N_MELS}> kFilterSums = {{
    {cpp_list(filters.sum(axis=1))}}};
inline constexpr std::array<int, {N_MELS}> kFilterFirstBins = {{
    {cpp_list(first_bins, 16)}}};
inline constexpr std::array<int, {N_MELS}> kFilterLastBins = {{
    {cpp_list(last_bins, 16)}}};

}}  // namespace speech::whisper::reference
// clang-format on
"""
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
