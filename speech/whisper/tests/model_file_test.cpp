/*
 * Checks the reading of model.bin and the derivation of the network's dimensions from it. Good
 * input comes from the tiny model on disk and from ModelBytes, which builds a small file in
 * memory. Bad input is made by copying the tiny model, changing a few bytes through a Damage and
 * loading the result, either to fail in ModelFile::load or to load and then fail in
 * modelDimensionsOf. The edits rely on byte offsets in the format, so recordOf, rankOf and the
 * fixed numbers must change together with the layout.
 */
#include "speech/whisper/model_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/testing/scratch_folder.h"
#include "speech/whisper/model_dimensions.h"

namespace speech::whisper {
namespace {

using Bytes = std::vector<unsigned char>;

const std::filesystem::path kTinyModel = WHISPER_TINY_MODEL;

// A file that cannot be opened gives an empty vector here, not an error, so a caller has to check
// the size.
Bytes readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Overwrites four bytes in place, lowest first, whatever the byte order of the machine. The bytes
// must already exist: nothing is grown here.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Where the record of the variable `name` starts: its name's length.
std::size_t recordOf(const Bytes& bytes, const std::string& name) {
    // The needle is the name as stored: a two-byte length that counts the closing zero, the name,
    // the zero. With the length in front, a name that is merely the tail of a longer one does not
    // match. The high length byte is fixed at 0, so names of up to 254 characters can be found.
    Bytes needle = {static_cast<unsigned char>(name.size() + 1), 0};
    needle.insert(needle.end(), name.begin(), name.end());
    needle.push_back(0);
    // The first match is taken. An alias at the end of the file stores its target's name in the
    // same form, but the variable's own record comes earlier.
    const auto found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    EXPECT_NE(found, bytes.end()) << name;
    return static_cast<std::size_t>(found - bytes.begin());
}

// The offset of the rank byte of the variable `name`.
std::size_t rankOf(const Bytes& bytes, const std::string& name) {
    // Skips the two length bytes, the name and its closing zero. From the rank byte r, the
    // dimensions follow at r + 1 with four bytes each, then one type byte, four bytes of data size
    // and the data. A scalar has no dimensions, so its type is at r + 1, its size at r + 2 and its
    // value at r + 6.
    return recordOf(bytes, name) + 2 + name.size() + 1;
}

TEST(ModelFile, TinyModelHasEveryVariableWithTheValuesItsScriptWrote) {
    const ModelFile model = ModelFile::load(kTinyModel / "model.bin");
    // The sum is 84 stored variables. The output projection is not among them, being an alias.
    EXPECT_EQ(model.names().size(), 5U + 2 * 12 + 3 + 2 + 2 * 20 + 3 + 7);
    const Variable& conv1 = model.variable("encoder/conv1/weight");
    EXPECT_EQ(conv1.shape, (std::vector<std::size_t>{64, 80, 3}));
    EXPECT_EQ(conv1.storedAs, DataType::float16);
    EXPECT_EQ(conv1.halves.size(), 64U * 80 * 3);
    EXPECT_TRUE(conv1.values.empty());
    EXPECT_TRUE(conv1.integers.empty());

    // These values are fractions with few bits, such as 1.984375 and -0.4921875 for i = 63, which
    // a float16 holds exactly, so they are compared without a tolerance.
    const std::vector<float> gamma = model.variable("decoder/layer_norm/gamma").floats();
    const std::vector<float> beta = model.variable("decoder/layer_norm/beta").floats();
    ASSERT_EQ(gamma.size(), 64U);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(gamma[i], 1.0F + float(i) / 64) << i;
        EXPECT_EQ(beta[i], -float(i) / 128) << i;
    }
    const Variable& embedding = model.variable("decoder/embeddings/weight");
    EXPECT_EQ(embedding.shape[1], 64U);
    // The first row starts with chosen values, among them the largest finite float16, 65504, and
    // the smallest positive one, 2^-24. A row is 64 wide, so index 64 is the start of the second
    // row.
    const std::vector<float> embeddingValues = embedding.floats();
    EXPECT_EQ(embeddingValues[0], 0.5F);
    EXPECT_EQ(embeddingValues[1], -2.0F);
    EXPECT_EQ(embeddingValues[2], 65504.0F);
    EXPECT_EQ(embeddingValues[3], std::ldexp(1.0F, -24));
    // The random rows are small numbers, none of them zero.
    EXPECT_NE(embeddingValues[64], 0.0F);
    EXPECT_LT(std::fabs(embeddingValues[64]), 4.0F);

    EXPECT_EQ(model.integerScalar("decoder/num_heads"), 4);
    EXPECT_EQ(model.integerScalar("decoder/activation"), 3);
    // A negative int16 shows that the sign survives widening: read as unsigned, the same bits
    // would be 65535.
    EXPECT_EQ(model.integerScalar("decoder/alignment_layer"), -1);
    EXPECT_EQ(model.variable("decoder/alignment_layer").storedAs, DataType::int16);
    // Gamma is neither an integer nor a scalar, and asking for it as one must throw.
    EXPECT_THROW(model.integerScalar("decoder/layer_norm/gamma"), ModelError);
}

TEST(ModelFile, TheOutputProjectionIsAnAliasOfTheTokenEmbedding) {
    const ModelFile model = ModelFile::load(kTinyModel / "model.bin");
    EXPECT_TRUE(model.contains("decoder/projection/weight"));
    // The addresses are compared, not the contents: both names must lead to the same Variable, so
    // the large matrix is held once.
    EXPECT_EQ(&model.variable("decoder/projection/weight"),
              &model.variable("decoder/embeddings/weight"));
    const std::vector<std::string> names = model.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "decoder/projection/weight"), 0);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    try {
        model.variable("decoder/projection/bias");
        FAIL() << "an absent variable was found";
    } catch (const ModelError& error) {
        EXPECT_EQ(std::string(error.what()), (kTinyModel / "model.bin").string() +
                                                 ": has no variable 'decoder/projection/bias'");
    }
}

TEST(ModelFile, DimensionsOfTheTinyModelComeFromItsShapes) {
    const ModelDimensions d = modelDimensionsOf(ModelFile::load(kTinyModel / "model.bin"));
    EXPECT_EQ(d.melBands, 80U);
    EXPECT_EQ(d.audioContext, 1500U);
    EXPECT_EQ(d.width, 64U);
    EXPECT_EQ(d.encoderLayers, 2U);
    EXPECT_EQ(d.encoderHeads, 4U);
    EXPECT_EQ(d.textContext, 448U);
    EXPECT_EQ(d.decoderLayers, 2U);
    EXPECT_EQ(d.decoderHeads, 4U);
    EXPECT_EQ(d.vocabularySize, 1777U);
}

TEST(ModelFile, HalfAndBfloat16BecomeTheirExactFloats) {
    struct Case {
        std::uint16_t bits;
        float value;
    };
    // A half is a sign bit, five exponent bits biased by 15 and ten fraction bits. 0x3555 has
    // exponent 13 and fraction 341, which gives (1 + 341/1024) * 2^-2 = 0.333251953125. With
    // exponent 0 there is no implied leading 1, and the fraction counts steps of 2^-24.
    const Case halves[] = {
        {0x3c00, 1.0F},
        {0xc000, -2.0F},
        {0x3555, 0.333251953125F},
        {0x7bff, 65504.0F},
        {0x0400, std::ldexp(1.0F, -14)},     // the smallest normal
        {0x03ff, std::ldexp(1023.0F, -24)},  // the largest subnormal
        {0x0001, std::ldexp(1.0F, -24)},
        {0x8001, -std::ldexp(1.0F, -24)},
        {0x7c00, std::numeric_limits<float>::infinity()},
        {0xfc00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : halves) {
        EXPECT_EQ(floatFromHalf(c.bits), c.value) << std::hex << c.bits;
    }
    // NaN equals nothing, itself included, so it cannot stand in the table. Minus zero equals plus
    // zero, so its sign needs a check of its own.
    EXPECT_TRUE(std::isnan(floatFromHalf(0x7e00)));
    EXPECT_TRUE(std::signbit(floatFromHalf(0x8000)));
    EXPECT_EQ(floatFromHalf(0x8000), 0.0F);
    // A bfloat16 is the upper half of a float32: 0xc040 stands for 0xc0400000, which is -3. 0x0001
    // becomes 0x00010000, a subnormal of 2^16 steps of 2^-149, hence 2^-133.
    EXPECT_EQ(floatFromBfloat16(0x3f80), 1.0F);
    EXPECT_EQ(floatFromBfloat16(0xc040), -3.0F);
    EXPECT_EQ(floatFromBfloat16(0x0001), std::ldexp(1.0F, -133));
}

// A model.bin of a few variables of every type, written as the format lays them out.
class ModelBytes {
  public:
    ModelBytes() {
        u32(6);
        string("WhisperSpec");
        u32(3);
        // Remembers where the variable count goes, offset 22 here: 4 bytes of version, 14 of model
        // type and 4 of revision come before it. The zero written next holds the place until
        // variable() updates it.
        countAt_ = bytes_.size();
        u32(0);
    }
    // Appends one record and brings the count in the header up to date. The data goes in as given,
    // already little-endian, and its length is not checked against the shape, so the two must be
    // kept in step by the caller.
    void variable(const std::string& name, const std::vector<std::uint32_t>& shape, DataType type,
                  const Bytes& data) {
        string(name);
        bytes_.push_back(static_cast<unsigned char>(shape.size()));
        for (const std::uint32_t dimension : shape) {
            u32(dimension);
        }
        bytes_.push_back(static_cast<unsigned char>(type));
        u32(static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        putU32(bytes_, countAt_, ++variables_);
    }
    // Ends the file with an alias count of zero. To be called once, after the last variable, since
    // a further record would land behind the alias count.
    Bytes finish() {
        u32(0);
        return bytes_;
    }

  private:
    void u32(std::uint32_t value) {
        bytes_.resize(bytes_.size() + 4);
        putU32(bytes_, bytes_.size() - 4, value);
    }
    void string(const std::string& text) {
        // The stored length includes the closing zero, so "WhisperSpec" with its 11 letters is
        // written as 12. Just the low length byte is filled in, which limits a text to 254
        // characters.
        bytes_.push_back(static_cast<unsigned char>(text.size() + 1));
        bytes_.push_back(0);
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
    }
    Bytes bytes_;
    std::size_t countAt_ = 0;
    std::uint32_t variables_ = 0;
};

TEST(ModelFile, EveryElementTypeIsReadLittleEndian) {
    ModelBytes writer;
    // Lowest byte first, 00 00 c0 3f is 0x3fc00000, or 1.5, and 00 00 80 be is 0xbe800000, or
    // -0.25. In the last record, 90 ee fe ff is 0xfffeee90, which is -70000 as a signed number.
    // The empty shape of bf16 means one element, not none.
    writer.variable("f32", {2}, DataType::float32, {0, 0, 0xc0, 0x3f, 0, 0, 0x80, 0xbe});
    writer.variable("f16", {2}, DataType::float16, {0x00, 0x3c, 0x01, 0x80});
    writer.variable("bf16", {}, DataType::bfloat16, {0x40, 0xc0});
    writer.variable("i8", {2}, DataType::int8, {0x80, 0x7f});
    writer.variable("i16", {1, 1}, DataType::int16, {0xfe, 0xff});
    writer.variable("i32", {1}, DataType::int32, {0x90, 0xee, 0xfe, 0xff});
    platform::testing::ScratchFolder scratch;
    writeBytes(scratch.path() / "model.bin", writer.finish());

    const ModelFile model = ModelFile::load(scratch.path() / "model.bin");
    EXPECT_EQ(model.variable("f32").values, (std::vector<float>{1.5F, -0.25F}));
    // Halves are kept as their bits, and widened on asking.
    EXPECT_EQ(model.variable("f16").halves, (std::vector<std::uint16_t>{0x3c00, 0x8001}));
    EXPECT_EQ(model.variable("f16").floats(), (std::vector<float>{1.0F, -std::ldexp(1.0F, -24)}));
    EXPECT_EQ(model.variable("bf16").values, std::vector<float>{-3.0F});
    EXPECT_TRUE(model.variable("bf16").shape.empty());
    EXPECT_EQ(model.variable("i8").integers, (std::vector<std::int32_t>{-128, 127}));
    EXPECT_EQ(model.variable("i16").integers, std::vector<std::int32_t>{-2});
    EXPECT_EQ(model.variable("i32").integers, std::vector<std::int32_t>{-70000});
    EXPECT_FALSE(model.variable("i32").isFloating());
    // Not a Whisper model: the shape check says what is missing.
    try {
        modelDimensionsOf(model);
        FAIL() << "a model without its tensors passed";
    } catch (const ModelError& error) {
        EXPECT_NE(std::string(error.what()).find("has no variable 'encoder/conv1/weight'"),
                  std::string::npos)
            << error.what();
    }
}

// One way to spoil a good model file: apply edits the bytes in place, and name labels the case in
// a failure.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* message;  // a part of the error's text
};

// Loads a damaged copy of the tiny model and expects a ModelError that starts with the copy's path
// and contains the damage's message. The use callback receives the model if loading succeeds, so
// the same helper covers errors from the loader and errors from whatever is done with the model
// afterwards.
void expectLoadFails(const Damage& damage, const std::function<void(const ModelFile&)>& use) {
    platform::testing::ScratchFolder scratch;
    Bytes bytes = readBytes(kTinyModel / "model.bin");
    // An unreadable tiny model would arrive here as an empty vector, and the edits below would
    // then write outside it.
    ASSERT_GT(bytes.size(), 1000U);
    damage.apply(bytes);
    const std::filesystem::path file = scratch.path() / "model.bin";
    writeBytes(file, bytes);
    try {
        use(ModelFile::load(file));
        ADD_FAILURE() << damage.name << ": no error";
    } catch (const ModelError& error) {
        const std::string what = error.what();
        EXPECT_EQ(what.rfind(file.string() + ": ", 0), 0U) << damage.name << ": " << what;
        EXPECT_NE(what.find(damage.message), std::string::npos) << damage.name << ": " << what;
    }
}

// Overwrites without moving anything, so both texts must have the same length; lengths and offsets
// elsewhere in the file then stay true. The search resumes behind each replacement, so it ends
// even if the new text contains the old.
void replaceAll(Bytes& bytes, const std::string& from, const std::string& to) {
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end()) {
        at = std::copy(to.begin(), to.end(), at);
    }
}

// The cut is worked out on the undamaged bytes, and everything from that offset on is dropped.
Damage truncatedAt(const char* name, std::function<std::size_t(const Bytes&)> at) {
    return {name, [at = std::move(at)](Bytes& bytes) { bytes.resize(at(bytes)); }, "truncated"};
}

TEST(ModelFile, EveryDamageToTheFileIsAClearError) {
    // The fixed offsets follow the header: version at 0, length of the model type at 4, its text
    // at 6, revision at 18, variable count at 22, first record at 26. Those counted from the end
    // follow the single alias: a count of 4 bytes, then two names of 25 characters taking 28 bytes
    // each, 60 in all. Thus size - 58 cuts the alias count in half, and size - 2 is the last
    // letter of the target's name.
    const Damage damages[] = {
        truncatedAt("empty", [](const Bytes&) { return 0; }),
        truncatedAt("in the version", [](const Bytes&) { return 3; }),
        truncatedAt("in the model type", [](const Bytes&) { return 10; }),
        truncatedAt("before the first variable", [](const Bytes&) { return 26; }),
        truncatedAt("in a name", [](const Bytes&) { return 40; }),
        truncatedAt("in a size", [](const Bytes&) { return 51; }),
        truncatedAt("in the shape",
                    [](const Bytes& b) { return rankOf(b, "decoder/embeddings/weight") + 3; }),
        truncatedAt("in the data", [](const Bytes& b) { return b.size() / 2; }),
        truncatedAt("in the alias count", [](const Bytes& b) { return b.size() - 58; }),
        truncatedAt("in an alias", [](const Bytes& b) { return b.size() - 1; }),
        {"version 5", [](Bytes& b) { putU32(b, 0, 5); }, "format version 5, where only 6"},
        {"another model type", [](Bytes& b) { b[6] = 'X'; }, "type 'XhisperSpec', not WhisperSpec"},
        {"a model type of length 0", [](Bytes& b) { b[4] = 0; }, "has length 0"},
        {"revision 2", [](Bytes& b) { putU32(b, 18, 2); }, "revision 2, where only 3"},
        {"a huge variable count", [](Bytes& b) { putU32(b, 22, 0xffffffff); },
         "claims 4294967295 variables"},
        {"an unterminated name",
         [](Bytes& b) {
             // The first name now claims 65535 bytes. The file is longer than that, so the fault
             // found is the missing closing zero and not a truncation.
             b[26] = 0xff;
             b[27] = 0xff;
         },
         "is not a terminated string"},
        {"an unknown type", [](Bytes& b) { b[rankOf(b, "decoder/activation") + 1] = 9; },
         "'decoder/activation' has the unknown type code 9"},
        {"a size that does not match the shape",
         [](Bytes& b) { putU32(b, rankOf(b, "decoder/activation") + 2, 2); },
         "'decoder/activation' holds 2 bytes where its shape needs 1"},
        {"a huge rank", [](Bytes& b) { b[rankOf(b, "decoder/embeddings/weight")] = 200; },
         "has rank 200, more than 8"},
        {"huge dimensions",
         [](Bytes& b) {
             // The two dimensions multiply to about 1.8e19 elements, so the size must be refused
             // before any memory is reserved for it or a product wraps round.
             const std::size_t rank = rankOf(b, "decoder/embeddings/weight");
             putU32(b, rank + 1, 0xffffffff);
             putU32(b, rank + 5, 0xffffffff);
         },
         "'decoder/embeddings/weight' has a shape of more elements than the file holds"},
        {"a huge alias count", [](Bytes& b) { putU32(b, b.size() - 60, 0x7fffffff); },
         "claims 2147483647 aliases"},
        {"an alias of nothing", [](Bytes& b) { b[b.size() - 2] = 's'; },
         "names the missing variable 'decoder/embeddings/weighs'"},
        {"bytes after the end",
         [](Bytes& b) {
             b.insert(b.end(), {1, 2, 3});
         },
         "3 unexpected bytes after offset"},
    };
    for (const Damage& damage : damages) {
        // The callback does nothing, so the error has to come from the load itself.
        expectLoadFails(damage, [](const ModelFile&) {});
    }
}

TEST(ModelFile, AModelOfTheWrongShapeIsAClearError) {
    // Rewrites the first two dimensions. The cases keep the number of elements the same, as in
    // 3554 * 32 = 1777 * 64, so the data size still matches, the load succeeds and the shape check
    // is what fails.
    const auto dims = [](const char* name, std::uint32_t first, std::uint32_t second) {
        return [=](Bytes& b) {
            putU32(b, rankOf(b, name) + 1, first);
            putU32(b, rankOf(b, name) + 5, second);
        };
    };
    // Changes the low byte of a scalar int16, six bytes after the rank; the high byte stays as it
    // was.
    const auto int16 = [](const char* name, std::uint8_t value) {
        return [=](Bytes& b) { b[rankOf(b, name) + 6] = value; };
    };
    // Each of these files must still load, so the edits preserve record lengths and data sizes.
    // The missing variable is made by changing the last letter of its name, two bytes before the
    // rank, which turns "bias" into "bia5".
    const Damage damages[] = {
        {"a transposed weight", dims("decoder/layer_1/ffn/linear_1/weight", 256, 64),
         "'decoder/layer_1/ffn/linear_1/weight' has the shape [256, 64] where [64, 256] is needed"},
        {"a narrower decoder", dims("decoder/embeddings/weight", 2 * 1777, 32),
         "'decoder/embeddings/weight' has the shape [3554, 32] where [3554, 64] is needed"},
        {"more mel bands than the front end computes", dims("encoder/conv1/weight", 32, 160),
         "the model reads 160 mel bands where this recogniser computes 80"},
        {"heads that do not divide the width", int16("encoder/num_heads", 3),
         "gives 3 heads, which do not divide the width 64"},
        {"another activation", [](Bytes& b) { b[rankOf(b, "decoder/activation") + 6] = 1; },
         "the flag 'decoder/activation' is 1 where this network needs 3"},
        {"a missing variable",
         [](Bytes& b) { b[rankOf(b, "encoder/layer_1/ffn/linear_0/bias") - 2] = '5'; },
         "has no variable 'encoder/layer_1/ffn/linear_0/bias'"},
        {"a layer after a gap",
         [](Bytes& b) { replaceAll(b, "decoder/layer_1/", "decoder/layer_3/"); },
         "holds the variable 'decoder/layer_3/attention/layer_norm/beta', which is no part"},
        {"a quantised weight",
         [](Bytes& b) {
             // The weight has three dimensions, so its type byte is at 1 + 3 * 4 = 13 after the
             // rank. An int16 takes two bytes like a float16, so the data size still agrees and
             // the loader accepts it.
             const std::size_t rank = rankOf(b, "encoder/conv2/weight");
             b[rank + 13] = static_cast<unsigned char>(DataType::int16);
         },
         "'encoder/conv2/weight' is not floating point"},
    };
    for (const Damage& damage : damages) {
        expectLoadFails(damage, [](const ModelFile& model) { modelDimensionsOf(model); });
    }
}

// The scratch folder is empty, so the open itself fails, and that too must be reported as a
// ModelError.
TEST(ModelFile, AMissingFileIsAClearError) {
    platform::testing::ScratchFolder scratch;
    EXPECT_THROW(ModelFile::load(scratch.path() / "model.bin"), ModelError);
}

}  // namespace
}  // namespace speech::whisper
