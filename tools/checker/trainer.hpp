// Trainer of the message checker's network: one hidden sigmoid layer over a 0/1 bag-of-words
// input, one sigmoid output, trained online with momentum. Everything random comes from a seeded
// SplitMix64, so a run is reproducible to the byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace checker {

// SplitMix64 (Steele, Lea, Flood): tiny, fast, and the same sequence on every platform.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  double uniform();                      // [0, 1) with 53 random bits
  std::uint64_t below(std::uint64_t n);  // [0, n), n > 0

 private:
  std::uint64_t state_;
};

struct Sample {
  std::vector<int> active;  // indices of the inputs that are 1
  int label = 0;            // 1 = deny, 0 = allow
  std::string kind;
};

struct Corpus {
  int inputs = 0;
  std::vector<Sample> samples;
};

// Parses { "inputs": n, "samples": [{ "active": [...], "label": 0|1, "kind": "..." }] }.
// Throws std::runtime_error naming the offending sample on malformed input.
Corpus parseCorpus(std::string_view json);

struct TrainOptions {
  int hidden = 32;
  int iterations = 10000;
  double errorThresh = 0.005;
  double learningRate = 0.3;
  double momentum = 0.1;
  std::uint64_t seed = 0x5eed'c4ec'0001ULL;
  int holdoutEvery = 5;  // every n-th sample is held out for evaluation (0: none)
};

struct Network {
  int inputs = 0;
  int hidden = 0;
  std::vector<double> hiddenBias;     // [hidden]
  std::vector<double> hiddenWeights;  // [hidden][inputs], row per hidden node
  double outputBias = 0;
  std::vector<double> outputWeights;  // [hidden]

  double run(const std::vector<int>& active) const;
};

struct TrainResult {
  Network network;
  int iterationsRun = 0;
  double error = 0;  // mean squared error over the training samples in the last iteration
};

// Splits sample indices into training and held-out parts (every holdoutEvery-th is held out).
void splitHoldout(std::size_t count, int holdoutEvery, std::vector<std::size_t>& train,
                  std::vector<std::size_t>& heldOut);

TrainResult train(const Corpus& corpus, const std::vector<std::size_t>& trainSet, const TrainOptions& options);

struct Tally {
  std::size_t total = 0;
  std::size_t correct = 0;
  double accuracy() const { return total ? static_cast<double>(correct) / static_cast<double>(total) : 0.0; }
};

struct Evaluation {
  Tally overall;
  std::map<std::string, Tally> byKind;
};

// A sample counts as correct when (output > 0.5) equals its label, as the worker decides.
Evaluation evaluate(const Network& network, const Corpus& corpus, const std::vector<std::size_t>& set);

// The shortest text that reads back as exactly the same double.
std::string formatNumber(double value);

// The model document the checker's worker reads (sizes, layers, activation, lookups, trainOpts).
std::string modelJson(const Network& network, const TrainOptions& options);

}  // namespace checker
