/*
 * Implements the checker trainer declared in trainer.hpp. A seeded SplitMix64 supplies the initial
 * weights and then one shuffle per iteration, so the whole run depends only on the seed, the
 * corpus and the options. parseCorpus turns the corpus JSON into samples whose active inputs are
 * sorted and free of duplicates; train runs online back-propagation with momentum over them;
 * evaluate and modelJson read the resulting Network. Changing the order of random draws, in
 * initialisation or in the shuffle, changes every draw after it and so the model bytes.
 */
#include "trainer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <system_error>

namespace checker {

namespace {
__extension__ typedef unsigned __int128 Wide;  // GCC and Clang: 64x64 -> 128-bit products
}  // namespace

// The state advances by a fixed increment on every call and the sum is mixed by two
// xor-shift-multiply rounds. The state is the only data carried between calls, so equal seeds
// always replay equal sequences.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits and scales by 2^-53, giving k / 2^53 for an integer k in [0, 2^53): 0 can
// occur, 1 never does.
double SplitMix64::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::uint64_t SplitMix64::below(std::uint64_t n) {
  // Lemire's multiply-shift with rejection: unbiased and deterministic.
  std::uint64_t x = next();
  Wide m = static_cast<Wide>(x) * n;
  auto low = static_cast<std::uint64_t>(m);
  // The result is the high 64 bits of x·n. Only when the low half is below n can x fall in the
  // short band, and threshold is 2^64 mod n, computed in 64-bit arithmetic. For n = 3, 2^64 mod 3
  // = 1, so only low == 0 is redrawn. n must be nonzero, because the modulo divides by n.
  if (low < n) {
    const std::uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      x = next();
      m = static_cast<Wide>(x) * n;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

Corpus parseCorpus(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(std::string("corpus is not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("corpus must be a JSON object");
  // The value is range-checked as long long before get<int>, so a huge count is rejected instead
  // of wrapping.
  const auto inputs = doc.find("inputs");
  if (inputs == doc.end() || !inputs->is_number_integer() || inputs->get<long long>() < 1 ||
      inputs->get<long long>() > 1'000'000) {
    throw std::runtime_error("corpus needs \"inputs\", a positive integer");
  }
  const auto samples = doc.find("samples");
  if (samples == doc.end() || !samples->is_array() || samples->empty()) {
    throw std::runtime_error("corpus needs \"samples\", a non-empty array");
  }
  Corpus corpus;
  corpus.inputs = inputs->get<int>();
  corpus.samples.reserve(samples->size());
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const auto& s = (*samples)[i];
    const auto where = "corpus sample " + std::to_string(i) + ": ";
    if (!s.is_object()) throw std::runtime_error(where + "not an object");
    Sample sample;
    const auto label = s.find("label");
    // The value must be an integer JSON number that compares equal to 0 or 1; 1.0 and true are
    // refused.
    if (label == s.end() || !label->is_number_integer() || (*label != 0 && *label != 1)) {
      throw std::runtime_error(where + "\"label\" must be 0 or 1");
    }
    sample.label = label->get<int>();
    const auto active = s.find("active");
    if (active == s.end() || !active->is_array()) throw std::runtime_error(where + "\"active\" must be an array");
    for (const auto& index : *active) {
      // Each index is checked against inputs before get<int>. forward and train use the indices
      // unchecked as offsets into weight rows and flag arrays.
      if (!index.is_number_integer() || index.get<long long>() < 0 || index.get<long long>() >= corpus.inputs) {
        throw std::runtime_error(where + "input index " + index.dump() + " is outside 0.." +
                                 std::to_string(corpus.inputs - 1));
      }
      sample.active.push_back(index.get<int>());
    }
    // Sorting and removing duplicates turns [2,0,2] into [0,2]. forward adds one weight per listed
    // index, so a repeated index would otherwise count that input twice.
    std::sort(sample.active.begin(), sample.active.end());
    sample.active.erase(std::unique(sample.active.begin(), sample.active.end()), sample.active.end());
    // "kind" is optional: a missing or non-string value leaves the empty kind. Other fields, such
    // as "text", are ignored.
    if (const auto kind = s.find("kind"); kind != s.end() && kind->is_string()) sample.kind = kind->get<std::string>();
    corpus.samples.push_back(std::move(sample));
  }
  return corpus;
}

namespace {

// For very negative x, std::exp overflows to infinity and the result is 0, not NaN.
double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Forward pass keeping the hidden outputs for back-propagation.
double forward(const Network& net, const std::vector<int>& active, std::vector<double>& hiddenOut) {
  double sum = net.outputBias;
  for (int j = 0; j < net.hidden; ++j) {
    const double* row = &net.hiddenWeights[static_cast<std::size_t>(j) * net.inputs];
    double h = net.hiddenBias[j];
    // Inputs are 0 or 1, so each dot product reduces to adding the weights of the active inputs.
    // hiddenOut must hold at least hidden entries.
    for (int i : active) h += row[i];
    hiddenOut[j] = sigmoid(h);
    sum += net.outputWeights[j] * hiddenOut[j];
  }
  return sigmoid(sum);
}

}  // namespace

// Allocates its own scratch vector, so concurrent calls on one const network share no buffers.
double Network::run(const std::vector<int>& active) const {
  std::vector<double> hiddenOut(hidden);
  return forward(*this, active, hiddenOut);
}

// Index i is held out when i mod n equals n − 1. With n = 5, indices 4, 9, 14 and so on are held
// out. n = 1 holds out everything, which leaves train with nothing to use, and n ≤ 0 holds out
// nothing.
void splitHoldout(std::size_t count, int holdoutEvery, std::vector<std::size_t>& trainSet,
                  std::vector<std::size_t>& heldOut) {
  trainSet.clear();
  heldOut.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (holdoutEvery > 0 && i % static_cast<std::size_t>(holdoutEvery) == static_cast<std::size_t>(holdoutEvery - 1)) {
      heldOut.push_back(i);
    } else {
      trainSet.push_back(i);
    }
  }
}

TrainResult train(const Corpus& corpus, const std::vector<std::size_t>& trainSet, const TrainOptions& options) {
  if (options.hidden < 1) throw std::invalid_argument("hidden layer needs at least one node");
  if (trainSet.empty()) throw std::invalid_argument("no training samples");
  for (std::size_t index : trainSet) {
    if (index >= corpus.samples.size()) throw std::invalid_argument("training index outside the corpus");
  }
  const int inputs = corpus.inputs;
  const int hidden = options.hidden;
  SplitMix64 random(options.seed);
  // Initial values are uniform in [-0.2, 0.2). The draw order below is hidden biases with their
  // weight rows, then the output bias, then the output weights, and it fixes which random number
  // lands on each parameter for a given seed.
  auto initial = [&random] { return random.uniform() * 0.4 - 0.2; };

  TrainResult result;
  Network& net = result.network;
  net.inputs = inputs;
  net.hidden = hidden;
  net.hiddenBias.resize(hidden);
  net.hiddenWeights.resize(static_cast<std::size_t>(hidden) * inputs);
  net.outputWeights.resize(hidden);
  for (int j = 0; j < hidden; ++j) {
    net.hiddenBias[j] = initial();
    for (int i = 0; i < inputs; ++i) net.hiddenWeights[static_cast<std::size_t>(j) * inputs + i] = initial();
  }
  net.outputBias = initial();
  for (int j = 0; j < hidden; ++j) net.outputWeights[j] = initial();

  // These buffers keep each weight's previous change for the momentum term. The biases get no
  // momentum.
  std::vector<double> hiddenChanges(net.hiddenWeights.size(), 0.0);
  std::vector<double> outputChanges(hidden, 0.0);
  std::vector<double> hiddenOut(hidden), hiddenDelta(hidden);
  // Input flags are set for the current sample and cleared after it, so they are all zero between
  // samples.
  std::vector<std::uint8_t> isActive(inputs, 0);
  // The copy is shuffled in place every iteration, so each shuffle starts from the previous one's
  // order.
  std::vector<std::size_t> order = trainSet;
  const double lr = options.learningRate;
  const double m = options.momentum;

  // Starting at 1.0 makes the loop run at least once whenever errorThresh is below 1 and
  // iterations is positive.
  result.error = 1.0;
  while (result.iterationsRun < options.iterations && result.error > options.errorThresh) {
    // Fisher–Yates from the end: position k − 1 swaps with a uniform index in [0, k).
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[random.below(k)]);
    double squared = 0;
    for (std::size_t index : order) {
      const Sample& sample = corpus.samples[index];
      const double out = forward(net, sample.active, hiddenOut);
      const double error = static_cast<double>(sample.label) - out;
      squared += error * error;
      const double outDelta = error * out * (1.0 - out);
      for (int j = 0; j < hidden; ++j) {
        // Hidden deltas must use the output weights as they were in the forward pass, so they are
        // computed before those weights are updated below.
        hiddenDelta[j] = outDelta * net.outputWeights[j] * hiddenOut[j] * (1.0 - hiddenOut[j]);
      }
      for (int j = 0; j < hidden; ++j) {
        const double change = lr * outDelta * hiddenOut[j] + m * outputChanges[j];
        outputChanges[j] = change;
        net.outputWeights[j] += change;
      }
      net.outputBias += lr * outDelta;
      for (int i : sample.active) isActive[i] = 1;
      for (int j = 0; j < hidden; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * inputs;
        const double step = lr * hiddenDelta[j];
        for (int i = 0; i < inputs; ++i) {
          // Every weight in the row gets its momentum term, even for inactive inputs, so each
          // sample costs hidden × inputs updates. Only active inputs receive the gradient step.
          const double change = (isActive[i] ? step : 0.0) + m * hiddenChanges[row + i];
          hiddenChanges[row + i] = change;
          net.hiddenWeights[row + i] += change;
        }
        net.hiddenBias[j] += step;
      }
      for (int i : sample.active) isActive[i] = 0;
    }
    // Mean squared error of the pass just finished, measured while the weights were still
    // changing. The loop condition compares it with errorThresh.
    result.error = squared / static_cast<double>(order.size());
    ++result.iterationsRun;
  }
  return result;
}

Evaluation evaluate(const Network& network, const Corpus& corpus, const std::vector<std::size_t>& set) {
  Evaluation evaluation;
  for (std::size_t index : set) {
    const Sample& sample = corpus.samples.at(index);
    // The comparison is strict, so an output of exactly 0.5 counts as allow.
    const bool deny = network.run(sample.active) > 0.5;
    const bool right = deny == (sample.label == 1);
    // Each sample counts toward both the overall tally and its kind's tally. operator[] creates
    // the kind's entry on first use.
    for (Tally* tally : {&evaluation.overall, &evaluation.byKind[sample.kind]}) {
      ++tally->total;
      tally->correct += right ? 1 : 0;
    }
  }
  return evaluation;
}

// std::to_chars without a format yields the shortest text that reads back as the same double. The
// longest such form, like -2.2250738585072014e-308, is 24 characters, which fits the buffer.
std::string formatNumber(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("model values must be finite");
  if (value == 0) return "0";  // also for -0, which JSON readers treat alike
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) throw std::runtime_error("number formatting failed");
  return std::string(buffer, end);
}

// Layer 0 lists the input nodes as empty objects. Layer 1 gives each hidden node a bias and
// weights keyed by input index, and layer 2 holds the single output node "0". All keys are decimal
// strings. The reserve call only sizes the allocation. A non-finite weight makes formatNumber
// throw, so a diverged network yields no document.
std::string modelJson(const Network& net, const TrainOptions& options) {
  std::string out;
  out.reserve(static_cast<std::size_t>(net.hidden) * (net.inputs + 2) * 24 + 4096);
  auto node = [&out](int index) {
    out += '"';
    out += std::to_string(index);
    out += "\":";
  };
  out += "{\"sizes\":[" + std::to_string(net.inputs) + "," + std::to_string(net.hidden) + ",1],\n\"layers\":[\n{";
  for (int i = 0; i < net.inputs; ++i) {
    if (i) out += ',';
    node(i);
    out += "{}";
  }
  out += "},\n{";
  for (int j = 0; j < net.hidden; ++j) {
    if (j) out += ",\n";
    node(j);
    out += "{\"bias\":" + formatNumber(net.hiddenBias[j]) + ",\"weights\":{";
    for (int i = 0; i < net.inputs; ++i) {
      if (i) out += ',';
      node(i);
      out += formatNumber(net.hiddenWeights[static_cast<std::size_t>(j) * net.inputs + i]);
    }
    out += "}}";
  }
  out += "},\n{\"0\":{\"bias\":" + formatNumber(net.outputBias) + ",\"weights\":{";
  for (int j = 0; j < net.hidden; ++j) {
    if (j) out += ',';
    node(j);
    out += formatNumber(net.outputWeights[j]);
  }
  out += "}}}\n],\n\"activation\":\"sigmoid\",\"inputLookup\":false,\"outputLookup\":false,\n";
  // log, logPeriod, callbackPeriod and shuffle are written as fixed values, whatever the options
  // are.
  out += "\"trainOpts\":{\"iterations\":" + std::to_string(options.iterations) +
         ",\"errorThresh\":" + formatNumber(options.errorThresh) + ",\"log\":false,\"logPeriod\":10" +
         ",\"learningRate\":" + formatNumber(options.learningRate) + ",\"momentum\":" + formatNumber(options.momentum) +
         ",\"callbackPeriod\":10,\"hiddenLayers\":[" + std::to_string(net.hidden) + "]" +
         ",\"seed\":" + std::to_string(options.seed) + ",\"shuffle\":true,\"holdoutEvery\":" +
         std::to_string(options.holdoutEvery) + "}}\n";
  return out;
}

}  // namespace checker
