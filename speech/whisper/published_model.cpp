/*
 * Builds the converted layout's variables from a publisher's safetensors file. The settings in
 * config.json are checked first, then the weights are mapped and a Mapping copies tensors out one
 * at a time under their new names, holding them as halves where that loses nothing. Mapping notes
 * the names it has taken, and its finish, which must come last because it moves the gathered
 * variables away, refuses a file with a tensor nobody took. Blocks of both stacks go through one
 * function that differs only in the decoder's attention to the encoder.
 */
#include "speech/whisper/published_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "speech/whisper/float16.h"
#include "speech/whisper/safetensors_file.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWeightsFile = "model.safetensors";

// The sizes config.json gives that the tensors do not: the head counts. The other members are
// checked to be the ones this network computes.
struct PublishedConfig {
    int encoderHeads = 0;
    int decoderHeads = 0;
};

PublishedConfig readPublishedConfig(const fs::path& file) {
    const auto fail = [&](const std::string& what) {
        throw ModelError(file.string() + ": " + what);
    };
    // The failure lambda throws, so the code after a failed check is not reached.
    std::ifstream in(file);
    if (!in) {
        fail("cannot be read");
    }
    // Parsing with exceptions off turns malformed text into a discarded value, so it ends in the
    // same ModelError as a document that is not an object.
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        fail("is not a JSON object");
    }
    const auto heads = [&](const char* key) {
        // Negative and fractional numbers are not unsigned, so they are refused here along with
        // strings and a missing key.
        if (!document.contains(key) || !document.at(key).is_number_unsigned()) {
            fail(std::string("has no head count \"") + key + "\"");
        }
        return document.at(key).get<int>();
    };
    // A key that is absent passes; only a value that is present and different is refused, with
    // both values quoted in the message.
    const auto expect = [&](const char* key, const nlohmann::json& value) {
        if (document.contains(key) && document.at(key) != value) {
            fail(std::string("\"") + key + "\" is " + document.at(key).dump() +
                 " where this network needs " + value.dump());
        }
    };
    expect("activation_function", "gelu");
    expect("scale_embedding", false);
    expect("tie_word_embeddings", true);
    return {heads("encoder_attention_heads"), heads("decoder_attention_heads")};
}

// The float32 values of `bytes` as halves, a block at a time so that no float32 copy of the
// whole tensor is made; nothing when one value is not exactly a half.
std::optional<std::vector<std::uint16_t>> exactHalvesOf(std::span<const unsigned char> bytes) {
    // Counted in values, not bytes: a full block is 16384 * 4 = 65536 bytes.
    constexpr std::size_t kBlock = 16384;
    std::vector<std::uint16_t> halves;
    halves.reserve(bytes.size() / sizeof(float));
    std::vector<float> block;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock * sizeof(float)) {
        // The last block may be shorter: 40000 values go as 16384, 16384 and 7232.
        block.resize(std::min(kBlock, (bytes.size() - at) / sizeof(float)));
        // Copied rather than read in place, because nothing guarantees that a tensor's bytes in
        // the mapping are aligned for float.
        std::memcpy(block.data(), bytes.data() + at, block.size() * sizeof(float));
        const auto exact = exactHalves(block);
        // The first inexact block ends the work, and the halves gathered so far are dropped with
        // the vector.
        if (!exact) {
            return std::nullopt;
        }
        halves.insert(halves.end(), exact->begin(), exact->end());
    }
    // An empty tensor skips the loop and so counts as exact, with no halves.
    return halves;
}

// The published float32 weights are halves widened: held as halves, they take the converted
// model's memory, and the products that read float32 widen them back exactly.
Variable variableOf(const TensorView& tensor) {
    static_assert(std::endian::native == std::endian::little, "the tensors are little-endian");
    Variable variable;
    variable.shape = tensor.shape;
    variable.storedAs = DataType::float16;
    // Tensors already in float16 are copied bit for bit. The copy fits because opening the file
    // checked that the byte range equals the element count times the item size.
    if (tensor.type == TensorType::float16) {
        variable.halves.resize(tensor.elementCount());
        std::memcpy(variable.halves.data(), tensor.bytes.data(), tensor.bytes.size());
    } else if (auto halves = exactHalvesOf(tensor.bytes)) {
        variable.halves = std::move(*halves);
    } else {
        // The choice is made for the whole tensor: a single value such as 0.1F, which no half
        // represents, keeps all of it in float32.
        variable.storedAs = DataType::float32;
        variable.values.resize(tensor.elementCount());
        std::memcpy(variable.values.data(), tensor.bytes.data(), tensor.bytes.size());
    }
    return variable;
}

// Parts stacked along their first axis: halves when every part is, float32 otherwise.
Variable concatenated(const std::vector<Variable>& parts) {
    Variable joined;
    // The first part supplies the axes after the first, so there must be at least one part. Three
    // weights of 384 x 384 become one of 1152 x 384, and three biases of 384 become one of 1152.
    joined.shape = parts.front().shape;
    joined.shape.front() = 0;
    bool halves = true;
    for (const Variable& part : parts) {
        joined.shape.front() += part.shape.front();
        halves = halves && part.storedAs == DataType::float16;
    }
    joined.storedAs = halves ? DataType::float16 : DataType::float32;
    for (const Variable& part : parts) {
        // The values are row-major, so stacking along the first axis is plain appending. One
        // float32 part is enough to send every part through floats().
        if (halves) {
            joined.halves.insert(joined.halves.end(), part.halves.begin(), part.halves.end());
        } else {
            const std::vector<float> values = part.floats();
            joined.values.insert(joined.values.end(), values.begin(), values.end());
        }
    }
    return joined;
}

Variable integerScalar(std::int32_t value) {
    Variable scalar;
    scalar.storedAs = DataType::int32;
    scalar.integers = {value};
    return scalar;
}

// Gathers the converted layout's variables from the publisher's tensors, each tensor used once:
// one left over is a part of some other network.
class Mapping {
  public:
    explicit Mapping(const SafetensorsFile& tensors) : tensors_(tensors) {}

    // Only looks the name up; it does not mark the tensor as used.
    bool has(const std::string& name) const { return tensors_.contains(name); }

    // The tensor copied out of the mapping, whose memory the copy then replaces.
    Variable take(const std::string& name) {
        // A name the file lacks makes the lookup below throw, so a tensor that is required needs
        // no check of its own by the caller.
        used_.insert(name);
        const TensorView& tensor = tensors_.tensor(name);
        Variable variable = variableOf(tensor);
        // Released only after the copy. Releasing first would still give the right values, but
        // their pages would have to be read from the file a second time.
        tensors_.release(tensor);
        return variable;
    }

    // The tensor, or zeros in the form of `like` where the publisher leaves a bias out.
    Variable takeOrZeros(const std::string& name, const Variable& like) {
        if (has(name)) {
            return take(name);
        }
        Variable zeros;
        zeros.shape = like.shape;
        // Zeros take the storage of `like` because one float32 part would make concatenated()
        // widen all the others.
        zeros.storedAs = like.storedAs;
        if (like.storedAs == DataType::float16) {
            // The half with all bits clear is zero.
            zeros.halves.assign(like.elementCount(), 0);
        } else {
            zeros.values.assign(like.elementCount(), 0.0F);
        }
        return zeros;
    }

    // A second put under the same name replaces the first.
    void put(const std::string& name, Variable variable) {
        variables_.insert_or_assign(name, std::move(variable));
    }

    // The converted name comes first and the publisher's second, as in the helpers below.
    void rename(const std::string& ours, const std::string& theirs) { put(ours, take(theirs)); }

    // Both tensors are required: a missing bias throws here, while fused() fills it with zeros.
    void linear(const std::string& ours, const std::string& theirs) {
        rename(ours + "/weight", theirs + ".weight");
        rename(ours + "/bias", theirs + ".bias");
    }

    // gamma is the factor and beta the offset applied after normalising.
    void norm(const std::string& ours, const std::string& theirs) {
        rename(ours + "/gamma", theirs + ".weight");
        rename(ours + "/beta", theirs + ".bias");
    }

    // The projections `names` of one attention as a single product, their outputs in that order.
    void fused(const std::string& ours, const std::string& attention,
               const std::vector<std::string>& names) {
        std::vector<Variable> weights;
        std::vector<Variable> biases;
        weights.reserve(names.size());
        biases.reserve(names.size());
        // Keys carry no bias: a constant added to every key shifts every score of a query alike.
        const Variable biasForm = variableOf(tensors_.tensor(attention + ".v_proj.bias"));
        // The value bias was only converted above, neither marked nor released. Both calls list
        // v_proj among the names, so this loop takes it in its turn.
        for (const std::string& name : names) {
            const std::string prefix = std::string(attention).append(".").append(name);
            weights.push_back(take(prefix + ".weight"));
            biases.push_back(takeOrZeros(prefix + ".bias", biasForm));
        }
        put(ours + "/weight", concatenated(weights));
        put(ours + "/bias", concatenated(biases));
    }

    // Counts up to the first missing index. With layers 0, 1 and 3 the result is 2, and the
    // tensors of layer 3 then stay unused and make finish() throw. Taking tensors does not change
    // the count, so callers may ask again while they map.
    std::size_t layers(const std::string& stack) const {
        std::size_t count = 0;
        while (has(stack + ".layers." + std::to_string(count) + ".self_attn.q_proj.weight")) {
            ++count;
        }
        return count;
    }

    ModelFile finish(const fs::path& file) {
        for (const std::string& name : tensors_.names()) {
            if (used_.count(name) == 0) {
                throw ModelError(file.string() + ": holds the tensor '" + name +
                                 "', which is no part of a Whisper model");
            }
        }
        // The last argument pairs the output projection with the token embedding, which is why
        // config.json may not deny tied embeddings.
        return ModelFile::fromVariables(
            file, std::move(variables_),
            {{"decoder/projection/weight", "decoder/embeddings/weight"}});
    }

  private:
    // Held by reference, so the file must outlive the mapping.
    const SafetensorsFile& tensors_;
    // The publisher's names that were taken; finish() compares them with all the names in the
    // file.
    std::set<std::string> used_;
    std::map<std::string, Variable> variables_;
};

// Maps one layer of either stack; `crossAttention` is true for the decoder, whose layers also
// attend to the encoder's output.
void mapBlock(Mapping& map, const std::string& ours, const std::string& theirs,
              bool crossAttention) {
    map.norm(ours + "/self_attention/layer_norm", theirs + ".self_attn_layer_norm");
    // Query, key and value all read the same input here, so one product can compute the three.
    map.fused(ours + "/self_attention/linear_0", theirs + ".self_attn",
              {"q_proj", "k_proj", "v_proj"});
    map.linear(ours + "/self_attention/linear_1", theirs + ".self_attn.out_proj");
    if (crossAttention) {
        map.norm(ours + "/attention/layer_norm", theirs + ".encoder_attn_layer_norm");
        // The query stays a product of its own because it reads the decoder's state, while key and
        // value read the encoder's output and are fused. The output projection is therefore
        // linear_2 here but linear_1 in self-attention.
        map.linear(ours + "/attention/linear_0", theirs + ".encoder_attn.q_proj");
        map.fused(ours + "/attention/linear_1", theirs + ".encoder_attn", {"k_proj", "v_proj"});
        map.linear(ours + "/attention/linear_2", theirs + ".encoder_attn.out_proj");
    }
    // Despite its name, the publisher's final_layer_norm belongs to this block's feed-forward
    // part; the norm that ends the whole stack is mapped by readPublishedModel.
    map.norm(ours + "/ffn/layer_norm", theirs + ".final_layer_norm");
    map.linear(ours + "/ffn/linear_0", theirs + ".fc1");
    map.linear(ours + "/ffn/linear_1", theirs + ".fc2");
}

}  // namespace

// The error_code overloads make a missing or unreadable path count as false instead of throwing.
bool holdsPublishedModel(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / kWeightsFile, error) &&
           fs::is_regular_file(folder / "generation_config.json", error);
}

ModelFile readPublishedModel(const fs::path& folder) {
    // Read before the weights are opened, so settings this network does not compute are refused
    // before any tensor is copied.
    const PublishedConfig config = readPublishedConfig(folder / "config.json");
    const fs::path file = folder / kWeightsFile;
    const SafetensorsFile tensors = SafetensorsFile::open(file);
    // Declared after `tensors`, which it refers to, and so destroyed before it.
    Mapping map(tensors);

    map.linear("encoder/conv1", "model.encoder.conv1");
    map.linear("encoder/conv2", "model.encoder.conv2");
    map.rename("encoder/position_encodings/encodings", "model.encoder.embed_positions.weight");
    for (std::size_t layer = 0; layer < map.layers("model.encoder"); ++layer) {
        mapBlock(map, "encoder/layer_" + std::to_string(layer),
                 "model.encoder.layers." + std::to_string(layer), false);
    }
    map.norm("encoder/layer_norm", "model.encoder.layer_norm");

    map.rename("decoder/embeddings/weight", "model.decoder.embed_tokens.weight");
    map.rename("decoder/position_encodings/encodings", "model.decoder.embed_positions.weight");
    for (std::size_t layer = 0; layer < map.layers("model.decoder"); ++layer) {
        mapBlock(map, "decoder/layer_" + std::to_string(layer),
                 "model.decoder.layers." + std::to_string(layer), true);
    }
    map.norm("decoder/layer_norm", "model.decoder.layer_norm");

    // What the converted file states as flags, this network is by construction.
    map.put("encoder/num_heads", integerScalar(config.encoderHeads));
    map.put("decoder/num_heads", integerScalar(config.decoderHeads));
    constexpr std::int32_t kGelu = 3;
    map.put("decoder/activation", integerScalar(kGelu));
    map.put("decoder/pre_norm", integerScalar(1));
    map.put("decoder/alibi", integerScalar(0));
    map.put("decoder/scale_embeddings", integerScalar(0));
    map.put("decoder/start_from_zero_embedding", integerScalar(0));
    map.put("decoder/alignment_heads", integerScalar(1));
    map.put("decoder/alignment_layer", integerScalar(-1));
    return map.finish(file);
}

}  // namespace speech::whisper
