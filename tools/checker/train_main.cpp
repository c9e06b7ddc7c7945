// checker-train: trains the message checker's network from a corpus written by make-corpus.mjs and
// writes the model document the worker reads. Prints the held-out accuracy.
//
//   checker-train --corpus build/checker/corpus.json --out web/nn/behavior.json
//                 [--seed N] [--iterations N] [--hidden N] [--holdout-every N]
#include "trainer.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Reads the whole file in binary mode, so no newline translation happens; a missing or unreadable
// path throws, and main turns that into exit status 1.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFileAtomically(const std::string& path, const std::string& text) {
  // Written beside the target and renamed, so a failed run never leaves a half-written model.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temporary);
    out << text;
    out.flush();
    // The explicit flush makes a buffered write error show up here rather than being lost when the
    // stream is closed at the end of the block.
    if (!out) throw std::runtime_error("writing " + temporary + " failed");
  }
  // If the rename fails, the .tmp file is left where it is and the earlier model at path stays
  // untouched.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot replace " + path);
}

// Parses with base 0, so prefixes are honoured: "0x10" gives 16 and "010" gives 8. A parse failure
// or overflow throws inside stoll and sets used to 0, so that case, trailing text and out-of-range
// values all end in one error naming the flag and the allowed range.
long long number(const std::string& flag, const std::string& value, long long low, long long high) {
  std::size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(value, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != value.size() || n < low || n > high) {
    throw std::runtime_error(flag + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string corpusPath, outPath;
    checker::TrainOptions options;
    // Every flag except --help consumes the next argument as its value, so flags may come in any
    // order and a repeated flag keeps its last value.
    for (int i = 1; i < argc; ++i) {
      const std::string flag = argv[i];
      if (flag == "--help" || flag == "-h") {
        std::cout << "usage: checker-train --corpus FILE --out FILE [--seed N] [--iterations N] [--hidden N] "
                     "[--holdout-every N]\n";
        return 0;
      }
      if (i + 1 >= argc) throw std::runtime_error(flag + " needs a value");
      const std::string value = argv[++i];
      if (flag == "--corpus") corpusPath = value;
      else if (flag == "--out") outPath = value;
      else if (flag == "--seed") options.seed = static_cast<std::uint64_t>(number(flag, value, 0, (1LL << 53) - 1));
      else if (flag == "--iterations") options.iterations = static_cast<int>(number(flag, value, 1, 1'000'000));
      else if (flag == "--hidden") options.hidden = static_cast<int>(number(flag, value, 1, 4096));
      else if (flag == "--holdout-every") options.holdoutEvery = static_cast<int>(number(flag, value, 0, 1'000'000));
      else throw std::runtime_error("unknown option " + flag);
    }
    if (corpusPath.empty() || outPath.empty()) throw std::runtime_error("--corpus and --out are required");

    // The steps run in a fixed order: parse the corpus, split its indices, train on the training
    // indices only, then serialise. modelJson throws before anything is written if a value is not
    // finite.
    const checker::Corpus corpus = checker::parseCorpus(readFile(corpusPath));
    std::vector<std::size_t> trainSet, heldOut;
    checker::splitHoldout(corpus.samples.size(), options.holdoutEvery, trainSet, heldOut);
    const checker::TrainResult result = checker::train(corpus, trainSet, options);
    writeFileAtomically(outPath, checker::modelJson(result.network, options));

    std::printf("checker-train: %zu samples (%zu training, %zu held out), %d inputs, %d hidden\n",
                corpus.samples.size(), trainSet.size(), heldOut.size(), corpus.inputs, options.hidden);
    std::printf("checker-train: stopped after %d iterations, training error %.6f (threshold %g)\n",
                result.iterationsRun, result.error, options.errorThresh);
    // byKind is a std::map, so kinds print sorted by name, and samples without a kind are tallied
    // under the empty name, which sorts first.
    const auto report = [](const char* name, const checker::Evaluation& e) {
      std::printf("checker-train: %s accuracy %.2f%% (%zu of %zu)\n", name, 100 * e.overall.accuracy(),
                  e.overall.correct, e.overall.total);
      for (const auto& [kind, tally] : e.byKind) {
        std::printf("checker-train:   %-10s %.2f%% (%zu of %zu)\n", kind.c_str(), 100 * tally.accuracy(),
                    tally.correct, tally.total);
      }
    };
    report("training", checker::evaluate(result.network, corpus, trainSet));
    // The held-out set is empty when --holdout-every is 0 or when there are fewer samples than its
    // value, so that report line is then left out.
    if (!heldOut.empty()) report("held-out", checker::evaluate(result.network, corpus, heldOut));
    std::printf("checker-train: wrote %s\n", outPath.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "checker-train: %s\n", e.what());
    return 1;
  }
}
