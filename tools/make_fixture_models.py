#!/usr/bin/python3
"""Builds the small TorchScript models the tests load, in the compiled-model folder format.

Every model frames the audio every 320 samples (20 ms), maps a few per-frame features through one
fixed linear layer and returns log-probabilities. They differ only where a test needs them to:
metadata, class count, element type and memory layout.

    tools/make_fixture_models.py OUTPUT_FOLDER
"""
import json
import pathlib
import sys

import torch



class FrameClassifier(torch.nn.Module):
    def __init__(self, classes: int, dtype: str, layout: str):
        super().__init__()
        generator = torch.Generator().manual_seed(29)
        self.weight = torch.nn.Parameter(torch.randn(classes, 4, generator=generator) * 3.0)
        self.bias = torch.nn.Parameter(torch.randn(classes, generator=generator))
        self.as_double = dtype == "float64"
        self.transposed = layout == "transposed"

    def forward(self, audio: torch.Tensor) -> torch.Tensor:
        hop = 320
        frames = audio.shape[1] // hop
        x = audio[:, : frames * hop].reshape(1, frames, hop)
        energy = torch.log(x.pow(2).mean(dim=2) + 1e-6)
        crossings = (x[:, :, 1:] * x[:, :, :-1] < 0).float().mean(dim=2)
        peak = x.abs().amax(dim=2)
        features = torch.stack([energy / 10.0, crossings, peak, torch.ones_like(peak)], dim=2)
        logprobs = torch.log_softmax(features @ self.weight.t() + self.bias, dim=2)
        if self.transposed:
            # Same values, laid out [1, C, T] in memory and viewed as [1, T, C].
            logprobs = logprobs.transpose(1, 2).contiguous().transpose(1, 2)
        if self.as_double:
            logprobs = logprobs.double()
        return logprobs


MODELS = {
    # name: (classes, dtype, layout, metadata)
    "tiny": (29, "float32", "contiguous", {"variant": "fixture-tiny-1"}),
    "no-metadata": (29, "float32", "contiguous", None),
    "classes32": (32, "float32", "contiguous", {"variant": "fixture-32"}),
    "float64": (29, "float64", "contiguous", {"variant": "fixture-float64"}),
    "transposed": (29, "float32", "transposed", {"variant": "fixture-transposed"}),
}


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    torch.manual_seed(0)
    for name, (classes, dtype, layout, metadata) in MODELS.items():
        folder = out / f"{name}.mlmodelc"
        folder.mkdir(parents=True, exist_ok=True)
        module = torch.jit.script(FrameClassifier(classes, dtype, layout).eval())
        extra = {"metadata.json": json.dumps(metadata)} if metadata else {}
        torch.jit.save(module, str(folder / "model.pt"), _extra_files=extra)
        print(folder)


if __name__ == "__main__":
    main()
