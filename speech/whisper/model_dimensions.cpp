/*
 * Works out the network's sizes from a few variables, then requires the variables of the network
 * to have exactly the shapes those sizes imply. ShapeCheck notes each name that passes, and a last
 * sweep refuses a model holding any name not noted. The sizes must therefore come first, the shape
 * and flag checks next and the sweep at the end. A failed check throws a ModelError that starts
 * with the model's path.
 */
#include "speech/whisper/model_dimensions.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "speech/whisper/log_mel.h"

namespace speech::whisper {
namespace {

using Shape = std::vector<std::size_t>;

// Gives "[384, 80, 3]" for three dimensions and "[]" for none.
std::string shapeText(const Shape& shape) {
    std::string text = "[";
    for (std::size_t d = 0; d < shape.size(); ++d) {
        text += (d == 0 ? "" : ", ") + std::to_string(shape[d]);
    }
    return text + "]";
}

// Keeps a reference to the model, which must outlive it. A name enters checked_ only once its
// check has passed. dimension and layers note nothing, so the variables they look at still need an
// expect of their own.
class ShapeCheck {
  public:
    explicit ShapeCheck(const ModelFile& model) : model_(model) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw ModelError(model_.path().string() + ": " + what);
    }

    // The dimension `axis` of a tensor whose rank is `rank`.
    std::size_t dimension(const std::string& name, std::size_t rank, std::size_t axis) const {
        const Shape& shape = model_.variable(name).shape;
        // The rank is settled before indexing, which has no bounds check; axis must be less than
        // rank.
        if (shape.size() != rank) {
            fail("the variable '" + name + "' has the shape " + shapeText(shape) + ", not rank " +
                 std::to_string(rank));
        }
        return shape[axis];
    }

    void expect(const std::string& name, const Shape& shape) {
        const Variable& variable = model_.variable(name);
        if (!variable.isFloating()) {
            fail("the variable '" + name + "' is not floating point (a quantised model?)");
        }
        if (variable.shape != shape) {
            fail("the variable '" + name + "' has the shape " + shapeText(variable.shape) +
                 " where " + shapeText(shape) + " is needed");
        }
        checked_.insert(name);
    }

    void expectFlag(const std::string& name, std::int32_t value) {
        const std::int32_t found = model_.integerScalar(name);
        if (found != value) {
            fail("the flag '" + name + "' is " + std::to_string(found) +
                 " where this network needs " + std::to_string(value));
        }
        checked_.insert(name);
    }

    // Later converters write these flags; older ones leave them out.
    void expectFlagIfPresent(const std::string& name, std::int32_t value) {
        if (model_.contains(name)) {
            expectFlag(name, value);
        }
    }

    // Accepts whatever value integerScalar returns. Noting the name is what keeps
    // expectNothingElse from refusing it.
    void expectScalar(const std::string& name) {
        model_.integerScalar(name);
        checked_.insert(name);
    }

    std::size_t heads(const std::string& name, std::size_t width) {
        const std::int32_t heads = model_.integerScalar(name);
        // Zero and negative counts are caught first, so the remainder is never taken by 0. A width
        // of 384 with 6 heads passes, at 64 per head; 5 heads do not.
        if (heads <= 0 || width % static_cast<std::size_t>(heads) != 0) {
            fail("the variable '" + name + "' gives " + std::to_string(heads) +
                 " heads, which do not divide the width " + std::to_string(width));
        }
        checked_.insert(name);
        return static_cast<std::size_t>(heads);
    }

    std::size_t layers(const std::string& stack) const {
        std::size_t count = 0;
        // Counts up from layer_0 and stops at the first gap. Layers beyond a gap are not counted,
        // so their variables go unchecked and expectNothingElse refuses them.
        while (model_.contains(stack + "/layer_" + std::to_string(count) +
                               "/self_attention/linear_0/weight")) {
            ++count;
        }
        if (count == 0) {
            fail("the " + stack + " has no layers");
        }
        return count;
    }

    void layerNorm(const std::string& prefix, std::size_t width) {
        expect(prefix + "/gamma", {width});
        expect(prefix + "/beta", {width});
    }

    void linear(const std::string& prefix, std::size_t outputs, std::size_t inputs) {
        expect(prefix + "/weight", {outputs, inputs});
        expect(prefix + "/bias", {outputs});
    }

    // Self-attention packs queries, keys and values into one projection, hence 3 * width outputs.
    // Cross-attention projects its queries separately in linear_0 and packs keys and values in
    // linear_1, hence 2 * width. For a width of 384 these are 1152 and 768 outputs, and the
    // feed-forward part widens to 1536 and back.
    void block(const std::string& prefix, std::size_t width, bool crossAttention) {
        layerNorm(prefix + "/self_attention/layer_norm", width);
        linear(prefix + "/self_attention/linear_0", 3 * width, width);
        linear(prefix + "/self_attention/linear_1", width, width);
        if (crossAttention) {
            layerNorm(prefix + "/attention/layer_norm", width);
            linear(prefix + "/attention/linear_0", width, width);
            linear(prefix + "/attention/linear_1", 2 * width, width);
            linear(prefix + "/attention/linear_2", width, width);
        }
        layerNorm(prefix + "/ffn/layer_norm", width);
        linear(prefix + "/ffn/linear_0", 4 * width, width);
        linear(prefix + "/ffn/linear_1", width, 4 * width);
    }

    // A variable the checks above did not cover would be computed by nobody.
    void expectNothingElse() const {
        for (const std::string& name : model_.names()) {
            if (checked_.count(name) == 0) {
                fail("holds the variable '" + name + "', which is no part of a Whisper model");
            }
        }
    }

  private:
    const ModelFile& model_;
    // Names that have passed a check, compared with the model's full list at the end.
    std::set<std::string> checked_;
};

}  // namespace

ModelDimensions modelDimensionsOf(const ModelFile& model) {
    ShapeCheck check(model);
    ModelDimensions d;
    // The weight is laid out as outputs, inputs, kernel, so axis 0 is the network's width and axis
    // 1 the mel bands it reads.
    d.width = check.dimension("encoder/conv1/weight", 3, 0);
    d.melBands = check.dimension("encoder/conv1/weight", 3, 1);
    // The filter bank has a fixed number of bands, so a model trained on 128, for example, stops
    // here.
    if (d.melBands != static_cast<std::size_t>(kMelBands)) {
        check.fail("the model reads " + std::to_string(d.melBands) +
                   " mel bands where this recogniser computes " + std::to_string(kMelBands));
    }
    d.audioContext = check.dimension("encoder/position_encodings/encodings", 2, 0);
    d.textContext = check.dimension("decoder/position_encodings/encodings", 2, 0);
    d.vocabularySize = check.dimension("decoder/embeddings/weight", 2, 0);
    // This comes before the head counts because a width of 0 leaves no remainder for any number of
    // heads and would pass that test.
    if (d.width == 0 || d.melBands == 0 || d.audioContext == 0 || d.textContext == 0 ||
        d.vocabularySize == 0) {
        check.fail("has a dimension of size 0");
    }
    d.encoderLayers = check.layers("encoder");
    d.decoderLayers = check.layers("decoder");
    d.encoderHeads = check.heads("encoder/num_heads", d.width);
    d.decoderHeads = check.heads("decoder/num_heads", d.width);

    // Already read for its sizes, but checked again in full: this fixes the kernel at 3, requires
    // floating point and notes the name.
    check.expect("encoder/conv1/weight", {d.width, d.melBands, 3});
    check.expect("encoder/conv1/bias", {d.width});
    check.expect("encoder/conv2/weight", {d.width, d.width, 3});
    check.expect("encoder/conv2/bias", {d.width});
    check.expect("encoder/position_encodings/encodings", {d.audioContext, d.width});
    for (std::size_t layer = 0; layer < d.encoderLayers; ++layer) {
        // Encoder layers have no cross-attention; should one hold such variables, they stay
        // unnoted and are refused at the end.
        check.block("encoder/layer_" + std::to_string(layer), d.width, false);
    }
    check.layerNorm("encoder/layer_norm", d.width);

    check.expect("decoder/embeddings/weight", {d.vocabularySize, d.width});
    check.expect("decoder/position_encodings/encodings", {d.textContext, d.width});
    for (std::size_t layer = 0; layer < d.decoderLayers; ++layer) {
        check.block("decoder/layer_" + std::to_string(layer), d.width, true);
    }
    check.layerNorm("decoder/layer_norm", d.width);
    // The output projection is the token embedding itself.
    check.expect("decoder/projection/weight", {d.vocabularySize, d.width});

    constexpr std::int32_t kGelu = 3;
    // A flag can change without altering any shape, so the shape checks alone would let a
    // different kind of decoder through.
    check.expectFlag("decoder/activation", kGelu);
    check.expectFlag("decoder/pre_norm", 1);
    check.expectFlag("decoder/alibi", 0);
    check.expectFlag("decoder/scale_embeddings", 0);
    check.expectFlag("decoder/start_from_zero_embedding", 0);
    // A file without these two passes; where they are present they must be 0, and they are noted
    // so that the final sweep accepts them.
    check.expectFlagIfPresent("decoder/alibi_use_positive_positions", 0);
    check.expectFlagIfPresent("decoder/scale_alibi", 0);
    // Generic settings of the converter; the aligning heads are the configuration's.
    check.expectScalar("decoder/alignment_heads");
    check.expectScalar("decoder/alignment_layer");
    // Has to stay behind every other check, since a name noted later would be refused here.
    check.expectNothingElse();
    return d;
}

}  // namespace speech::whisper
