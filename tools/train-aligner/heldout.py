#!/usr/bin/python3
"""Stage 4: the held-out synthetic test set: held-out sentences spoken by a voice that training
never hears (festival's ked), assembled from separately spoken words so that every boundary is
exact, lightly sped up or slowed down and with a little noise. Written in the real-speech
benchmark's format: <id>.wav with <id>.json holding {"text", "words": [{"word", "start", "end"}]}.

    tools/train-aligner/heldout.py [--count N]
"""
import argparse
import json
import wave

import numpy as np

import common
import data


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=150)
    args = parser.parse_args()
    rng = np.random.default_rng(77)
    voices = data.load_voices([name for name, _, _ in common.held_out_voices()])
    sentences = (common.WORK / "text" / "held-out.txt").read_text().split("\n")[:-1]
    out = common.WORK / "held-out"
    out.mkdir(parents=True, exist_ok=True)
    for i, sentence in enumerate(sentences[: args.count]):
        voice = voices[i % len(voices)]
        words = sentence.split()
        audio, bounds = data.assemble([voice.clip(w) for w in words], rng)
        audio, bounds = data.change_speed(audio, bounds, rng.uniform(0.9, 1.1))
        audio = data.add_noise(audio, rng) if rng.random() < 0.5 else audio
        audio *= 0.5 / (np.abs(audio).max() + 1e-9)
        name = f"heldout-{i:04d}"
        with wave.open(str(out / f"{name}.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(common.SAMPLE_RATE)
            w.writeframes((audio * 32767).astype("<i2").tobytes())
        reference = {"text": sentence.upper(),
                     "words": [{"word": word.upper(), "start": round(s / common.SAMPLE_RATE, 4),
                                "end": round(e / common.SAMPLE_RATE, 4)}
                               for word, (s, e) in zip(words, bounds)]}
        (out / f"{name}.json").write_text(json.dumps(reference, indent=1) + "\n")
    print(f"{min(args.count, len(sentences))} utterances in {out}")


if __name__ == "__main__":
    main()
