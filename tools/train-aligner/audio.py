"""Reading, trimming and resampling synthesised clips."""
import wave

import numpy as np
from scipy.signal import resample_poly

from common import SAMPLE_RATE


def read_wav(path) -> tuple:
    with wave.open(str(path), "rb") as w:
        rate = w.getframerate()
        channels = w.getnchannels()
        width = w.getsampwidth()
        data = w.readframes(w.getnframes())
    if width != 2:
        raise ValueError(f"{path}: {8 * width}-bit audio")
    samples = np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0
    if channels > 1:
        samples = samples.reshape(-1, channels).mean(axis=1)
    return samples, rate


def to_16k(samples: np.ndarray, rate: int) -> np.ndarray:
    if rate == SAMPLE_RATE:
        return samples
    g = np.gcd(rate, SAMPLE_RATE)
    return resample_poly(samples, SAMPLE_RATE // g, rate // g).astype(np.float32)


def trim(samples: np.ndarray, floor_db: float = -40.0, margin: float = 0.005) -> np.ndarray:
    """The clip from its first to its last 5 ms frame within `floor_db` of its loudest frame."""
    frame = SAMPLE_RATE // 200
    count = len(samples) // frame
    if count == 0:
        return samples[:0]
    rms = np.sqrt(np.mean(samples[: count * frame].reshape(count, frame) ** 2, axis=1) + 1e-12)
    loud = np.nonzero(rms >= max(rms.max() * 10 ** (floor_db / 20), 3e-4))[0]
    if len(loud) == 0:
        return samples[:0]
    pad = int(margin * SAMPLE_RATE)
    return samples[max(0, loud[0] * frame - pad): min(len(samples), (loud[-1] + 1) * frame + pad)]
