"""Shared pieces of the aligner recipe: paths, the label alphabet, seeds, voices."""
import os
import pathlib
import random

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
WORK = pathlib.Path(os.environ.get("ALIGNER_WORK", REPO / "build" / "train-aligner"))

SAMPLE_RATE = 16000
HOP = 160  # one output frame every 10 ms


def frame_count(samples: int) -> int:
    """Output frames for a stretch of samples: the nearest whole number of hops, so that the
    aligner's seconds per frame (samples / frames) stays within half a hop of the truth."""
    return max(1, (samples + HOP // 2) // HOP)

# The model's output classes, in the order the aligner expects: blank, word separator, letters.
LABELS = "-|ETAONIHSRDLUMWCFGYPBVK'XJQZ"
BLANK = 0
SEPARATOR = 1
LABEL_ID = {c: i for i, c in enumerate(LABELS)}


def label_ids(word: str) -> list:
    """Label ids of a word made of ASCII letters and apostrophes (the recipe's texts are)."""
    return [LABEL_ID[c] for c in word.upper() if c in LABEL_ID and LABEL_ID[c] > SEPARATOR]


def seed_everything(seed: int) -> None:
    random.seed(seed)
    np.random.seed(seed)
    try:
        import torch

        torch.manual_seed(seed)
    except ImportError:
        pass


def workers() -> int:
    return max(1, int(os.environ.get("ALIGNER_JOBS", os.cpu_count() or 1)))


# Voices: (name, engine, parameters). Training voices never include the held-out ones.
ESPEAK_ACCENTS = ["en-gb", "en-us", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp",
                  "en-gb-x-gbcwmd", "en-029", "en-us-nyc"]
ESPEAK_VARIANTS = ["", "m1", "m3", "m5", "f1", "f2", "f4", "klatt", "klatt3", "klatt4", "croak",
                   "whisper", "Andy", "Mr serious", "Storm", "anika", "iven3", "steph", "robert",
                   "john", "kaukovalta", "quincy", "Alvin"]
FLITE_VOICES = ["kal", "kal16", "awb", "rms", "slt"]
FESTIVAL_TRAIN = ["voice_kal_diphone", "voice_cmu_us_slt_arctic_hts"]
FESTIVAL_HELD_OUT = ["voice_ked_diphone"]


def training_voices(espeak_count: int, seed: int = 1) -> list:
    rng = random.Random(seed)
    espeak = [(a, v) for a in ESPEAK_ACCENTS for v in ESPEAK_VARIANTS]
    rng.shuffle(espeak)
    voices = []
    for accent, variant in espeak[:espeak_count]:
        name = "espeak_" + accent + ("_" + variant.replace(" ", "-") if variant else "")
        voices.append((name, "espeak", {"voice": accent + ("+" + variant if variant else ""),
                                        "speed": rng.randint(140, 200),
                                        "pitch": rng.randint(25, 75)}))
    voices += [("flite_" + v, "flite", {"voice": v}) for v in FLITE_VOICES]
    voices += [("festival_" + v[6:], "festival", {"voice": v}) for v in FESTIVAL_TRAIN]
    return voices


def held_out_voices() -> list:
    return [("festival_" + v[6:], "festival", {"voice": v}) for v in FESTIVAL_HELD_OUT]
