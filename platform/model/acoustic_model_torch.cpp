// The acoustic model as a TorchScript module: the folder holds "model.pt", whose forward takes
// the [1, n] float tensor of samples and returns the [1, T, C] log-probabilities (or a dictionary
// holding them as "logprobs"); its creator-defined metadata is the extra file "metadata.json".
#include <ATen/Parallel.h>
#include <dlfcn.h>
#include <torch/script.h>

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "platform/model/acoustic_model.h"

namespace platform::model {
namespace {

constexpr const char* kModelFile = "model.pt";
constexpr const char* kMetadataFile = "metadata.json";

// The runtime's messages run over several lines (a TorchScript error starts with an empty one
// and ends in a source excerpt): the first line that says something, without a closing colon.
std::string firstLine(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        while (!line.empty() &&
               (std::isspace(static_cast<unsigned char>(line.back())) || line.back() == ':')) {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            return line.substr(first);
        }
        start = end + 1;
    }
    return "unknown error";
}

class TensorArray final : public MultiArray {
  public:
    explicit TensorArray(torch::Tensor tensor) : tensor_(std::move(tensor)) {}

    std::vector<int64_t> shape() const override {
        return {tensor_.sizes().begin(), tensor_.sizes().end()};
    }
    std::vector<int64_t> strides() const override {
        return {tensor_.strides().begin(), tensor_.strides().end()};
    }
    const float* float32Storage() const override {
        return tensor_.scalar_type() == torch::kFloat ? tensor_.data_ptr<float>() : nullptr;
    }
    double valueAt(const std::vector<int64_t>& index) const override {
        torch::Tensor element = tensor_;
        for (int64_t i : index) {
            element = element.select(0, i);
        }
        return element.item<double>();
    }

  private:
    torch::Tensor tensor_;
};

std::optional<std::map<std::string, std::string>> parseMetadata(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> metadata;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) {
            return std::nullopt;
        }
        metadata[key] = value.get<std::string>();
    }
    return metadata;
}

class TorchAcousticModel final : public AcousticModel {
  public:
    explicit TorchAcousticModel(const std::filesystem::path& location) {
        const auto file = location / kModelFile;
        if (!std::filesystem::is_regular_file(file)) {
            throw std::runtime_error("could not load the acoustic model: " + file.string() +
                                     " does not exist");
        }
        torch::jit::ExtraFilesMap extra{{kMetadataFile, ""}};
        try {
            module_ = torch::jit::load(file.string(), torch::kCPU, extra);
        } catch (const c10::Error& error) {
            throw std::runtime_error("could not load the acoustic model " + file.string() + ": " +
                                     firstLine(error.what_without_backtrace()));
        } catch (const std::exception& error) {
            // TorchScript compilation errors are not c10 errors.
            throw std::runtime_error("could not load the acoustic model " + file.string() + ": " +
                                     firstLine(error.what()));
        }
        module_.eval();
        metadata_ = parseMetadata(extra[kMetadataFile]);
    }

    std::unique_ptr<MultiArray> predictLogProbs(std::span<const float> audio) override {
        torch::InferenceMode inference;
        auto input = torch::from_blob(const_cast<float*>(audio.data()),
                                      {1, static_cast<int64_t>(audio.size())}, torch::kFloat);
        torch::IValue output;
        try {
            output = module_.forward({input});
        } catch (const c10::Error& error) {
            throw std::runtime_error("model prediction failed: " +
                                     firstLine(error.what_without_backtrace()));
        } catch (const std::exception& error) {
            throw std::runtime_error("model prediction failed: " + firstLine(error.what()));
        }
        if (output.isTensor()) {
            return std::make_unique<TensorArray>(output.toTensor());
        }
        if (output.isGenericDict()) {
            auto dict = output.toGenericDict();
            auto found = dict.find(std::string("logprobs"));
            if (found != dict.end() && found->value().isTensor()) {
                return std::make_unique<TensorArray>(found->value().toTensor());
            }
        }
        return nullptr;
    }

    std::optional<std::map<std::string, std::string>> creatorMetadata() const override {
        return metadata_;
    }

  private:
    torch::jit::Module module_;
    std::optional<std::map<std::string, std::string>> metadata_;
};

}  // namespace

std::unique_ptr<AcousticModel> loadAcousticModel(const std::filesystem::path& location,
                                                 bool /*cpuOnly: the processor is the only unit*/) {
    // One thread per core, unless the standard OpenMP setting asks for another count. The BLAS
    // (OpenBLAS on Debian) gets one thread of its own: its threads on top of the runtime's only
    // fight over the cores (ten times slower here).
    static const bool threadsSet = [] {
        using SetThreads = void (*)(int);
        if (auto setBlasThreads =
                reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) {
            setBlasThreads(1);
        }
        if (std::getenv("OMP_NUM_THREADS") == nullptr) {
            const unsigned cores = std::thread::hardware_concurrency();
            at::set_num_threads(cores > 0 ? static_cast<int>(cores) : 1);
        }
        return true;
    }();
    (void)threadsSet;
    return std::make_unique<TorchAcousticModel>(location);
}

}  // namespace platform::model
