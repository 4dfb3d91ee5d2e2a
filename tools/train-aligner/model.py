"""The aligner network: log-mel features of the raw samples, a stack of dilated depthwise
convolutions with feed-forward blocks, and 29 log-probabilities every 10 ms.

Layer norm and the dense layers are written out by hand (Debian's torch build has computed wrong
weight gradients for its own LayerNorm and Conv1d); the depthwise convolution uses the library's
grouped conv1d. `check_gradients` in train.py compares both kinds of layer with plain float64
references before training starts.
"""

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
    """Twenty-millisecond frames carry the body of the network; a head at 10 ms, which also sees
    each 10 ms log-mel frame, places the labels."""

    def __init__(self, dim: int = 256, hidden: int = 512, kernel: int = 7,
                 dilations=(1, 2, 4, 8, 1, 2, 4, 8), head_dilations=(1,)):
        super().__init__()
        self.hop = HOP
        self.dim = dim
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
        self.unstack = Pointwise(dim, 2 * dim)
        self.fine = Pointwise(MELS, dim)
        self.head = torch.nn.ModuleList([Block(dim, kernel, d, hidden) for d in head_dilations])
        self.norm = LayerNorm(dim)
        self.out = Pointwise(dim, len(LABELS))

    def frames(self, samples: int) -> int:
        """Output frames for n samples: n / 160 rounded (see common.frame_count)."""
        return max(1, (samples + self.hop // 2) // self.hop)

    def features(self, audio: torch.Tensor) -> torch.Tensor:
        """Log-mel frames every 10 ms [B, 80, T], normalised over the utterance."""
        count = self.frames(audio.shape[1])
        spectrum = torch.stft(audio, self.n_fft, self.mel_hop, self.n_fft, self.window, center=True,
                              return_complex=True)
        power = spectrum.real * spectrum.real + spectrum.imag * spectrum.imag
        mel = torch.log(torch.matmul(power.transpose(1, 2), self.fbank) + 1e-6)[:, :count, :]
        mean = mel.mean(dim=1, keepdim=True)
        std = torch.sqrt(((mel - mean) ** 2).mean(dim=1, keepdim=True) + 1e-5)
        return ((mel - mean) / std).transpose(1, 2).contiguous()

    def logits(self, audio: torch.Tensor) -> torch.Tensor:
        """Unnormalised scores [B, T, 29]."""
        mel = self.features(audio)
        batch, count = mel.shape[0], mel.shape[2]
        pairs = (count + 1) // 2
        even = torch.cat([mel, mel[:, :, -1:]], dim=2) if count % 2 == 1 else mel
        stacked = even.reshape(batch, self.mels, pairs, 2).permute(0, 3, 1, 2)
        x = self.inp(stacked.reshape(batch, 2 * self.mels, pairs))
        for block in self.blocks:
            x = block(x)
        x = self.unstack(x).reshape(batch, 2, self.dim, pairs).permute(0, 2, 3, 1)
        x = x.reshape(batch, self.dim, 2 * pairs)[:, :, :count] + self.fine(mel)
        for block in self.head:
            x = block(x)
        return self.out(self.norm(x)).transpose(1, 2)

    def forward(self, audio: torch.Tensor) -> torch.Tensor:
        """Log-probabilities [B, T, 29]."""
        return torch.log_softmax(self.logits(audio), dim=2)


# Letter classes whose word edges the export may correct separately: vowels, fricatives,
# stops, and the rest (sonorants and the apostrophe). Indexed by label id - 2.
EDGE_CLASSES = ("AEIOUY", "SZFHCXJV", "PBTDKGQ", "LRMNW'")


def class_of_letter() -> list:
    return [next(i for i, group in enumerate(EDGE_CLASSES) if c in group) for c in LABELS[2:]]


class Exported(torch.nn.Module):
    """What ships: samples [1, n] in, log-probabilities [1, T, 29] out (T = n / 160 rounded),
    with timing corrections learned on held-out synthetic speech. With `pool` the frames are
    20 ms long instead (T = n / 320 rounded): every letter then holds at least 20 ms, which keeps
    the forced path from squeezing a word between its neighbours. `shift` delays (or, negative,
    advances) the audio by that many samples. Each letter class then lends its scores to the
    frame before (weight `lend_start`, so that words may start a frame earlier) and to the frame
    after (`lend_end`, so that they may end a frame later) where the network is unsure whether
    speech has begun or ended: its spans start late and end early."""

    def __init__(self, aligner: Aligner, shift: int, lend_start=(0.0,) * len(EDGE_CLASSES),
                 lend_end=(0.0,) * len(EDGE_CLASSES), pool: bool = False):
        super().__init__()
        self.aligner = aligner
        self.shift = shift
        self.pool = pool
        self.lend_start = [float(w) for w in lend_start]
        self.lend_end = [float(w) for w in lend_end]
        letter_class = torch.tensor(class_of_letter())
        self.register_buffer("start_weight", self.log_weights(lend_start, letter_class))
        self.register_buffer("end_weight", self.log_weights(lend_end, letter_class))

    @staticmethod
    def log_weights(weights, letter_class) -> torch.Tensor:
        per_class = torch.tensor([float(w) for w in weights])
        return torch.log(per_class[letter_class].clamp(min=1e-30))

    def shifted(self, audio: torch.Tensor) -> torch.Tensor:
        n = audio.shape[1]
        if self.shift > 0:
            return torch.cat([torch.zeros(1, self.shift, dtype=audio.dtype), audio], dim=1)[:, :n]
        if self.shift < 0:
            return torch.cat([audio[:, -self.shift:],
                              torch.zeros(1, -self.shift, dtype=audio.dtype)], dim=1)
        return audio

    def pooled(self, logprobs: torch.Tensor) -> torch.Tensor:
        """With `pool`, pairs of 10 ms frames merged into 20 ms ones (their mean probability),
        round(T / 2) of them."""
        if not self.pool or logprobs.shape[1] < 2:
            return logprobs
        pairs = (logprobs.shape[1] + 1) // 2
        if logprobs.shape[1] % 2 == 1:
            logprobs = torch.cat([logprobs, logprobs[:, -1:]], dim=1)
        two = logprobs.reshape(1, pairs, 2, logprobs.shape[2])
        return torch.logsumexp(two, dim=2) - 0.6931471805599453

    def corrected(self, logprobs: torch.Tensor) -> torch.Tensor:
        """The network's log-probabilities [1, T, 29] with the edge corrections."""
        logprobs = self.pooled(logprobs)
        if logprobs.shape[1] < 2:
            return logprobs
        letters = logprobs[:, :, 2:]
        edge = torch.full_like(letters[:, :1], -1e4)
        following = torch.cat([letters[:, 1:], edge], dim=1) + self.start_weight
        preceding = torch.cat([edge, letters[:, :-1]], dim=1) + self.end_weight
        letters = torch.logsumexp(torch.stack([letters, following, preceding]), dim=0)
        return torch.log_softmax(torch.cat([logprobs[:, :, :2], letters], dim=2), dim=2)

    def forward(self, audio: torch.Tensor) -> torch.Tensor:
        return self.corrected(self.aligner(self.shifted(audio)))
