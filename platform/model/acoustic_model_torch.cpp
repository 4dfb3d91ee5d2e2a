// The acoustic model as a TorchScript module: the folder holds "model.pt", whose forward takes
// the [1, n] float tensor of samples and returns the [1, T, C] log-probabilities (or a dictionary
// holding them as "logprobs"); its creator-defined metadata is the extra file "metadata.json".
// Built into the runtime module (runtime_module.h), which exports its loader alone.
#include <ATen/Parallel.h>
#include <dlfcn.h>
#include <torch/script.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

#include "platform/model/acoustic_model.h"
#include "platform/model/runtime_module.h"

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

using BlasThreadsSetter = void (*)(int);
using BlasThreadsGetter = int (*)();

// The runtime's threads, set from the run's thread count and never from the runtime's own
// defaults (every core of the machine, or OMP_NUM_THREADS). Its OpenMP pool, which shares the
// element-wise operations, stays at one thread: its barriers spin, and on a machine whose other
// cores are busy every operation then waits for a thread that is not running (an align of ten
// minutes went from 4 s to 165 s at 12 threads). The matrix products, where the work is, are
// shared by the BLAS's own threads, which wait without holding the cores.
class RuntimeThreads {
  public:
    explicit RuntimeThreads(const ModelThreads& threads)
        : setBlas_(
              reinterpret_cast<BlasThreadsSetter>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))),
          getBlas_(reinterpret_cast<BlasThreadsGetter>(
              dlsym(RTLD_DEFAULT, "openblas_get_num_threads"))) {
        static const bool interOpSet = [&threads] {
            try {
                at::set_num_interop_threads(static_cast<int>(threads.interOp));
            } catch (const c10::Error&) {
                // Fixed by an earlier model of this process: the count stays.
            }
            return true;
        }();
        (void)interOpSet;
        // Per thread in an OpenMP runtime: this is the thread that runs the prediction.
        at::set_num_threads(1);
        if (setBlas_ != nullptr && getBlas_ != nullptr) {
            previousBlas_ = getBlas_();
            setBlas_(static_cast<int>(threads.intraOp));
        }
    }
    // The BLAS is the process's: other users of it (the recogniser's products, each
    // single-threaded) get back the count they set.
    ~RuntimeThreads() {
        if (previousBlas_ > 0) {
            setBlas_(previousBlas_);
        }
    }
    RuntimeThreads(const RuntimeThreads&) = delete;
    RuntimeThreads& operator=(const RuntimeThreads&) = delete;

  private:
    BlasThreadsSetter setBlas_;
    BlasThreadsGetter getBlas_;
    int previousBlas_ = 0;
};

class TorchAcousticModel final : public AcousticModel {
  public:
    TorchAcousticModel(const std::filesystem::path& location, ModelThreads threads)
        : threads_(threads) {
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
        const RuntimeThreads runtimeThreads(threads_);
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
    ModelThreads threads_;
    torch::jit::Module module_;
    std::optional<std::map<std::string, std::string>> metadata_;
};

}  // namespace
}  // namespace platform::model

extern "C" __attribute__((visibility("default"))) platform::model::AcousticModel*
QuilleryLoadAcousticModel(const std::filesystem::path& location,
                          const platform::model::ModelThreads& threads) {
    return std::make_unique<platform::model::TorchAcousticModel>(location, threads).release();
}
// The loader calls it through this type.
static_assert(std::is_same_v<decltype(&QuilleryLoadAcousticModel), platform::model::RuntimeEntry>);
