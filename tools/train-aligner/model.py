"""The aligner network: log-mel features of the raw samples, a stack of dilated depthwise
convolutions with feed-forward blocks, and 29 log-probabilities every 20 ms.

Layer norm and the dense layers are written out by hand (Debian's torch build has computed wrong
weight gradients for its own LayerNorm and Conv1d); the depthwise convolution uses the library's
grouped conv1d. `check_gradients` in train.py compares both kinds of layer with plain float64
references before training starts.
"""
from typing import Optional

import torch
import torch.nn.functional as F
import torchaudio

from common import HOP, LABELS, SAMPLE_RATE

N_FFT = 400
MEL_HOP = 160
MELS = 80


class LayerNorm(torch.nn.Module):
    """Normalises [B, C, T] over its channels."""

    def __init__(self, dim: int):
        super().__init__()
        self.weight = torch.nn.Parameter(torch.ones(dim, 1))
        self.bias = torch.nn.Parameter(torch.zeros(dim, 1))

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        mean = x.mean(dim=1, keepdim=True)
        centred = x - mean
        var = (centred * centred).mean(dim=1, keepdim=True)
        return centred * torch.rsqrt(var + 1e-5) * self.weight + self.bias


class Pointwise(torch.nn.Module):
    """A linear map of the channels of [B, C, T], as one matrix product."""

    def __init__(self, inputs: int, outputs: int):
        super().__init__()
        bound = 1.0 / inputs ** 0.5
        self.weight = torch.nn.Parameter(torch.empty(outputs, inputs).uniform_(-bound, bound))
        self.bias = torch.nn.Parameter(torch.zeros(outputs, 1))

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        # A non-contiguous input has been seen to give NaN weight gradients in Debian's build.
        return torch.matmul(self.weight, x.contiguous()) + self.bias


class DepthwiseConv(torch.nn.Module):
    """A per-channel dilated convolution over time of [B, C, T] with 'same' padding."""

    def __init__(self, channels: int, kernel: int, dilation: int):
        super().__init__()
        self.pad = (kernel - 1) // 2 * dilation
        self.dilation = dilation
        self.channels = channels
        self.weight = torch.nn.Parameter(torch.randn(channels, 1, kernel) / kernel)
        self.bias = torch.nn.Parameter(torch.zeros(channels))

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        return F.conv1d(x, self.weight, self.bias, 1, self.pad, self.dilation, self.channels)


class Block(torch.nn.Module):
    def __init__(self, dim: int, kernel: int, dilation: int, hidden: int):
        super().__init__()
        self.norm1 = LayerNorm(dim)
        self.conv = DepthwiseConv(dim, kernel, dilation)
        self.norm2 = LayerNorm(dim)
        self.up = Pointwise(dim, hidden)
        self.down = Pointwise(hidden, dim)

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        x = x + self.conv(self.norm1(x))
        return x + self.down(F.gelu(self.up(self.norm2(x))))


def reference_pointwise(x: torch.Tensor, dense: Pointwise) -> torch.Tensor:
    """The dense layer in float64 as an explicit sum."""
    return torch.einsum("oi,bit->bot", dense.weight.double(), x) + dense.bias.double()


def reference_depthwise(x: torch.Tensor, conv: DepthwiseConv) -> torch.Tensor:
    """The same convolution in float64 as a sum of shifted products."""
    padded = F.pad(x, (conv.pad, conv.pad))
    frames = x.shape[2]
    weight = conv.weight.double()
    out = conv.bias.double()[None, :, None]
    for j in range(weight.shape[2]):
        start = j * conv.dilation
        out = out + padded[:, :, start:start + frames] * weight[None, :, 0, j, None]
    return out


class Aligner(torch.nn.Module):
    def __init__(self, dim: int = 256, hidden: int = 512, kernel: int = 7,
                 dilations=(1, 2, 4, 8, 1, 2, 4, 8)):
        super().__init__()
        self.hop = HOP
        self.n_fft = N_FFT
        self.mel_hop = MEL_HOP
        self.mels = MELS
        self.register_buffer("window", torch.hann_window(N_FFT), persistent=True)
        fbank = torchaudio.functional.melscale_fbanks(N_FFT // 2 + 1, 20.0, 7600.0, MELS,
                                                      SAMPLE_RATE, norm="slaney",
                                                      mel_scale="slaney")
        self.register_buffer("fbank", fbank, persistent=True)
        self.inp = Pointwise(2 * MELS, dim)
        self.blocks = torch.nn.ModuleList([Block(dim, kernel, d, hidden) for d in dilations])
        self.norm = LayerNorm(dim)
        self.out = Pointwise(dim, len(LABELS))

    def features(self, audio: torch.Tensor, frames: Optional[torch.Tensor] = None) -> torch.Tensor:
        """Normalised log-mel pairs [B, 160, T] for T = samples // 320; `frames` marks each
        utterance's valid length in a padded batch."""
        count = audio.shape[1] // self.hop
        spectrum = torch.stft(audio, self.n_fft, self.mel_hop, self.n_fft, self.window, center=True,
                          return_complex=True)
        power = spectrum.real * spectrum.real + spectrum.imag * spectrum.imag
        mel = torch.log(torch.matmul(power.transpose(1, 2), self.fbank) + 1e-6)
        mel = mel[:, : 2 * count, :]
        if frames is None:
            mean = mel.mean(dim=1, keepdim=True)
            std = torch.sqrt(((mel - mean) ** 2).mean(dim=1, keepdim=True) + 1e-5)
        else:
            mask = (torch.arange(2 * count, device=audio.device)[None, :] < 2 * frames[:, None])
            mask = mask.unsqueeze(2).to(mel.dtype)
            n = mask.sum(dim=1, keepdim=True).clamp(min=1.0)
            mean = (mel * mask).sum(dim=1, keepdim=True) / n
            std = torch.sqrt((((mel - mean) ** 2) * mask).sum(dim=1, keepdim=True) / n + 1e-5)
        mel = (mel - mean) / std
        return mel.reshape(mel.shape[0], count, 2 * self.mels).transpose(1, 2).contiguous()

    def logits(self, audio: torch.Tensor, frames: Optional[torch.Tensor] = None) -> torch.Tensor:
        """Unnormalised scores [B, T, 29]."""
        x = self.inp(self.features(audio, frames))
        for block in self.blocks:
            x = block(x)
        return self.out(self.norm(x)).transpose(1, 2)

    def forward(self, audio: torch.Tensor, frames: Optional[torch.Tensor] = None) -> torch.Tensor:
        """Log-probabilities [B, T, 29]."""
        return torch.log_softmax(self.logits(audio, frames), dim=2)


class Exported(torch.nn.Module):
    """What ships: samples [1, n] in, log-probabilities [1, n // 320, 29] out, with two timing
    corrections learned on held-out synthetic speech. `shift` delays (or, negative, advances)
    the audio by that many samples. `widen` (0 or more) lends each frame's letter scores to its
    neighbours at that weight, so that words may reach one frame further into the silence
    around them."""

    def __init__(self, aligner: Aligner, shift: int, widen: float = 0.0):
        super().__init__()
        self.aligner = aligner
        self.shift = shift
        self.widen = widen

    def forward(self, audio: torch.Tensor) -> torch.Tensor:
        n = audio.shape[1]
        if self.shift > 0:
            audio = torch.cat([torch.zeros(1, self.shift, dtype=audio.dtype), audio], dim=1)[:, :n]
        elif self.shift < 0:
            audio = torch.cat([audio[:, -self.shift:],
                               torch.zeros(1, -self.shift, dtype=audio.dtype)], dim=1)
        logprobs = self.aligner(audio)
        if self.widen <= 0.0 or logprobs.shape[1] < 2:
            return logprobs
        letters = logprobs[:, :, 2:]
        edge = torch.full_like(letters[:, :1], -1e4)
        weight = torch.log(torch.tensor(self.widen, dtype=logprobs.dtype))
        later = torch.cat([letters[:, 1:], edge], dim=1) + weight
        earlier = torch.cat([edge, letters[:, :-1]], dim=1) + weight
        letters = torch.logsumexp(torch.stack([letters, later, earlier]), dim=0)
        return torch.log_softmax(torch.cat([logprobs[:, :, :2], letters], dim=2), dim=2)
