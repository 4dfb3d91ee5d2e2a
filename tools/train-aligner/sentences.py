#!/usr/bin/python3
"""Stage 3: whole sentences spoken by every voice, with the word times the engine placed, so that
training also hears words run together as in connected speech. Voices run in parallel
(ALIGNER_JOBS, default all cores); each speaks its own seeded draw of the training sentences,
the held-out voice the held-out sentences.

    tools/train-aligner/sentences.py [--espeak N] [--flite N] [--festival N]

Output, per voice in WORK/sentences: <voice>.audio.npy (int16 at 16 kHz, concatenated),
<voice>.json ({"sentences": [{"text", "offset", "bounds": [[start, end], ...]}]}, bounds in
samples from the utterance's start), written last.
"""
import argparse
import json
import multiprocessing
import random

import numpy as np

import common
import engines
from audio import to_16k


def spoken(voice, sentences) -> list:
    name, engine, params = voice
    if engine == "festival":
        return engines.festival_batch(params["voice"], sentences)
    if engine == "flite":
        speaker = engines.Flite(params["voice"])
    else:
        speaker = engines.Espeak(params["voice"], params["speed"], params["pitch"])
    return [speaker.say(s) for s in sentences]


def synthesise(job) -> str:
    voice, sentences = job
    name = voice[0]
    folder = common.WORK / "sentences"
    out = folder / f"{name}.json"
    if out.exists():
        return f"{name}: kept"
    clips, entries, offset = [], [], 0
    for sentence, result in zip(sentences, spoken(voice, sentences)):
        if result is None:
            continue
        samples, rate, times = result
        clip = np.round(np.clip(to_16k(samples, rate), -1, 1) * 32767).astype(np.int16)
        bounds = [[int(round(s * common.SAMPLE_RATE)), int(round(e * common.SAMPLE_RATE))]
                  for s, e in times]
        if bounds[-1][1] > len(clip):
            continue
        clips.append(clip)
        entries.append({"text": sentence, "offset": offset, "bounds": bounds})
        offset += len(clip)
    folder.mkdir(parents=True, exist_ok=True)
    np.save(folder / f"{name}.audio.npy", np.concatenate(clips))
    tmp = folder / f"{name}.json.tmp"
    tmp.write_text(json.dumps({"sentences": entries}))
    tmp.rename(out)
    return (f"{name}: {len(entries)} of {len(sentences)} sentences, "
            f"{offset / common.SAMPLE_RATE / 60:.1f} min")


def jobs(counts) -> list:
    text = common.WORK / "text"
    train = (text / "train.txt").read_text().split("\n")[:-1]
    held_out = (text / "held-out.txt").read_text().split("\n")[:-1]
    work = []
    for voice in common.training_voices(32):
        rng = random.Random(voice[0])
        work.append((voice, rng.sample(train, counts[voice[1]])))
    for voice in common.held_out_voices():
        work.append((voice, held_out))
    # The slowest voices first, so that no core waits for one at the end.
    return sorted(work, key=lambda job: job[0][1] != "festival")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--espeak", type=int, default=150, help="sentences per espeak-ng voice")
    parser.add_argument("--flite", type=int, default=600, help="sentences per flite voice")
    parser.add_argument("--festival", type=int, default=900, help="sentences per festival voice")
    args = parser.parse_args()
    counts = {"espeak": args.espeak, "flite": args.flite, "festival": args.festival}
    # A fresh process per voice: espeak-ng keeps its voice in global state.
    with multiprocessing.Pool(common.workers(), maxtasksperchild=1) as pool:
        for line in pool.imap_unordered(synthesise, jobs(counts)):
            print(line, flush=True)


if __name__ == "__main__":
    main()
