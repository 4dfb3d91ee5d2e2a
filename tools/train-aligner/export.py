#!/usr/bin/python3
"""Stage 6: exports the trained aligner as the shipped model, with its timing calibrated on the
held-out synthetic set, and its self-test reference.

    tools/train-aligner/export.py [--variant NAME] [--binary PATH]

1. The checkpoint becomes a TorchScript module (samples [1, n] in, log-probabilities [1, T, 29]
   out) with the creator-defined metadata {"variant": NAME}.
2. It re-times the held-out synthetic set (never the real-speech benchmark); the median signed
   error of word starts and ends, averaged, becomes a shift of the audio inside the model.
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


def save(aligner, shift, variant, folder: pathlib.Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    module = torch.jit.script(Exported(aligner, shift).eval())
    metadata = {"variant": variant, "timingShiftSamples": str(shift)}
    torch.jit.save(module, str(folder / "model.pt"),
                   _extra_files={"metadata.json": json.dumps(metadata)})


def bias_ms(folder, binary) -> float:
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([str(common.REPO / "tools" / "eval-alignment"),
                        str(common.WORK / "held-out"), "--model", str(folder), "--binary",
                        str(binary), "--json", out.name], check=True)
        figures = json.loads(pathlib.Path(out.name).read_text())["aligner"]
    return (figures["start"]["medianSignedMs"] + figures["end"]["medianSignedMs"]) / 2


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--variant", default="quillery-small-1")
    parser.add_argument("--binary", type=pathlib.Path,
                        default=common.REPO / "build" / "transcribe-cli" / "quillery-transcribe")
    args = parser.parse_args()
    aligner = Aligner()
    aligner.load_state_dict(torch.load(common.WORK / "checkpoint.pt")["model"])
    aligner.eval()
    with tempfile.TemporaryDirectory() as scratch:
        trial = pathlib.Path(scratch) / "trial.mlmodelc"
        save(aligner, 0, args.variant, trial)
        bias = bias_ms(trial, args.binary)
    # Words found late (positive bias) are moved earlier by advancing the audio.
    shift = -int(round(bias / 1000 * common.SAMPLE_RATE))
    print(f"held-out synthetic bias {bias:.1f} ms: audio shift {shift} samples", flush=True)
    save(aligner, shift, args.variant, MODEL)
    shutil.copy(common.WORK / "held-out" / "heldout-0003.wav", MODELS / "selftest.wav")
    reference = subprocess.run([str(args.binary), "reference", "--audio",
                                str(MODELS / "selftest.wav"), "--model", str(MODEL)],
                               capture_output=True, text=True, check=True)
    (MODELS / "selftest.json").write_text(reference.stdout)
    print(f"wrote {MODEL} ({(MODEL / 'model.pt').stat().st_size / 1e6:.1f} MB), "
          f"{MODELS / 'selftest.wav'} and {MODELS / 'selftest.json'}")


if __name__ == "__main__":
    main()
