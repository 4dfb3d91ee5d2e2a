#!/usr/bin/python3
"""Writes the reference values that speech/whisper/tests/network_test.cpp checks the
Whisper network against.

It reads the tiny random model's model.bin (the converted layout: binary version 6, variables by
name) and runs the encoder-decoder from its equations in float64 with numpy: the two
convolutions with GELU, the sinusoidal positions, pre-norm attention blocks, the decoder with
learned positions, causal self-attention, cross-attention and the output projection tied to the
token embedding. The inputs are ones both sides compute exactly: a mel window given by an integer
formula and a fixed token sequence.

    tools/whisper/make_tiny_model.py MODEL_FOLDER
    tools/whisper/network_reference.py MODEL_FOLDER speech/whisper/tests/network_reference.h

Needs numpy (development only; nothing runs Python at run time).
"""
import math
import struct
import sys

import numpy as np

DTYPES = {0: ("f", 4), 1: ("b", 1), 2: ("h", 2), 3: ("i", 4), 4: ("e", 2)}

TOKENS = [265, 266, 271, 275, 40, 72, 79, 262, 258, 100, 1, 263]
PREFIX = 4  # logits are also kept after the first PREFIX tokens
LOGIT_IDS = list(range(0, 1777, 111)) + [264, 275, 276]
ENCODER_SAMPLES = [(0, 0), (0, 63), (1, 5), (17, 31), (749, 2), (750, 40), (1498, 12), (1499, 63)]


def read_model(path):
    data = open(path, "rb").read()
    offset = 0

    def take(fmt):
        nonlocal offset
        values = struct.unpack_from("<" + fmt, data, offset)
        offset += struct.calcsize("<" + fmt)
        return values

    def string():
        nonlocal offset
        (length,) = take("H")
        text = data[offset:offset + length - 1].decode()
        offset += length
        return text

    assert take("I") == (6,)
    assert string() == "WhisperSpec"
    take("I")
    (count,) = take("I")
    variables = {}
    for _ in range(count):
        name = string()
        (rank,) = take("B")
        shape = take(f"{rank}I") if rank else ()
        (dtype,) = take("B")
        (nbytes,) = take("I")
        code, size = DTYPES[dtype]
        values = struct.unpack_from(f"<{nbytes // size}{code}", data, offset)
        offset += nbytes
        variables[name] = np.array(values, dtype=np.float64).reshape(shape)
    return variables


def mel_window():
    """The formula the C++ test repeats: [80 bands][3000 frames]."""
    band = np.arange(80).reshape(80, 1)
    frame = np.arange(3000).reshape(1, 3000)
    return (((band * 37 + frame * 11) % 101) / 50.0 - 1.0).astype(np.float32).astype(np.float64)


def gelu(x):
    erf = np.vectorize(math.erf)
    return 0.5 * x * (1.0 + erf(x / math.sqrt(2.0)))


def layer_norm(v, prefix, x):
    mean = x.mean(axis=-1, keepdims=True)
    variance = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(variance + 1e-5) * v[prefix + "/gamma"] + v[prefix + "/beta"]


def linear(v, prefix, x):
    return x @ v[prefix + "/weight"].T + v[prefix + "/bias"]


def conv(v, prefix, x, stride):
    """x: [channels][steps]; kernel 3, padding 1."""
    weight, bias = v[prefix + "/weight"], v[prefix + "/bias"]
    padded = np.pad(x, ((0, 0), (1, 1)))
    outputs = (x.shape[1] - 1) // stride + 1
    out = np.zeros((weight.shape[0], outputs))
    for k in range(3):
        taps = padded[:, k:k + stride * (outputs - 1) + 1:stride]
        out += weight[:, :, k] @ taps
    return out + bias.reshape(-1, 1)


def attention(q, k, v, heads, causal):
    width = q.shape[1]
    head = width // heads
    out = np.zeros_like(q)
    for h in range(heads):
        cols = slice(h * head, (h + 1) * head)
        scores = q[:, cols] @ k[:, cols].T / math.sqrt(head)
        if causal:
            scores = scores + np.triu(np.full(scores.shape, -np.inf), 1)
        scores = np.exp(scores - scores.max(axis=1, keepdims=True))
        scores /= scores.sum(axis=1, keepdims=True)
        out[:, cols] = scores @ v[:, cols]
    return out


def encoder(v, mel):
    heads = 4
    x = gelu(conv(v, "encoder/conv1", mel, 1))
    x = gelu(conv(v, "encoder/conv2", x, 2)).T
    x = x + v["encoder/position_encodings/encodings"]
    width = x.shape[1]
    layer = 0
    while f"encoder/layer_{layer}/ffn/linear_0/weight" in v:
        p = f"encoder/layer_{layer}"
        qkv = linear(v, p + "/self_attention/linear_0", layer_norm(v, p + "/self_attention/layer_norm", x))
        a = attention(qkv[:, :width], qkv[:, width:2 * width], qkv[:, 2 * width:], heads, False)
        x = x + linear(v, p + "/self_attention/linear_1", a)
        h = gelu(linear(v, p + "/ffn/linear_0", layer_norm(v, p + "/ffn/layer_norm", x)))
        x = x + linear(v, p + "/ffn/linear_1", h)
        layer += 1
    return layer_norm(v, "encoder/layer_norm", x)


def decoder(v, audio, tokens):
    """The logits after every token of the sequence, fed at once."""
    heads = 4
    embedding = v["decoder/embeddings/weight"]
    x = embedding[tokens] + v["decoder/position_encodings/encodings"][:len(tokens)]
    width = x.shape[1]
    layer = 0
    while f"decoder/layer_{layer}/ffn/linear_0/weight" in v:
        p = f"decoder/layer_{layer}"
        qkv = linear(v, p + "/self_attention/linear_0", layer_norm(v, p + "/self_attention/layer_norm", x))
        a = attention(qkv[:, :width], qkv[:, width:2 * width], qkv[:, 2 * width:], heads, True)
        x = x + linear(v, p + "/self_attention/linear_1", a)
        q = linear(v, p + "/attention/linear_0", layer_norm(v, p + "/attention/layer_norm", x))
        kv = linear(v, p + "/attention/linear_1", audio)
        a = attention(q, kv[:, :width], kv[:, width:], heads, False)
        x = x + linear(v, p + "/attention/linear_2", a)
        h = gelu(linear(v, p + "/ffn/linear_0", layer_norm(v, p + "/ffn/layer_norm", x)))
        x = x + linear(v, p + "/ffn/linear_1", h)
        layer += 1
    return layer_norm(v, "decoder/layer_norm", x) @ embedding.T


def array(name, kind, values, comment):
    lines = [f"// {comment}"] if comment else []
    lines += [f"inline constexpr std::array<{kind}, {len(values)}> {name} = {{"]
    per_line = 6
    for start in range(0, len(values), per_line):
        lines.append("    " + ", ".join(f"{value:.9g}" if kind == "double" else str(value)
                                        for value in values[start:start + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    v = read_model(sys.argv[1] + "/model.bin")
    audio = encoder(v, mel_window())
    logits = decoder(v, audio, TOKENS)
    header = f"""// Made by tools/whisper/network_reference.py (run it again to remake this file): the tiny random
// model's encoder output and logits computed in float64 from the network's equations, for the mel
// window ((band * 37 + frame * 11) % 101) / 50 - 1 and the tokens below.
#pragma once

#include <array>
#include <cstddef>

// clang-format off
namespace speech::whisper::reference {{

{array("kTokens", "int", TOKENS, "The tokens fed, in order.")}
inline constexpr std::size_t kPrefix = {PREFIX};

{array("kEncoderPositions", "int", [p for p, _ in ENCODER_SAMPLES], "Encoder output at [kEncoderPositions[i]][kEncoderChannels[i]].")}
{array("kEncoderChannels", "int", [c for _, c in ENCODER_SAMPLES], "")}
{array("kEncoderValues", "double", [audio[p, c] for p, c in ENCODER_SAMPLES], "")}

{array("kLogitIds", "int", LOGIT_IDS, "The logits at these ids: after the first kPrefix tokens and after all of them.")}
{array("kPrefixLogits", "double", [logits[PREFIX - 1, i] for i in LOGIT_IDS], "")}
{array("kFinalLogits", "double", [logits[-1, i] for i in LOGIT_IDS], "")}
// The best token after all of them, id 0 left out (its embedding row holds float16's largest value).
inline constexpr int kFinalBest = {1 + int(np.argmax(logits[-1, 1:]))};

}}  // namespace speech::whisper::reference
// clang-format on
"""
    open(sys.argv[2], "w").write(header)


if __name__ == "__main__":
    main()
