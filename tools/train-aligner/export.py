#!/usr/bin/python3
"""Stage 6: exports the trained aligner as the shipped model, with its timing calibrated on the
held-out synthetic set, and its self-test reference.

    tools/train-aligner/export.py [--variant NAME] [--binary PATH]

1. The checkpoint becomes a TorchScript module (samples [1, n] in, log-probabilities [1, T, 29]
   out) with the creator-defined metadata {"variant": NAME}.
2. It re-times the held-out synthetic set of whole sentences (never the real-speech benchmark):
   the median signed error of word starts and ends, averaged, becomes a shift of the audio
   inside the model; then, of the widening weights in WIDEN_CHOICES, the one with the least mean
   error of starts and ends is kept.
3. models/Wav2Vec2Aligner.mlmodelc/model.pt is written, with models/selftest.wav (a held-out
   synthetic utterance) and models/selftest.json (`quillery-transcribe reference` for it).
"""
import argparse
import json
import shutil
import subprocess
import tempfile
import pathlib

import torch

import common
from model import Aligner, Exported

MODELS = common.REPO / "models"
MODEL = MODELS / "Wav2Vec2Aligner.mlmodelc"
WIDEN_CHOICES = (0.0, 0.5, 1.0, 2.0)


def save(aligner, shift, variant, folder: pathlib.Path, widen: float = 0.0) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    module = torch.jit.script(Exported(aligner, shift, widen).eval())
    metadata = {"variant": variant, "timingShiftSamples": str(shift), "widen": str(widen)}
    torch.jit.save(module, str(folder / "model.pt"),
                   _extra_files={"metadata.json": json.dumps(metadata)})


def held_out_figures(folder, binary) -> dict:
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([str(common.REPO / "tools" / "eval-alignment"),
                        str(common.WORK / "held-out"), "--model", str(folder), "--binary",
                        str(binary), "--json", out.name], check=True, stdout=subprocess.DEVNULL)
        return json.loads(pathlib.Path(out.name).read_text())["aligner"]


def calibrated(aligner, variant, binary) -> tuple:
    """The audio shift and the widening weight that fit the held-out set best."""
    with tempfile.TemporaryDirectory() as scratch:
        trial = pathlib.Path(scratch) / "trial.mlmodelc"
        save(aligner, 0, variant, trial)
        figures = held_out_figures(trial, binary)
        bias = (figures["start"]["medianSignedMs"] + figures["end"]["medianSignedMs"]) / 2
        # Words found late (positive bias) are moved earlier by advancing the audio.
        shift = -int(round(bias / 1000 * common.SAMPLE_RATE))
        print(f"held-out synthetic bias {bias:.1f} ms: audio shift {shift} samples", flush=True)
        errors = {}
        for widen in WIDEN_CHOICES:
            save(aligner, shift, variant, trial, widen)
            figures = held_out_figures(trial, binary)
            errors[widen] = figures["start"]["meanMs"] + figures["end"]["meanMs"]
            print(f"widening {widen}: mean error of starts and ends {errors[widen] / 2:.1f} ms",
                  flush=True)
    return shift, min(errors, key=errors.get)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--variant", default="quillery-small-2")
    parser.add_argument("--binary", type=pathlib.Path,
                        default=common.REPO / "build" / "transcribe-cli" / "quillery-transcribe")
    args = parser.parse_args()
    aligner = Aligner()
    aligner.load_state_dict(torch.load(common.WORK / "checkpoint.pt")["model"])
    aligner.eval()
    shift, widen = calibrated(aligner, args.variant, args.binary)
    save(aligner, shift, args.variant, MODEL, widen)
    shutil.copy(common.WORK / "held-out" / "heldout-0003.wav", MODELS / "selftest.wav")
    reference = subprocess.run([str(args.binary), "reference", "--audio",
                                str(MODELS / "selftest.wav"), "--model", str(MODEL)],
                               capture_output=True, text=True, check=True)
    (MODELS / "selftest.json").write_text(reference.stdout)
    print(f"wrote {MODEL} ({(MODEL / 'model.pt').stat().st_size / 1e6:.1f} MB), "
          f"{MODELS / 'selftest.wav'} and {MODELS / 'selftest.json'}")


if __name__ == "__main__":
    main()
