#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace speech::whisper {

// The element types a safetensors tensor can be read in.
enum class TensorType : std::uint8_t { float32, float16 };

// One tensor of the file: row-major little-endian bytes inside the mapping.
struct TensorView {
    TensorType type = TensorType::float32;
    std::vector<std::size_t> shape;
    std::span<const unsigned char> bytes;

    std::size_t elementCount() const;
};

// A .safetensors file, mapped into memory rather than read: an 8-byte little-endian header
// length, a JSON header naming each tensor's type, shape and byte range, then the tensors.
// Throws ModelError (model_file.h) naming the file when it is truncated, its header is malformed
// or a tensor's range does not fit its shape.
class SafetensorsFile {
  public:
    static SafetensorsFile open(const std::filesystem::path& file);
    SafetensorsFile(SafetensorsFile&& other) noexcept;
    SafetensorsFile& operator=(SafetensorsFile&& other) noexcept;
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;
    ~SafetensorsFile();

    const std::filesystem::path& path() const { return path_; }
    // Every tensor's name, sorted.
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const { return tensors_.count(name) != 0; }
    // Throws ModelError naming the file when absent.
    const TensorView& tensor(const std::string& name) const;
    // Lets the system take back the memory of a tensor read already; reading it again reads the
    // file again.
    void release(const TensorView& tensor) const;

  private:
    SafetensorsFile() = default;
    void unmap();

    std::filesystem::path path_;
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::map<std::string, TensorView> tensors_;
};

}  // namespace speech::whisper
