#!/usr/bin/python3
"""Stage 5: the held-out synthetic test sets, spoken by a voice that training never hears
(festival's ked) from the held-out sentences, lightly sped up or slowed down and with a little
noise: held-out/ has the sentences as the voice spoke them, with its own word times;
held-out-words/ has them assembled from separately spoken words, so that every boundary is
exact. Written in the real-speech benchmark's format: <id>.wav with <id>.json holding
{"text", "words": [{"word", "start", "end"}]}.

    tools/train-aligner/heldout.py [--count N]
"""
import argparse
import json
import wave

import numpy as np

import common
import data


def write_example(folder, name, audio, words, bounds, rng) -> None:
    audio, bounds = data.change_speed(audio, bounds, rng.uniform(0.9, 1.1))
    audio = data.add_noise(audio, rng) if rng.random() < 0.5 else audio
    audio *= 0.5 / (np.abs(audio).max() + 1e-9)
    with wave.open(str(folder / f"{name}.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(common.SAMPLE_RATE)
        w.writeframes((audio * 32767).astype("<i2").tobytes())
    reference = {"text": " ".join(words).upper(),
                 "words": [{"word": word.upper(), "start": round(s / common.SAMPLE_RATE, 4),
                            "end": round(e / common.SAMPLE_RATE, 4)}
                           for word, (s, e) in zip(words, bounds)]}
    (folder / f"{name}.json").write_text(json.dumps(reference, indent=1) + "\n")


def spoken_set(name, count, rng) -> int:
    spoken = data.SpokenSentences(name)
    out = common.WORK / "held-out"
    out.mkdir(parents=True, exist_ok=True)
    for i in range(min(count, len(spoken.entries))):
        audio, words, bounds = spoken.utterance(i, rng)
        write_example(out, f"heldout-{i:04d}", audio, words, bounds, rng)
    return min(count, len(spoken.entries))


def assembled_set(name, count, rng) -> int:
    voice = data.Voice(name)
    sentences = (common.WORK / "text" / "held-out.txt").read_text().split("\n")[:-1]
    out = common.WORK / "held-out-words"
    out.mkdir(parents=True, exist_ok=True)
    for i, sentence in enumerate(sentences[:count]):
        words = sentence.split()
        audio, bounds = data.assemble([voice.clip(w) for w in words], rng)
        write_example(out, f"heldout-{i:04d}", audio, words, bounds, rng)
    return min(count, len(sentences))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=150)
    args = parser.parse_args()
    [(name, _, _)] = common.held_out_voices()
    print(f"{spoken_set(name, args.count, np.random.default_rng(77))} spoken and "
          f"{assembled_set(name, args.count, np.random.default_rng(78))} assembled utterances "
          f"in {common.WORK}/held-out and held-out-words")


if __name__ == "__main__":
    main()
