#!/usr/bin/python3
"""Writes the tiny random Whisper model in its publisher's layout, and its converted twin.

The weights are make_tiny_model.py's, with the attention key biases set to zero, since the
publisher's layout has none. PUBLISHED_FOLDER gets what a hub snapshot holds: model.safetensors
(the encoder's tensors float32, the decoder's float16, under the publisher's names, the query, key
and value projections apart and the output projection tied to the token embedding), config.json,
generation_config.json, vocab.json with added_tokens.json and preprocessor_config.json.
CONVERTED_FOLDER gets the same weights in the converted layout make_tiny_model.py writes, so
that the two folders must recognise alike.

    tools/whisper/make_tiny_published_model.py PUBLISHED_FOLDER CONVERTED_FOLDER
"""
import json
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_tiny_model as tiny  # noqa: E402

WIDTH = tiny.WIDTH


def halves(data):
    return list(struct.unpack(f"<{len(data) // 2}e", data))


def zero_key_biases(writer):
    """The converted layout's fused biases with the key rows zero."""
    for name, (shape, dtype, data) in list(writer.variables.items()):
        if name.endswith("/self_attention/linear_0/bias"):
            keys = slice(WIDTH, 2 * WIDTH)
        elif name.endswith("/attention/linear_1/bias"):
            keys = slice(0, WIDTH)
        else:
            continue
        values = halves(data)
        values[keys] = [0.0] * WIDTH
        writer.tensor(name, shape, values)


class PublishedTensors:
    """The publisher's tensors, split back out of the converted variables."""

    def __init__(self, writer):
        self.variables = writer.variables
        self.tensors = {}

    def put(self, name, shape, values):
        # The encoder's tensors in float32, the decoder's in float16: the reader takes both.
        dtype = "F32" if name.startswith("model.encoder.") else "F16"
        self.tensors[name] = (dtype, shape, values)

    def values(self, ours):
        shape, _, data = self.variables[ours]
        return shape, halves(data)

    def rename(self, theirs, ours):
        shape, values = self.values(ours)
        self.put(theirs, shape, values)

    def linear(self, theirs, ours):
        self.rename(theirs + ".weight", ours + "/weight")
        self.rename(theirs + ".bias", ours + "/bias")

    def norm(self, theirs, ours):
        self.rename(theirs + ".weight", ours + "/gamma")
        self.rename(theirs + ".bias", ours + "/beta")

    def split(self, theirs, ours, names):
        (rows, inputs), weight = self.values(ours + "/weight")
        _, bias = self.values(ours + "/bias")
        for part, name in enumerate(names):
            self.put(f"{theirs}.{name}.weight", [WIDTH, inputs],
                     weight[part * WIDTH * inputs:(part + 1) * WIDTH * inputs])
            if name != "k_proj":
                self.put(f"{theirs}.{name}.bias", [WIDTH], bias[part * WIDTH:(part + 1) * WIDTH])

    def block(self, theirs, ours, cross_attention):
        self.norm(theirs + ".self_attn_layer_norm", ours + "/self_attention/layer_norm")
        self.split(theirs + ".self_attn", ours + "/self_attention/linear_0",
                   ["q_proj", "k_proj", "v_proj"])
        self.linear(theirs + ".self_attn.out_proj", ours + "/self_attention/linear_1")
        if cross_attention:
            self.norm(theirs + ".encoder_attn_layer_norm", ours + "/attention/layer_norm")
            self.linear(theirs + ".encoder_attn.q_proj", ours + "/attention/linear_0")
            self.split(theirs + ".encoder_attn", ours + "/attention/linear_1",
                       ["k_proj", "v_proj"])
            self.linear(theirs + ".encoder_attn.out_proj", ours + "/attention/linear_2")
        self.norm(theirs + ".final_layer_norm", ours + "/ffn/layer_norm")
        self.linear(theirs + ".fc1", ours + "/ffn/linear_0")
        self.linear(theirs + ".fc2", ours + "/ffn/linear_1")

    def map_all(self):
        self.linear("model.encoder.conv1", "encoder/conv1")
        self.linear("model.encoder.conv2", "encoder/conv2")
        self.rename("model.encoder.embed_positions.weight", "encoder/position_encodings/encodings")
        for layer in range(tiny.ENCODER_LAYERS):
            self.block(f"model.encoder.layers.{layer}", f"encoder/layer_{layer}", False)
        self.norm("model.encoder.layer_norm", "encoder/layer_norm")
        self.rename("model.decoder.embed_tokens.weight", "decoder/embeddings/weight")
        self.rename("model.decoder.embed_positions.weight", "decoder/position_encodings/encodings")
        for layer in range(tiny.DECODER_LAYERS):
            self.block(f"model.decoder.layers.{layer}", f"decoder/layer_{layer}", True)
        self.norm("model.decoder.layer_norm", "decoder/layer_norm")

    def safetensors(self):
        header = {"__metadata__": {"format": "pt"}}
        data = []
        offset = 0
        for name in sorted(self.tensors):
            dtype, shape, values = self.tensors[name]
            packed = struct.pack(f"<{len(values)}{'f' if dtype == 'F32' else 'e'}", *values)
            header[name] = {"dtype": dtype, "shape": shape,
                            "data_offsets": [offset, offset + len(packed)]}
            data.append(packed)
            offset += len(packed)
        text = json.dumps(header, separators=(",", ":")).encode()
        text += b" " * (-(8 + len(text)) % 8)
        return struct.pack("<Q", len(text)) + text + b"".join(data)


def write_published(folder, writer, tokens):
    ids = {token: index for index, token in enumerate(tokens)}
    end_of_text = ids["<|endoftext|>"]
    tensors = PublishedTensors(writer)
    tensors.map_all()
    (folder / "model.safetensors").write_bytes(tensors.safetensors())
    config = {
        "model_type": "whisper", "d_model": WIDTH, "encoder_layers": tiny.ENCODER_LAYERS,
        "decoder_layers": tiny.DECODER_LAYERS, "encoder_attention_heads": tiny.HEADS,
        "decoder_attention_heads": tiny.HEADS, "encoder_ffn_dim": 4 * WIDTH,
        "decoder_ffn_dim": 4 * WIDTH, "num_mel_bins": tiny.MELS,
        "max_source_positions": tiny.AUDIO_CONTEXT, "max_target_positions": tiny.TEXT_CONTEXT,
        "vocab_size": len(tokens), "activation_function": "gelu", "scale_embedding": False,
    }
    converted = tiny.config(tokens)
    generation = {
        "alignment_heads": converted["alignment_heads"],
        "begin_suppress_tokens": converted["suppress_ids_begin"],
        "suppress_tokens": converted["suppress_ids"],
        "lang_to_id": {f"<|{language}|>": ids[f"<|{language}|>"] for language in tiny.LANGUAGES},
        "task_to_id": {"transcribe": ids["<|transcribe|>"], "translate": ids["<|translate|>"]},
        "no_timestamps_token_id": ids["<|notimestamps|>"],
        "decoder_start_token_id": ids["<|startoftranscript|>"],
        "eos_token_id": end_of_text, "max_initial_timestamp_index": 50,
        "max_length": tiny.TEXT_CONTEXT,
    }
    preprocessor = {"feature_size": tiny.MELS, "n_fft": 400, "hop_length": 160,
                    "chunk_length": 30, "sampling_rate": 16000}
    files = {
        "config.json": config,
        "generation_config.json": generation,
        "vocab.json": {token: ids[token] for token in tokens[:end_of_text + 1]},
        "added_tokens.json": {token: ids[token] for token in tokens[end_of_text + 1:]},
        "preprocessor_config.json": preprocessor,
    }
    for name, document in files.items():
        (folder / name).write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n",
                                   "utf-8")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    published, converted = (pathlib.Path(argument) for argument in sys.argv[1:])
    tokens = tiny.vocabulary()
    writer = tiny.weights(len(tokens))
    zero_key_biases(writer)
    published.mkdir(parents=True, exist_ok=True)
    write_published(published, writer, tokens)
    converted.mkdir(parents=True, exist_ok=True)
    (converted / "vocabulary.txt").write_text("".join(t + "\n" for t in tokens), "utf-8")
    (converted / "config.json").write_text(json.dumps(tiny.config(tokens), indent=2) + "\n",
                                           "utf-8")
    (converted / "model.bin").write_bytes(writer.bytes())


if __name__ == "__main__":
    main()
