#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/whisper/float16.h"

namespace speech::whisper {

// A model folder that is present but unusable: truncated, of another format or of the wrong shape.
// The message names the file and what is wrong with it.
class ModelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The element types of the converted model format, by their code in the file.
enum class DataType : std::uint8_t {
    float32 = 0,
    int8 = 1,
    int16 = 2,
    int32 = 3,
    float16 = 4,
    bfloat16 = 5,
};

// One named variable, row-major. Halves are kept as their bits in `halves`, the other floating
// types widened to float32 into `values`, integer types to int32 into `integers`; the other
// vectors are empty.
struct Variable {
    std::vector<std::size_t> shape;  // empty for a scalar
    DataType storedAs = DataType::float32;
    std::vector<float> values;
    std::vector<std::uint16_t> halves;
    std::vector<std::int32_t> integers;

    bool isFloating() const;
    std::size_t elementCount() const;
    // The floating values as float32, whatever their type in the file (moved out of a variable
    // taken).
    std::vector<float> floats() const&;
    std::vector<float> floats() &&;
};

// The variables of a converted Whisper model.bin, read whole into memory.
class ModelFile {
  public:
    // Throws ModelError when the file is not a complete model of the known layout.
    static ModelFile load(const std::filesystem::path& file);
    // Variables already in this layout's names, gathered from another source that `path` names in
    // messages; every alias must name one of the variables.
    static ModelFile fromVariables(std::filesystem::path path,
                                   std::map<std::string, Variable> variables,
                                   std::map<std::string, std::string> aliases);

    const std::filesystem::path& path() const { return path_; }
    // Every variable's own name (aliases are not listed), sorted.
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const;
    // The variable by its name or an alias of it; throws ModelError naming the file when absent.
    const Variable& variable(const std::string& name) const;
    // A scalar integer variable (a flag or a count); throws ModelError when absent or not one.
    std::int32_t integerScalar(const std::string& name) const;
    // Moves the variable's values out (they are left empty), so that a network that keeps the
    // weights in its own layout need not hold two copies; throws ModelError when absent.
    Variable take(const std::string& name);

  private:
    const Variable* find(const std::string& name) const;

    std::filesystem::path path_;
    std::map<std::string, Variable> variables_;
    std::map<std::string, std::string> aliases_;  // alias -> variable
};

// A bfloat16 bit pattern as float32, exactly.
float floatFromBfloat16(std::uint16_t bits);

}  // namespace speech::whisper
