#!/usr/bin/python3
"""Stage 6: exports the trained aligner as the shipped model, with its timing calibrated on the
held-out synthetic set and the bundled real recording, and its self-test reference.

    tools/train-aligner/export.py [--variant NAME] [--binary PATH] [--models FOLDER]

1. The held-out synthetic set of whole sentences (never real speech) is re-timed here as the
   program re-times it (timing.py), with the network's 10 ms frames and with pairs of them
   merged into 20 ms ones; the frame length with the lower mean error of starts and ends ships.
   The median signed error of word starts and ends, averaged, becomes a shift of the audio
   inside the model, if it lowers the mean error.
2. Then, class by class of letters (model.EDGE_CLASSES) and edge by edge, the weight in
   LEND_CHOICES with which a word's first letter lends its scores to the frame before it, and its
   last letter to the frame after it, is chosen for the least mean error of starts and ends, in
   two rounds: starts late and ends early are corrected where they arise.
3. On the bundled real recording (samples/, never a benchmark recording), with the recogniser's
   word times as the reference, one start weight and one end weight for all classes are chosen
   again: real speech ends less crisply than synthetic speech. What is still missing at word
   ends there becomes the metadata "wordEndDelayMs", by which the program delays each word's end
   (never past the next word's start).
4. models/Wav2Vec2Aligner.mlmodelc/model.pt is written (a TorchScript module, samples [1, n] in,
   log-probabilities [1, T, 29] out, with the creator-defined metadata {"variant": NAME} and the
   corrections), with models/selftest.wav (a held-out synthetic utterance) and
   models/selftest.json (`quillery-transcribe reference` for it). The held-out figures through
   the program itself are printed last.
"""
import argparse
import json
import multiprocessing
import pathlib
import shutil
import subprocess

import numpy as np
import torch

from audio import read_wav, to_16k
import common
import timing
from model import EDGE_CLASSES, Aligner, Exported

MODEL_NAME = "Wav2Vec2Aligner.mlmodelc"
LEND_CHOICES = (0.0, 0.25, 0.5, 1.0, 2.0, 4.0)
REAL_SPEECH_LEND_CHOICES = (0.0, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0)
REAL_SPEECH = common.REPO / "samples" / "sense-and-sensibility.wav"
REAL_SPEECH_MARGIN = 0.5  # seconds of audio kept either side of each recognised segment


def save(module, word_end_delay_ms: int, variant, folder: pathlib.Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    scripted = torch.jit.script(module.eval())
    metadata = {"variant": variant, "timingShiftSamples": str(module.shift),
                "frameMs": "20" if module.pool else "10",
                "lendStart": json.dumps(module.lend_start), "lendEnd": json.dumps(module.lend_end),
                "wordEndDelayMs": str(word_end_delay_ms)}
    torch.jit.save(scripted, str(folder / "model.pt"),
                   _extra_files={"metadata.json": json.dumps(metadata)})


def speech_16k(path: pathlib.Path) -> np.ndarray:
    return to_16k(*read_wav(path))


def held_out_set() -> list:
    """(samples, words, reference (start, end) pairs) of every held-out whole sentence."""
    examples = []
    for reference in sorted((common.WORK / "held-out").glob("*.json")):
        words = json.loads(reference.read_text())["words"]
        examples.append((speech_16k(reference.with_suffix(".wav")), [w["word"] for w in words],
                         [(w["start"], w["end"]) for w in words]))
    return examples


def real_speech_set(binary: pathlib.Path) -> list:
    """(samples, words, (start, end) pairs) of each segment the recogniser finds in the bundled
    real recording, the times being the recogniser's own: no benchmark recording is used."""
    run = subprocess.run([str(binary), "transcribe", "--no-align", "--audio", str(REAL_SPEECH)],
                         capture_output=True, text=True, check=True)
    samples = speech_16k(REAL_SPEECH)
    examples = []
    for segment in json.loads(run.stdout)["segments"]:
        words = segment["words"]
        if not words:
            continue
        begin = max(0.0, words[0]["time"] - REAL_SPEECH_MARGIN)
        end = min(len(samples) / common.SAMPLE_RATE,
                  words[-1]["time"] + words[-1]["dur"] + REAL_SPEECH_MARGIN)
        piece = samples[int(begin * common.SAMPLE_RATE):int(end * common.SAMPLE_RATE)]
        examples.append((piece, [w["word"] for w in words],
                         [(w["time"] - begin, w["time"] + w["dur"] - begin) for w in words]))
    return examples


def errors(times_and_references) -> tuple:
    """Signed start and end errors in ms over every word; a failed alignment counts 1 s."""
    starts, ends = [], []
    for times, reference in times_and_references:
        if times is None or len(times) != len(reference):
            starts += [1000.0] * len(reference)
            ends += [1000.0] * len(reference)
            continue
        starts += [(t[0] - r[0]) * 1000 for t, r in zip(times, reference)]
        ends += [(t[1] - r[1]) * 1000 for t, r in zip(times, reference)]
    return np.array(starts), np.array(ends)


def _times(job):
    logprobs, words, samples = job
    return timing.word_times(logprobs, words, samples)


_network = None


def load_network():
    """The trained network, in each worker once."""
    global _network
    torch.set_num_threads(1)
    _network = Aligner()
    _network.load_state_dict(torch.load(common.WORK / "checkpoint.pt")["model"])
    _network.eval()
    return _network


def _network_output(job):
    audio, shift = job
    module = Exported(_network, shift)
    with torch.no_grad():
        return module.aligner(module.shifted(torch.from_numpy(audio)[None])).numpy()


class Calibration:
    """The held-out set's network outputs, kept so that every correction is tried quickly."""

    def __init__(self, examples, workers):
        self.examples = examples
        self.workers = workers
        self.logprobs = []

    def run(self, shift) -> None:
        """The plain network output for the audio moved by `shift`: the edge corrections are
        tried on top of it."""
        self.logprobs = self.workers.map(_network_output, [(a, shift) for a, _, _ in self.examples])

    def figures(self, lend_start, lend_end, pool) -> tuple:
        corrector = Exported(_network, 0, lend_start, lend_end, pool)
        with torch.no_grad():
            jobs = [(corrector.corrected(torch.from_numpy(logprobs))[0].numpy(), words, len(audio))
                    for logprobs, (audio, words, _) in zip(self.logprobs, self.examples)]
        times = self.workers.map(_times, jobs, chunksize=4)
        return errors(zip(times, [r for _, _, r in self.examples]))


def cost(starts, ends) -> float:
    return float(np.mean(np.abs(starts)) + np.mean(np.abs(ends))) / 2


def calibrated(aligner, workers, binary) -> tuple:
    """The exported module with its corrections, and the word-end delay in milliseconds."""
    calibration = Calibration(held_out_set(), workers)
    calibration.run(0)
    zeros = [0.0] * len(EDGE_CLASSES)
    frames = {pool: calibration.figures(zeros, zeros, pool) for pool in (False, True)}
    for pool, (starts, ends) in frames.items():
        print(f"{'20' if pool else '10'} ms frames: mean error {cost(starts, ends):.1f} ms",
              flush=True)
    pool = min(frames, key=lambda p: cost(*frames[p]))
    starts, ends = frames[pool]
    bias = (np.median(starts) + np.median(ends)) / 2
    # Words found late (positive bias) are moved earlier by advancing the audio.
    shift = -int(round(bias / 1000 * common.SAMPLE_RATE))
    print(f"held-out synthetic: bias {bias:.1f} ms: audio shift {shift} samples", flush=True)
    calibration.run(shift)
    weights = {"start": list(zeros), "end": list(zeros)}
    best = cost(*calibration.figures(weights["start"], weights["end"], pool))
    print(f"shifted: mean error {best:.1f} ms", flush=True)
    if best > cost(starts, ends):
        shift, best = 0, cost(starts, ends)
        calibration.run(shift)
        print("the shift does not help: none", flush=True)
    for _ in range(2):
        for edge in ("start", "end"):
            for c in range(len(EDGE_CLASSES)):
                for choice in LEND_CHOICES:
                    if choice == weights[edge][c]:
                        continue
                    trial = {k: list(v) for k, v in weights.items()}
                    trial[edge][c] = choice
                    value = cost(*calibration.figures(trial["start"], trial["end"], pool))
                    if value < best - 1e-6:
                        best, weights = value, trial
            print(f"{edge}s: lend {dict(zip(EDGE_CLASSES, weights[edge]))}, mean error "
                  f"{best:.1f} ms", flush=True)
    weights, delay = real_speech_edges(workers, binary, shift, weights, pool)
    return Exported(aligner, shift, weights["start"], weights["end"], pool), delay


def real_speech_edges(workers, binary, shift, weights, pool) -> tuple:
    """Synthetic voices stop more crisply than people do, so on real speech the network ends
    words early, and a word that ends later pushes the next one's start later. Both edges'
    weights are chosen once more on the bundled real recording against the recogniser's times
    (which are unbiased there): one weight an edge for every class, because a few dozen words
    can fix two numbers, not eight. Returns them with the word-end delay that is still missing."""
    calibration = Calibration(real_speech_set(binary), workers)
    calibration.run(shift)

    def error(lend_start, lend_end) -> float:
        return cost(*calibration.figures(lend_start, lend_end, pool))

    best_weights, best = weights, error(weights["start"], weights["end"])
    print(f"real speech: edges as calibrated on synthetic speech, mean error {best:.1f} ms",
          flush=True)
    uniform = [[choice] * len(EDGE_CLASSES) for choice in REAL_SPEECH_LEND_CHOICES]
    for lend_start in [weights["start"]] + uniform:
        for lend_end in uniform:
            value = error(lend_start, lend_end)
            if value < best - 1e-6:
                best_weights, best = {"start": lend_start, "end": lend_end}, value
    for edge in ("start", "end"):
        print(f"real speech: {edge}s lend {dict(zip(EDGE_CLASSES, best_weights[edge]))}",
              flush=True)
    print(f"real speech: mean error {best:.1f} ms", flush=True)
    _, ends = calibration.figures(best_weights["start"], best_weights["end"], pool)
    return best_weights, word_end_delay(ends)


def word_end_delay(ends) -> int:
    """What lending cannot reach (a frame at most): the median lateness still missing at word
    ends, in whole milliseconds, kept when it lowers their mean error (the program delays each
    end by it, up to the next word's start)."""
    delay = max(0, int(round(-float(np.median(ends)))))
    before, after = np.mean(np.abs(ends)), np.mean(np.abs(ends + delay))
    print(f"real speech: ends {delay} ms later: mean end error {before:.1f} to {after:.1f} ms "
          f"(before the next word's start limits them)", flush=True)
    return delay if after < before else 0


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--variant", default="quillery-small-4")
    parser.add_argument("--binary", type=pathlib.Path,
                        default=common.REPO / "build" / "transcribe-cli" / "quillery-transcribe")
    parser.add_argument("--models", type=pathlib.Path, default=common.REPO / "models",
                        help="where the model folder and the self-test files go")
    args = parser.parse_args()
    models, model = args.models, args.models / MODEL_NAME
    aligner = load_network()
    with multiprocessing.Pool(common.workers(), initializer=load_network) as workers:
        module, word_end_delay_ms = calibrated(aligner, workers, args.binary)
    save(module, word_end_delay_ms, args.variant, model)
    shutil.copy(common.WORK / "held-out" / "heldout-0003.wav", models / "selftest.wav")
    reference = subprocess.run([str(args.binary), "reference", "--audio",
                                str(models / "selftest.wav"), "--model", str(model)],
                               capture_output=True, text=True, check=True)
    (models / "selftest.json").write_text(reference.stdout)
    print(f"wrote {model} ({(model / 'model.pt').stat().st_size / 1e6:.1f} MB), "
          f"{models / 'selftest.wav'} and {models / 'selftest.json'}", flush=True)
    subprocess.run([str(common.REPO / "tools" / "eval-alignment"), str(common.WORK / "held-out"),
                    "--model", str(model), "--binary", str(args.binary), "--jobs",
                    str(common.workers())], check=True)


if __name__ == "__main__":
    main()
