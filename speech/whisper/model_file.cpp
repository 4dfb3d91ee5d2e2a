/*
 * Parses a model file front to back into named variables and aliases, then answers lookups on
 * them. ModelFile::load checks the header and passes a Reader, which keeps the offset, to
 * readVariable for each record; unpack then turns the raw bytes into floats, halves or integers by
 * their stored type. fromVariables builds the same object from maps already in memory. In both, an
 * alias must point at a variable, so lookups resolve one step and stop. Since take empties a
 * variable but leaves its name in place, whatever else is needed from it must be read first.
 */
#include "speech/whisper/model_file.h"

#include <bit>
#include <fstream>
#include <functional>
#include <numeric>
#include <string_view>
#include <utility>

namespace speech::whisper {
namespace {

constexpr std::uint32_t kBinaryVersion = 6;
constexpr std::string_view kModelType = "WhisperSpec";
constexpr std::uint32_t kModelRevision = 3;
// Converted models have rank 3 at most; a larger rank is a damaged header.
constexpr std::size_t kMaximumRank = 8;
// The smallest record a variable can take: a one-letter name, rank 0, dtype and size.
constexpr std::uint64_t kSmallestVariable = 2 + 2 + 1 + 1 + 4;
// Each name takes a two-byte length, its letter and its NUL, 4 bytes, so a pair takes 8.
constexpr std::uint64_t kSmallestAlias = 8;  // two one-letter names

// Bytes per element in the file. readVariable refuses unknown type codes before it calls this, so
// the final 0 is not a size it ever works with.
std::size_t itemSize(DataType type) {
    switch (type) {
        case DataType::int8:
            return 1;
        case DataType::int16:
        case DataType::float16:
        case DataType::bfloat16:
            return 2;
        case DataType::float32:
        case DataType::int32:
            return 4;
    }
    return 0;
}

// Puts the low byte first by shifting, so the result does not depend on the machine's byte order:
// 0x34 0x12 gives 0x1234.
std::uint16_t u16At(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Little-endian like u16At. Each byte is widened before its shift, because a byte of 128 or more
// shifted by 24 would not fit a signed int.
std::uint32_t u32At(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Reads the file front to back, every read checked against its size before anything is
// allocated for it, so a damaged count or length is an error, never a huge allocation.
class Reader {
  public:
    // The size is taken once here, and every later bounds check is made against it.
    explicit Reader(const std::filesystem::path& path) : path_(path), in_(path, std::ios::binary) {
        std::error_code error;
        size_ = std::filesystem::file_size(path, error);
        if (!in_ || error) {
            throw ModelError(path_.string() + ": cannot be read");
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw ModelError(path_.string() + ": " + what);
    }

    std::uint64_t offset() const { return offset_; }
    // Cannot wrap below zero, since read moves the offset only after require has found the bytes
    // to be there.
    std::uint64_t remaining() const { return size_ - offset_; }

    // Fails unless `count` more bytes follow.
    void require(std::uint64_t count, const std::string& what) const {
        // Compares with what is left instead of adding to the offset, so a huge count cannot
        // overflow the sum and pass.
        if (count > remaining()) {
            fail("truncated: " + what + " needs " + std::to_string(count) + " bytes at offset " +
                 std::to_string(offset_) + " but the file ends at " + std::to_string(size_));
        }
    }

    void read(unsigned char* into, std::uint64_t count, const std::string& what) {
        require(count, what);
        in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
        // The bounds check does not cover a device error or a file that shrank after its size was
        // taken; a short read shows up here.
        if (!in_) {
            fail("could not be read at offset " + std::to_string(offset_));
        }
        // Moved only after a successful read, so that the failure message gives the offset at
        // which the failed read began.
        offset_ += count;
    }

    std::uint8_t u8(const std::string& what) {
        unsigned char byte = 0;
        read(&byte, 1, what);
        return byte;
    }

    std::uint16_t u16(const std::string& what) {
        unsigned char bytes[2];
        read(bytes, sizeof bytes, what);
        return u16At(bytes);
    }

    std::uint32_t u32(const std::string& what) {
        unsigned char bytes[4];
        read(bytes, sizeof bytes, what);
        return u32At(bytes);
    }

    // A length-prefixed string whose length counts its closing NUL.
    std::string string(const std::string& what) {
        // Kept because the reads below move the offset, while the messages are to point at the
        // length prefix.
        const std::uint64_t start = offset_;
        const std::uint16_t length = u16(what);
        if (length == 0) {
            fail(what + " at offset " + std::to_string(start) + " has length 0");
        }
        std::string text(length, '\0');
        read(reinterpret_cast<unsigned char*>(text.data()), length, what);
        // The first NUL must also be the last byte: with length 3, the bytes 'a', NUL, NUL have
        // their first NUL at 1 instead of 2 and are refused.
        if (text.back() != '\0' || text.find('\0') != std::size_t{length} - 1) {
            fail(what + " at offset " + std::to_string(start) + " is not a terminated string");
        }
        text.pop_back();
        return text;
    }

  private:
    std::filesystem::path path_;
    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
};

// Fills the one vector that belongs to the stored type. The loops index the bytes unchecked, so
// the caller must have matched their number to the shape and type, and must pass a fresh variable
// for the other vectors to be empty.
void unpack(const std::vector<unsigned char>& bytes, Variable& variable) {
    const std::size_t count = variable.elementCount();
    const unsigned char* data = bytes.data();
    switch (variable.storedAs) {
        case DataType::float32:
            variable.values.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                variable.values[i] = std::bit_cast<float>(u32At(data + 4 * i));
            }
            break;
        case DataType::float16: {
            variable.halves.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                variable.halves[i] = u16At(data + 2 * i);
            }
            break;
        }
        case DataType::bfloat16:
            variable.values.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                variable.values[i] = floatFromBfloat16(u16At(data + 2 * i));
            }
            break;
        case DataType::int8:
            variable.integers.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                // Reads the byte as two's complement: 127 stays 127, 128 becomes -128 and 255
                // becomes -1.
                variable.integers[i] = data[i] < 128 ? data[i] : data[i] - 256;
            }
            break;
        case DataType::int16:
            variable.integers.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                // The cast to 16 signed bits comes before the widening to 32, so 0xFFFE becomes -2
                // and not 65534.
                variable.integers[i] = static_cast<std::int16_t>(u16At(data + 2 * i));
            }
            break;
        case DataType::int32:
            variable.integers.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                variable.integers[i] = static_cast<std::int32_t>(u32At(data + 4 * i));
            }
            break;
    }
}

// Reads what follows a variable's name: rank, dimensions, type code, byte size and data, in that
// order. The buffer belongs to the caller, so its capacity is reused from one variable to the
// next.
Variable readVariable(Reader& reader, const std::string& name, std::vector<unsigned char>& buffer) {
    const std::string of = "the variable '" + name + "'";
    Variable variable;
    const std::size_t rank = reader.u8(of + "'s rank");
    if (rank > kMaximumRank) {
        reader.fail(of + " has rank " + std::to_string(rank) + ", more than " +
                    std::to_string(kMaximumRank));
    }
    // Starting at 1 gives a scalar, which has no dimensions, its single element.
    std::uint64_t count = 1;
    for (std::size_t d = 0; d < rank; ++d) {
        const std::uint32_t dimension = reader.u32(of + "'s shape");
        variable.shape.push_back(dimension);
        // An element takes at least one byte, so the count may not exceed the bytes left. Dividing
        // keeps the product from overflowing: with 1000 bytes left and a count of 80, a dimension
        // of 20 is refused because 80 is more than 1000 / 20 = 50. A zero dimension skips the
        // division and makes the count 0.
        if (dimension != 0 && count > reader.remaining() / dimension) {
            reader.fail("truncated or damaged: " + of +
                        " has a shape of more elements than the file holds");
        }
        count *= dimension;
    }
    const std::uint8_t code = reader.u8(of + "'s type");
    // Checked before the cast, so that the switches on the type meet only named values; bfloat16
    // has the highest code.
    if (code > static_cast<std::uint8_t>(DataType::bfloat16)) {
        reader.fail(of + " has the unknown type code " + std::to_string(code));
    }
    variable.storedAs = static_cast<DataType>(code);
    const std::uint32_t size = reader.u32(of + "'s size");
    // The stored size must agree exactly with shape and type: 80 x 3 halves need 480 bytes. unpack
    // relies on this match.
    if (size != count * itemSize(variable.storedAs)) {
        reader.fail(of + " holds " + std::to_string(size) + " bytes where its shape needs " +
                    std::to_string(count * itemSize(variable.storedAs)));
    }
    // read would check this as well, but only after the buffer had grown to a size that 32 bits
    // let reach almost 4 GiB.
    reader.require(size, of + "'s data");
    buffer.resize(size);
    reader.read(buffer.data(), size, of + "'s data");
    unpack(buffer, variable);
    return variable;
}

}  // namespace

// Leaves the variable intact and returns a copy. An integer variable gives an empty vector, as its
// values lie in another member.
std::vector<float> Variable::floats() const& {
    return storedAs == DataType::float16 ? widenHalves(halves) : values;
}

// Chosen for an expiring variable, such as the result of take. Only values already held as float32
// can be moved; halves still need a new vector.
std::vector<float> Variable::floats() && {
    return storedAs == DataType::float16 ? widenHalves(halves) : std::move(values);
}

bool Variable::isFloating() const {
    return storedAs == DataType::float32 || storedAs == DataType::float16 ||
           storedAs == DataType::bfloat16;
}

// The product starts at 1, so an empty shape counts one element. A variable emptied by take has an
// empty shape too and also counts 1, though it holds no values.
std::size_t Variable::elementCount() const {
    return std::accumulate(shape.begin(), shape.end(), std::size_t{1}, std::multiplies<>());
}

ModelFile ModelFile::load(const std::filesystem::path& file) {
    Reader reader(file);
    ModelFile model;
    model.path_ = file;
    const std::uint32_t version = reader.u32("the format version");
    if (version != kBinaryVersion) {
        reader.fail("format version " + std::to_string(version) + ", where only " +
                    std::to_string(kBinaryVersion) + " is known");
    }
    const std::string modelType = reader.string("the model type");
    if (modelType != kModelType) {
        reader.fail("holds a model of type '" + modelType + "', not " + std::string(kModelType));
    }
    const std::uint32_t revision = reader.u32("the model revision");
    if (revision != kModelRevision) {
        reader.fail(std::string(kModelType) + " revision " + std::to_string(revision) +
                    ", where only " + std::to_string(kModelRevision) + " is known");
    }
    const std::uint32_t variables = reader.u32("the variable count");
    // The product is formed in 64 bits, so no 32-bit count can wrap it: 1000 variables need at
    // least 10000 bytes.
    if (variables * kSmallestVariable > reader.remaining()) {
        reader.fail("truncated or damaged: it claims " + std::to_string(variables) +
                    " variables, more than the rest of the file can hold");
    }
    std::vector<unsigned char> buffer;
    for (std::uint32_t v = 0; v < variables; ++v) {
        std::string name = reader.string("the name of variable " + std::to_string(v));
        Variable variable = readVariable(reader, name, buffer);
        // emplace keeps the first entry and reports false for a repeated name. The name is copied
        // into the map because the message still needs it.
        if (!model.variables_.emplace(name, std::move(variable)).second) {
            reader.fail("holds the variable '" + name + "' twice");
        }
    }
    const std::uint32_t aliases = reader.u32("the alias count");
    if (aliases * kSmallestAlias > reader.remaining()) {
        reader.fail("truncated or damaged: it claims " + std::to_string(aliases) +
                    " aliases, more than the rest of the file can hold");
    }
    for (std::uint32_t a = 0; a < aliases; ++a) {
        std::string alias = reader.string("the name of alias " + std::to_string(a));
        std::string target = reader.string("the target of alias '" + alias + "'");
        if (model.variables_.count(alias) != 0 || model.aliases_.count(alias) != 0) {
            reader.fail("the alias '" + alias + "' repeats a name");
        }
        // All variables are loaded by now, so a target can be checked at once. An alias of an
        // alias is refused too, which is what lets find look up a single step.
        if (model.variables_.count(target) == 0) {
            reader.fail(std::string("the alias '")
                            .append(alias)
                            .append("' names the missing variable '" + target + "'"));
        }
        model.aliases_.emplace(std::move(alias), std::move(target));
    }
    // Bytes left over mean that the layout was not the one read above, so the variables are not to
    // be relied on either.
    if (reader.remaining() != 0) {
        reader.fail(std::to_string(reader.remaining()) + " unexpected bytes after offset " +
                    std::to_string(reader.offset()));
    }
    return model;
}

// Applies the alias rules of load; two aliases of one name cannot occur, as the map's keys are
// unique.
ModelFile ModelFile::fromVariables(std::filesystem::path path,
                                   std::map<std::string, Variable> variables,
                                   std::map<std::string, std::string> aliases) {
    ModelFile model;
    model.path_ = std::move(path);
    model.variables_ = std::move(variables);
    for (const auto& [alias, target] : aliases) {
        if (model.variables_.count(target) == 0 || model.variables_.count(alias) != 0) {
            throw ModelError(model.path_.string() + ": the alias '" + alias +
                             "' names no variable or repeats one");
        }
    }
    // Moved only after the loop, which still reads the names from it.
    model.aliases_ = std::move(aliases);
    return model;
}

std::vector<std::string> ModelFile::names() const {
    std::vector<std::string> names;
    names.reserve(variables_.size());
    for (const auto& entry : variables_) {
        names.push_back(entry.first);
    }
    return names;
}

// The pointer leads into the map and stays good while the entry exists. Null means that neither a
// variable nor an alias has the name.
const Variable* ModelFile::find(const std::string& name) const {
    const auto alias = aliases_.find(name);
    const auto found = variables_.find(alias == aliases_.end() ? name : alias->second);
    return found == variables_.end() ? nullptr : &found->second;
}

// Stays true after take, which empties the variable but keeps its entry.
bool ModelFile::contains(const std::string& name) const {
    return find(name) != nullptr;
}

const Variable& ModelFile::variable(const std::string& name) const {
    const Variable* variable = find(name);
    if (variable == nullptr) {
        throw ModelError(path_.string() + ": has no variable '" + name + "'");
    }
    return *variable;
}

// Repeats the lookup of find, whose result is const. Taking through an alias empties the variable
// under all its names, and a second take returns an empty variable without throwing.
Variable ModelFile::take(const std::string& name) {
    const auto alias = aliases_.find(name);
    const auto found = variables_.find(alias == aliases_.end() ? name : alias->second);
    if (found == variables_.end()) {
        throw ModelError(path_.string() + ": has no variable '" + name + "'");
    }
    return std::exchange(found->second, Variable{});
}

std::int32_t ModelFile::integerScalar(const std::string& name) const {
    const Variable& flag = variable(name);
    // An empty shape alone is not enough: a floating scalar has one too, as has a variable already
    // taken, but neither holds an integer.
    if (!flag.shape.empty() || flag.integers.size() != 1) {
        throw ModelError(path_.string() + ": the variable '" + name + "' is not an integer scalar");
    }
    return flag.integers.front();
}

// A bfloat16 is the upper half of a float32, so the shift restores it with zero low bits: 0x3F80
// becomes 0x3F800000, which is 1.0.
float floatFromBfloat16(std::uint16_t bits) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

}  // namespace speech::whisper
