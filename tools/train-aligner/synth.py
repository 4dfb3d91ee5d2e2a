#!/usr/bin/python3
"""Stage 2: every vocabulary word spoken by every voice, one clip per word, trimmed to its sound
and resampled to 16 kHz. Voices run in parallel (ALIGNER_JOBS, default all cores).

    tools/train-aligner/synth.py [--espeak-voices N]

Output, per voice in WORK/words: <voice>.words.txt, <voice>.audio.npy (the clips as int16,
concatenated) and <voice>.offsets.npy (where each clip starts, and the end), written last.
"""
import argparse
import multiprocessing
import pathlib
import subprocess
import tempfile

import numpy as np

import common
from audio import read_wav, to_16k, trim


def espeak(words, params, folder):
    for i, word in enumerate(words):
        subprocess.run(["espeak-ng", "-v", params["voice"], "-s", str(params["speed"]),
                        "-p", str(params["pitch"]), "-w", f"{folder}/{i}.wav", word],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def flite(words, params, folder):
    for i, word in enumerate(words):
        subprocess.run(["flite", "-voice", params["voice"], "-t", word, "-o", f"{folder}/{i}.wav"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def festival(words, params, folder):
    script = [f"({params['voice']})"]
    for i, word in enumerate(words):
        script.append(f'(set! utt (Utterance Text "{word}")) (utt.synth utt) '
                      f'(utt.save.wave utt "{folder}/{i}.wav" \'riff)')
    path = pathlib.Path(folder) / "words.scm"
    path.write_text("\n".join(script) + "\n")
    subprocess.run(["festival", "-b", str(path)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


ENGINES = {"espeak": espeak, "flite": flite, "festival": festival}


def synthesise(voice) -> str:
    name, engine, params = voice
    folder_out = common.WORK / "words"
    out = folder_out / f"{name}.offsets.npy"
    if out.exists():
        return f"{name}: kept"
    words = (common.WORK / "text" / "vocabulary.txt").read_text().split()
    with tempfile.TemporaryDirectory() as folder:
        ENGINES[engine](words, params, folder)
        clips = []
        for i in range(len(words)):
            samples, rate = read_wav(f"{folder}/{i}.wav")
            clips.append(np.round(trim(to_16k(samples, rate)) * 32767).astype(np.int16))
    offsets = np.cumsum([0] + [len(c) for c in clips])
    folder_out.mkdir(parents=True, exist_ok=True)
    (folder_out / f"{name}.words.txt").write_text("\n".join(words) + "\n")
    np.save(folder_out / f"{name}.audio.npy", np.concatenate(clips))
    np.save(folder_out / f"{name}.tmp.npy", offsets)
    (folder_out / f"{name}.tmp.npy").rename(out)
    return f"{name}: {len(words)} words, {offsets[-1] / common.SAMPLE_RATE / 60:.1f} min"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--espeak-voices", type=int, default=32)
    args = parser.parse_args()
    voices = common.training_voices(args.espeak_voices) + common.held_out_voices()
    with multiprocessing.Pool(common.workers()) as pool:
        for line in pool.imap_unordered(synthesise, voices):
            print(line, flush=True)


if __name__ == "__main__":
    main()
