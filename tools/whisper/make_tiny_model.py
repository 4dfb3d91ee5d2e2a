#!/usr/bin/python3
"""Writes a tiny Whisper model with random weights, in the folder layout the recogniser reads.

The layout is a converted Whisper model's: model.bin (binary version 6, WhisperSpec revision 3,
every tensor float16, the output projection an alias of the token embedding), config.json and
vocabulary.txt. It has 2 encoder and 2 decoder layers of width 64 with 4 heads, 80 mel bands, the
real context lengths (1500 audio positions, 448 text positions) and a small vocabulary: the 256
byte tokens, a few merges, then the special tokens in Whisper's order with 4 languages and all
1501 timestamps. The weights come from a fixed seed, so every run writes the same bytes.

A few tensors hold values the tests know:
  decoder/layer_norm/gamma[i] = 1 + i / 64, decoder/layer_norm/beta[i] = -i / 128
  decoder/embeddings/weight row 0 = 0.5, -2, 65504, 2**-24 (the largest and smallest float16), 0...

    tools/whisper/make_tiny_model.py OUTPUT_FOLDER
"""
import json
import pathlib
import random
import struct
import sys

WIDTH = 64
HEADS = 4
MELS = 80
ENCODER_LAYERS = 2
DECODER_LAYERS = 2
AUDIO_CONTEXT = 1500
TEXT_CONTEXT = 448
LANGUAGES = ["en", "zh", "de", "es"]
MERGES = ["Ġt", "Ġa", "he", "in", "Ġthe", "ĠHello", "Ġworld", "Ã©"]

INT8, INT16, FLOAT16 = 1, 2, 4


def byte_tokens():
    """The 256 one-byte tokens in GPT-2's order: printable bytes as themselves, the rest shifted."""
    printable = list(range(33, 127)) + list(range(161, 173)) + list(range(174, 256))
    others = [b for b in range(256) if b not in printable]
    return [chr(b) for b in printable] + [chr(256 + n) for n in range(len(others))]


def vocabulary():
    tokens = byte_tokens() + MERGES
    tokens += ["<|endoftext|>", "<|startoftranscript|>"]
    tokens += [f"<|{language}|>" for language in LANGUAGES]
    tokens += ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>",
               "<|nocaptions|>", "<|notimestamps|>"]
    tokens += [f"<|{step * 0.02:.2f}|>" for step in range(1501)]
    return tokens


class ModelWriter:
    def __init__(self):
        self.variables = {}

    def tensor(self, name, shape, values):
        count = 1
        for dim in shape:
            count *= dim
        assert len(values) == count, name
        self.variables[name] = (shape, FLOAT16, struct.pack(f"<{count}e", *values))

    def random(self, rng, name, shape, scale):
        count = 1
        for dim in shape:
            count *= dim
        self.tensor(name, shape, [rng.gauss(0.0, scale) for _ in range(count)])

    def scalar(self, name, dtype, value):
        self.variables[name] = ([], dtype, struct.pack("<b" if dtype == INT8 else "<h", value))

    def bytes(self):
        def string(text):
            data = text.encode() + b"\0"
            return struct.pack("<H", len(data)) + data

        out = [struct.pack("<I", 6), string("WhisperSpec"), struct.pack("<I", 3),
               struct.pack("<I", len(self.variables))]
        for name in sorted(self.variables):
            shape, dtype, data = self.variables[name]
            out += [string(name), struct.pack("<B", len(shape)),
                    struct.pack(f"<{len(shape)}I", *shape), struct.pack("<B", dtype),
                    struct.pack("<I", len(data)), data]
        out += [struct.pack("<I", 1), string("decoder/projection/weight"),
                string("decoder/embeddings/weight")]
        return b"".join(out)


def layer_norm(writer, rng, prefix):
    writer.tensor(prefix + "/gamma", [WIDTH], [1.0 + rng.gauss(0.0, 0.05) for _ in range(WIDTH)])
    writer.random(rng, prefix + "/beta", [WIDTH], 0.05)


def linear(writer, rng, prefix, outputs, inputs):
    writer.random(rng, prefix + "/weight", [outputs, inputs], inputs ** -0.5)
    writer.random(rng, prefix + "/bias", [outputs], 0.02)


def block(writer, rng, prefix, cross_attention):
    layer_norm(writer, rng, prefix + "/self_attention/layer_norm")
    linear(writer, rng, prefix + "/self_attention/linear_0", 3 * WIDTH, WIDTH)
    linear(writer, rng, prefix + "/self_attention/linear_1", WIDTH, WIDTH)
    if cross_attention:
        layer_norm(writer, rng, prefix + "/attention/layer_norm")
        linear(writer, rng, prefix + "/attention/linear_0", WIDTH, WIDTH)
        linear(writer, rng, prefix + "/attention/linear_1", 2 * WIDTH, WIDTH)
        linear(writer, rng, prefix + "/attention/linear_2", WIDTH, WIDTH)
    layer_norm(writer, rng, prefix + "/ffn/layer_norm")
    linear(writer, rng, prefix + "/ffn/linear_0", 4 * WIDTH, WIDTH)
    linear(writer, rng, prefix + "/ffn/linear_1", WIDTH, 4 * WIDTH)


def model(vocabulary_size):
    return weights(vocabulary_size).bytes()


def weights(vocabulary_size):
    """The model's variables, in a writer, before they are laid out."""
    rng = random.Random(27)
    writer = ModelWriter()
    writer.random(rng, "encoder/conv1/weight", [WIDTH, MELS, 3], (3 * MELS) ** -0.5)
    writer.random(rng, "encoder/conv1/bias", [WIDTH], 0.02)
    writer.random(rng, "encoder/conv2/weight", [WIDTH, WIDTH, 3], (3 * WIDTH) ** -0.5)
    writer.random(rng, "encoder/conv2/bias", [WIDTH], 0.02)
    writer.random(rng, "encoder/position_encodings/encodings", [AUDIO_CONTEXT, WIDTH], 0.5)
    for layer in range(ENCODER_LAYERS):
        block(writer, rng, f"encoder/layer_{layer}", cross_attention=False)
    layer_norm(writer, rng, "encoder/layer_norm")
    writer.scalar("encoder/num_heads", INT16, HEADS)

    embedding = [rng.gauss(0.0, 0.5) for _ in range(vocabulary_size * WIDTH)]
    embedding[:WIDTH] = [0.5, -2.0, 65504.0, 2.0 ** -24] + [0.0] * (WIDTH - 4)
    writer.tensor("decoder/embeddings/weight", [vocabulary_size, WIDTH], embedding)
    writer.random(rng, "decoder/position_encodings/encodings", [TEXT_CONTEXT, WIDTH], 0.1)
    for layer in range(DECODER_LAYERS):
        block(writer, rng, f"decoder/layer_{layer}", cross_attention=True)
    writer.tensor("decoder/layer_norm/gamma", [WIDTH], [1.0 + i / 64 for i in range(WIDTH)])
    writer.tensor("decoder/layer_norm/beta", [WIDTH], [-i / 128 for i in range(WIDTH)])
    writer.scalar("decoder/num_heads", INT16, HEADS)
    writer.scalar("decoder/activation", INT8, 3)  # GELU
    writer.scalar("decoder/alibi", INT8, 0)
    writer.scalar("decoder/pre_norm", INT8, 1)
    writer.scalar("decoder/scale_embeddings", INT8, 0)
    writer.scalar("decoder/start_from_zero_embedding", INT8, 0)
    writer.scalar("decoder/alignment_heads", INT16, 1)
    writer.scalar("decoder/alignment_layer", INT16, -1)
    return writer


def config(tokens):
    ids = {token: index for index, token in enumerate(tokens)}
    specials = ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>",
                "<|nocaptions|>"]
    return {
        "alignment_heads": [[1, 0], [1, 2]],
        "lang_ids": [ids[f"<|{language}|>"] for language in LANGUAGES],
        "suppress_ids": [1, 2, 7, 8] + [ids["<|startoftranscript|>"]] + [ids[s] for s in specials],
        "suppress_ids_begin": [ids["Ġ"], ids["<|endoftext|>"]],
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    tokens = vocabulary()
    (folder / "vocabulary.txt").write_text("".join(token + "\n" for token in tokens), "utf-8")
    (folder / "config.json").write_text(json.dumps(config(tokens), indent=2) + "\n", "utf-8")
    (folder / "model.bin").write_bytes(model(len(tokens)))


if __name__ == "__main__":
    main()
