/*
 * Maps a safetensors file and turns its header into views of the mapped bytes. Opening checks the
 * header's length against the file, then each tensor's type, shape and byte range, so later
 * readers can copy from a view without measuring again. The views point into the mapping: they
 * hold only while the object that owns it, or the one it was moved into, is alive. Releasing a
 * tensor gives back memory but leaves its view usable.
 */
#include "speech/whisper/safetensors_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <numeric>
#include <utility>

#include <nlohmann/json.hpp>

#include "speech/whisper/model_file.h"

namespace speech::whisper {
namespace {

constexpr std::size_t kLengthBytes = 8;

std::size_t itemSize(TensorType type) {
    return type == TensorType::float16 ? 2 : 4;
}

// Checks header entries and raises errors that start with the file's path. It keeps a reference to
// that path, so it must not outlive it; open() uses it as a local.
class HeaderCheck {
  public:
    explicit HeaderCheck(const std::filesystem::path& file) : file_(file) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw ModelError(file_.string() + ": " + what);
    }

    // `data` is what follows the header, and the offsets in `entry` count from its start, not from
    // the start of the file.
    TensorView tensor(const std::string& name, const nlohmann::json& entry,
                      std::span<const unsigned char> data) const {
        const std::string of = "the tensor '" + name + "'";
        if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") ||
            !entry.contains("data_offsets")) {
            fail(of + " lacks its dtype, shape or data_offsets");
        }
        TensorView view;
        const nlohmann::json& dtype = entry.at("dtype");
        if (dtype == "F32") {
            view.type = TensorType::float32;
        } else if (dtype == "F16") {
            view.type = TensorType::float16;
        } else {
            fail(of + " is of type " + dtype.dump() + ", where only F32 and F16 are read");
        }
        const nlohmann::json& shape = entry.at("shape");
        if (!shape.is_array()) {
            fail(of + "'s shape is not a list");
        }
        // Starting at 1 makes an empty shape a single value, as elementCount() does.
        std::size_t count = 1;
        for (const nlohmann::json& dimension : shape) {
            if (!dimension.is_number_unsigned()) {
                fail(of + "'s shape holds " + dimension.dump() + ", not a size");
            }
            const auto size = dimension.get<std::size_t>();
            // Dividing keeps the product from overflowing, since `count` never exceeds the size of
            // the data. With 100 bytes, the shape [30, 4] stops at its second size because 30 >
            // 100 / 4. A size of zero is let through without the division and makes the count
            // zero.
            if (size != 0 && count > data.size() / size) {
                fail(of + " has a shape of more elements than the file holds");
            }
            count *= size;
            view.shape.push_back(size);
        }
        const nlohmann::json& offsets = entry.at("data_offsets");
        if (!offsets.is_array() || offsets.size() != 2 || !offsets[0].is_number_unsigned() ||
            !offsets[1].is_number_unsigned()) {
            fail(of + "'s data_offsets are not a [begin, end] pair");
        }
        const auto begin = offsets[0].get<std::size_t>();
        const auto end = offsets[1].get<std::size_t>();
        // Testing begin > end first keeps the subtraction below from wrapping.
        if (begin > end || end > data.size()) {
            fail("truncated: " + of + " lies at bytes " + std::to_string(begin) + " to " +
                 std::to_string(end) + " of data that ends at " + std::to_string(data.size()));
        }
        // The range must match exactly: a [2, 3] tensor of F32 needs 24 bytes. The code that
        // copies tensors sizes its buffers by element count and relies on this.
        if (end - begin != count * itemSize(view.type)) {
            fail(of + " holds " + std::to_string(end - begin) + " bytes where its shape needs " +
                 std::to_string(count * itemSize(view.type)));
        }
        view.bytes = data.subspan(begin, end - begin);
        return view;
    }

  private:
    const std::filesystem::path& file_;
};

}  // namespace

std::size_t TensorView::elementCount() const {
    return std::accumulate(shape.begin(), shape.end(), std::size_t{1}, std::multiplies<>());
}

SafetensorsFile SafetensorsFile::open(const std::filesystem::path& file) {
    const HeaderCheck check(file);
    // Made before the mapping exists, so that when a later check throws, its destructor unmaps the
    // file.
    SafetensorsFile tensors;
    tensors.path_ = file;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        check.fail("cannot be read");
    }
    struct stat status {};
    const bool sized = ::fstat(descriptor, &status) == 0;
    tensors.size_ = sized ? static_cast<std::size_t>(status.st_size) : 0;
    // mmap refuses a length of zero, so an empty file is left unmapped and is reported as
    // truncated further down.
    if (sized && tensors.size_ > 0) {
        void* mapping = ::mmap(nullptr, tensors.size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        // MAP_FAILED is not null; translating it lets a null pointer mean "no mapping" in the rest
        // of the class.
        tensors.mapping_ = mapping == MAP_FAILED ? nullptr : mapping;
    }
    ::close(descriptor);
    // The descriptor is already closed, before any of these errors is thrown; a mapping stays
    // valid without it.
    if (!sized || (tensors.size_ > 0 && tensors.mapping_ == nullptr)) {
        check.fail("cannot be mapped into memory");
    }
    const std::span<const unsigned char> bytes(static_cast<const unsigned char*>(tensors.mapping_),
                                               tensors.size_);
    if (bytes.size() < kLengthBytes) {
        check.fail("truncated: " + std::to_string(bytes.size()) +
                   " bytes, fewer than the header's length takes");
    }
    std::uint64_t headerLength = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        // Widened before the shift, as a byte promoted to int could not be shifted by up to 56
        // bits. The bytes 10 01 in hexadecimal, followed by zeros, give 16 + 256 = 272.
        headerLength |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    // Written as a subtraction because adding 8 to a huge header length could wrap; the size is
    // known to be at least 8 here.
    if (headerLength > bytes.size() - kLengthBytes) {
        check.fail("truncated: the header needs " + std::to_string(headerLength) +
                   " bytes but the file ends at " + std::to_string(bytes.size()));
    }
    const auto header = bytes.subspan(kLengthBytes, headerLength);
    const nlohmann::json document =
        nlohmann::json::parse(header.begin(), header.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        check.fail("the header is not a JSON object");
    }
    const auto data = bytes.subspan(kLengthBytes + headerLength);
    for (const auto& [name, entry] : document.items()) {
        // This key holds notes about the file, not a tensor.
        if (name != "__metadata__") {
            tensors.tensors_.emplace(name, check.tensor(name, entry, data));
        }
    }
    return tensors;
}

// The source is left without a mapping, so its destructor unmaps nothing. The moved views stay
// right because the mapping keeps its address.
SafetensorsFile::SafetensorsFile(SafetensorsFile&& other) noexcept
    : path_(std::move(other.path_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      tensors_(std::move(other.tensors_)) {}

SafetensorsFile& SafetensorsFile::operator=(SafetensorsFile&& other) noexcept {
    // Without this test, assigning an object to itself would unmap the bytes its own views point
    // to.
    if (this != &other) {
        unmap();
        path_ = std::move(other.path_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        size_ = std::exchange(other.size_, 0);
        tensors_ = std::move(other.tensors_);
    }
    return *this;
}

SafetensorsFile::~SafetensorsFile() {
    unmap();
}

void SafetensorsFile::unmap() {
    // Clearing the pointer makes a second call do nothing.
    if (mapping_ != nullptr) {
        ::munmap(mapping_, size_);
        mapping_ = nullptr;
    }
}

std::vector<std::string> SafetensorsFile::names() const {
    std::vector<std::string> names;
    names.reserve(tensors_.size());
    for (const auto& entry : tensors_) {
        names.push_back(entry.first);
    }
    return names;
}

const TensorView& SafetensorsFile::tensor(const std::string& name) const {
    const auto found = tensors_.find(name);
    if (found == tensors_.end()) {
        throw ModelError(path_.string() + ": has no tensor '" + name + "'");
    }
    return found->second;
}

void SafetensorsFile::release(const TensorView& tensor) const {
    // The mapping starts on a page; only the pages the tensor fills are given back, as its
    // neighbours may still be read.
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* const base = static_cast<unsigned char*>(mapping_);
    const auto begin = static_cast<std::size_t>(tensor.bytes.data() - base);
    // The start is rounded up to a page and the end down. With pages of 4096, a tensor at bytes
    // 5000 to 15000 gives back 8192 to 12288.
    const std::size_t firstPage = (begin + pageSize - 1) / pageSize * pageSize;
    const std::size_t endPage = (begin + tensor.bytes.size()) / pageSize * pageSize;
    // A tensor that fills no whole page gives nothing back: bytes 5000 to 6000 round to 8192 and
    // 4096, and the length would wrap.
    if (endPage > firstPage) {
        ::madvise(base + firstPage, endPage - firstPage, MADV_DONTNEED);
    }
}

}  // namespace speech::whisper
