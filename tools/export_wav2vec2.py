#!/usr/bin/python3
"""Exports a torchaudio wav2vec2 CTC model into the aligner's model folder format.

    tools/export_wav2vec2.py OUTPUT_FOLDER [--random] [--audio SPEECH.wav] [--binary PATH]

Without --random it loads torchaudio's WAV2VEC2_ASR_BASE_960H bundle (29 labels in exactly the
aligner's order; its weights are downloaded, so this needs a machine with internet). With
--random it builds the same architecture with random weights, to test the export where weights
cannot be had. It writes OUTPUT_FOLDER/Wav2Vec2Aligner.mlmodelc/model.pt (samples [1, n] in,
log-probabilities [1, T, 29] out, metadata {"variant"}), and beside it selftest.wav (the first
seconds of --audio, default the bundled sample) and selftest.json (`quillery-transcribe
reference` for it).
"""
import argparse
import json
import pathlib
import subprocess
import wave

import torch
import torchaudio

REPO = pathlib.Path(__file__).resolve().parent.parent
LABELS = "-|ETAONIHSRDLUMWCFGYPBVK'XJQZ"


class LogProbabilities(torch.nn.Module):
    def __init__(self, model: torch.nn.Module):
        super().__init__()
        self.model = model

    def forward(self, audio: torch.Tensor) -> torch.Tensor:
        emissions, _ = self.model(audio)
        return torch.log_softmax(emissions, dim=-1)


def load(random: bool):
    if random:
        return torchaudio.models.wav2vec2_base(aux_num_out=len(LABELS)), "wav2vec2-base-random"
    bundle = torchaudio.pipelines.WAV2VEC2_ASR_BASE_960H
    labels = "".join(bundle.get_labels())
    if labels != LABELS:
        raise SystemExit(f"the bundle's labels {labels!r} are not the aligner's {LABELS!r}")
    return bundle.get_model(), "wav2vec2-base-960h"


def write_excerpt(source: pathlib.Path, target: pathlib.Path, seconds: float) -> None:
    with wave.open(str(source)) as w:
        if w.getframerate() != 16000 or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise SystemExit(f"{source} is not 16 kHz mono 16-bit")
        frames = w.readframes(int(seconds * 16000))
    with wave.open(str(target), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes(frames)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--random", action="store_true")
    parser.add_argument("--audio", type=pathlib.Path,
                        default=REPO / "samples" / "sense-and-sensibility.wav")
    parser.add_argument("--binary", type=pathlib.Path,
                        default=REPO / "build" / "transcribe-cli" / "quillery-transcribe")
    args = parser.parse_args()
    torch.manual_seed(0)
    model, variant = load(args.random)
    module = torch.jit.script(LogProbabilities(model.eval()))
    folder = args.output / "Wav2Vec2Aligner.mlmodelc"
    folder.mkdir(parents=True, exist_ok=True)
    torch.jit.save(module, str(folder / "model.pt"),
                   _extra_files={"metadata.json": json.dumps({"variant": variant})})
    write_excerpt(args.audio, args.output / "selftest.wav", 4.0)
    reference = subprocess.run([str(args.binary), "reference", "--audio",
                                str(args.output / "selftest.wav"), "--model", str(folder)],
                               capture_output=True, text=True, check=True)
    (args.output / "selftest.json").write_text(reference.stdout)
    print(f"wrote {folder} ({(folder / 'model.pt').stat().st_size / 1e6:.0f} MB), selftest.wav "
          "and selftest.json")


if __name__ == "__main__":
    main()
