#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A compiled acoustic model: raw 16 kHz samples in, a multi-array of log-probabilities out.
namespace platform::model {

// A model output: a shape, strides in elements, and its elements.
class MultiArray {
  public:
    virtual ~MultiArray() = default;
    virtual std::vector<int64_t> shape() const = 0;
    virtual std::vector<int64_t> strides() const = 0;
    // The storage of a float32 array; null for other element types.
    virtual const float* float32Storage() const = 0;
    // One element by its index, whatever the element type (slow).
    virtual double valueAt(const std::vector<int64_t>& index) const = 0;
};

class AcousticModel {
  public:
    virtual ~AcousticModel() = default;
    // Runs one prediction over the samples; the output feature "logprobs", or nothing when the
    // model gives no such feature. Throws std::runtime_error when the prediction fails.
    virtual std::unique_ptr<MultiArray> predictLogProbs(std::span<const float> audio) = 0;
    // The creator-defined metadata (text to text), or nothing when the model carries none.
    virtual std::optional<std::map<std::string, std::string>> creatorMetadata() const = 0;
};

// The model runtime's threads: those that share one operation (intra-op: its matrix products)
// and those that run independent operations side by side (inter-op).
struct ModelThreads {
    unsigned intraOp = 1;
    unsigned interOp = 1;
};

// The runtime's threads for a run's thread count: an operation is shared by the run's threads, up
// to the few that pay for this model; one prediction runs at a time, so one inter-op thread.
ModelThreads modelThreadsFor(unsigned threads);

// How a model is loaded: the threads the run may compute on, of which its runtime takes
// modelThreadsFor's, and whether it keeps to the processor.
struct LoadOptions {
    unsigned threads = 1;
    bool cpuOnly = false;
};

// Loads the compiled model in `location`. Its runtime, a module inside the program's folder
// opened by the first load, runs on modelThreadsFor(options.threads). Throws std::runtime_error
// describing, on one line, why it cannot be loaded, the runtime's module included.
std::unique_ptr<AcousticModel> loadAcousticModel(const std::filesystem::path& location,
                                                 const LoadOptions& options);

}  // namespace platform::model
