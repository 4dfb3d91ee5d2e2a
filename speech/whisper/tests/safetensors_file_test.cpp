/*
 * Builds small safetensors files byte by byte and checks how they are read back: first a sound one
 * with two tensors, then damaged ones that must fail with an exact message. safetensors() joins
 * the parts, writeBytes() puts them in a scratch folder, and SafetensorsFile::open() reads them.
 * kHeader and kData belong together: the offsets in the one point into the other, and the expected
 * messages quote their sizes, so neither can change alone.
 */
#include "speech/whisper/safetensors_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/scratch_folder.h"
#include "speech/whisper/model_file.h"

namespace speech::whisper {
namespace {

using Bytes = std::vector<unsigned char>;

// A file of `header` as its JSON header and `data` after it.
Bytes safetensors(const std::string& header, const Bytes& data) {
    Bytes bytes;
    for (std::size_t i = 0; i < 8; ++i) {
        // The length goes in lowest byte first: the 144 characters of kHeader give 0x90 and seven
        // zeros. The cast to 64 bits comes before the shift, which reaches 56 and would be
        // undefined on a 32-bit size_t.
        bytes.push_back(
            static_cast<unsigned char>(static_cast<std::uint64_t>(header.size()) >> (8 * i)));
    }
    for (const char c : header) {
        bytes.push_back(static_cast<unsigned char>(c));
    }
    for (const unsigned char byte : data) {
        bytes.push_back(byte);
    }
    return bytes;
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before a test opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// 1.5 and -2 as float32, then 1 and 65504 as float16 bits.
const Bytes kData = {0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x3c, 0xff, 0x7b};
// The tensor b is listed first though its data comes last, and spaces pad the end, so the reader
// can count on neither the order nor a tight header.
const std::string kHeader =
    R"({"__metadata__":{"format":"pt"},"b":{"dtype":"F16","shape":[1,2],"data_offsets":[8,12]},)"
    R"("a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}}   )";

TEST(SafetensorsFile, TensorsAreReadInPlaceByName) {
    platform::testing::ScratchFolder scratch;
    const auto file = scratch.path() / "model.safetensors";
    writeBytes(file, safetensors(kHeader, kData));
    const SafetensorsFile tensors = SafetensorsFile::open(file);
    EXPECT_EQ(tensors.names(), (std::vector<std::string>{"a", "b"}));
    const TensorView& a = tensors.tensor("a");
    EXPECT_EQ(a.type, TensorType::float32);
    EXPECT_EQ(a.shape, std::vector<std::size_t>{2});
    float values[2];
    std::memcpy(values, a.bytes.data(), sizeof values);
    EXPECT_EQ(values[0], 1.5F);
    EXPECT_EQ(values[1], -2.0F);
    const TensorView& b = tensors.tensor("b");
    EXPECT_EQ(b.type, TensorType::float16);
    EXPECT_EQ(b.shape, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(b.elementCount(), 2U);
    // Offsets count from the end of the header, so b's [8,12] are the last four bytes of kData.
    EXPECT_EQ(Bytes(b.bytes.begin(), b.bytes.end()), Bytes(kData.begin() + 8, kData.end()));
    EXPECT_FALSE(tensors.contains("__metadata__"));
    try {
        tensors.tensor("c");
        ADD_FAILURE() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(std::string(error.what()), file.string() + ": has no tensor 'c'");
    }
}

TEST(SafetensorsFile, ADamagedFileIsAClearErrorNamingIt) {
    struct Case {
        Bytes bytes;
        const char* message;
    };
    const auto withHeader = [](const std::string& header, const Bytes& data = kData) {
        return safetensors(header, data);
    };
    // The claimed length becomes 0xffff = 65535, while the file has 8 + 144 + 12 = 164 bytes.
    Bytes longHeader = safetensors(kHeader, kData);
    longHeader[0] = 0xff;
    longHeader[1] = 0xff;
    // Shape [4] of F32 needs 16 bytes and its offsets span 16, so that case fails only for running
    // past the 12 bytes of data. Shape [3] needs 12 where [0,8] gives 8, inside the data, so there
    // only the size is wrong.
    const Case cases[] = {
        {{1, 2, 3}, "truncated: 3 bytes, fewer than the header's length takes"},
        {longHeader, "truncated: the header needs 65535 bytes but the file ends at 164"},
        {withHeader("{\"a\":"), "the header is not a JSON object"},
        {withHeader("[1]"), "the header is not a JSON object"},
        {withHeader(R"({"a":{"dtype":"F32","shape":[2]}})"),
         "the tensor 'a' lacks its dtype, shape or data_offsets"},
        {withHeader(R"({"a":{"dtype":"I64","shape":[1],"data_offsets":[0,8]}})"),
         "the tensor 'a' is of type \"I64\", where only F32 and F16 are read"},
        {withHeader(R"({"a":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})"),
         "the tensor 'a''s shape holds -2, not a size"},
        {withHeader(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})"),
         "truncated: the tensor 'a' lies at bytes 0 to 16 of data that ends at 12"},
        {withHeader(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})"),
         "the tensor 'a' holds 8 bytes where its shape needs 12"},
        {withHeader(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[8]}})"),
         "the tensor 'a''s data_offsets are not a [begin, end] pair"},
    };
    for (const Case& c : cases) {
        platform::testing::ScratchFolder scratch;
        const auto file = scratch.path() / "model.safetensors";
        writeBytes(file, c.bytes);
        try {
            SafetensorsFile::open(file);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const ModelError& error) {
            EXPECT_EQ(std::string(error.what()), file.string() + ": " + c.message);
        }
    }
    try {
        SafetensorsFile::open("/nonexistent/model.safetensors");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const ModelError& error) {
        EXPECT_EQ(std::string(error.what()), "/nonexistent/model.safetensors: cannot be read");
    }
}

}  // namespace
}  // namespace speech::whisper
