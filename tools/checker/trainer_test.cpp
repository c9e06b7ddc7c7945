/*
 * Tests the checker trainer on a small synthetic corpus that covers every on/off pattern of six
 * inputs, labelled deny when any input is on. The training tests shrink the network and iteration
 * count so they run fast, and they pass every sample index as the training set. The checks cover
 * the generator's reference output, byte-identical models for a repeated seed, learning the
 * pattern and stopping early, the model document's layout, round-trip number formatting, and the
 * messages parseCorpus gives for malformed corpora.
 */
#include "trainer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Six inputs; a sample is labelled 1 when any input is on, as the corpus generator labels texts.
checker::Corpus orCorpus() {
  checker::Corpus corpus;
  corpus.inputs = 6;
  // Bit i of mask switches input i on, so the 64 masks cover all patterns.
  for (int mask = 0; mask < 64; ++mask) {
    checker::Sample s;
    for (int i = 0; i < 6; ++i) {
      if (mask & (1 << i)) s.active.push_back(i);
    }
    s.label = mask ? 1 : 0;
    s.kind = mask ? "entry" : "clean";
    corpus.samples.push_back(s);
    // The all-off sample is stored three times, giving 66 samples: 3 clean and 63 deny.
    if (!mask) {
      corpus.samples.push_back(s);  // weigh the empty input a little more, as clean texts are common
      corpus.samples.push_back(s);
    }
  }
  return corpus;
}

checker::TrainOptions tinyOptions(std::uint64_t seed) {
  checker::TrainOptions options;
  options.hidden = 4;
  options.iterations = 400;
  options.seed = seed;
  // The tests pass all() as the training set directly; the 0 only matters as the value modelJson
  // records.
  options.holdoutEvery = 0;
  return options;
}

std::vector<std::size_t> all(const checker::Corpus& corpus) {
  std::vector<std::size_t> set(corpus.samples.size());
  for (std::size_t i = 0; i < set.size(); ++i) set[i] = i;
  return set;
}

// The two constants are the generator's fixed outputs for seed 0. below and uniform are only
// checked for staying in range.
TEST(SplitMix64, ProducesTheReferenceSequence) {
  checker::SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ULL);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(random.below(7), 7u);
    const double u = random.uniform();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

// Training runs three times; a different seed changes the initial weights and the shuffles, so its
// model text must differ.
TEST(Trainer, SameSeedGivesTheSameModelBytesAndAnotherSeedDoesNot) {
  const auto corpus = orCorpus();
  const auto first = checker::modelJson(checker::train(corpus, all(corpus), tinyOptions(7)).network, tinyOptions(7));
  const auto again = checker::modelJson(checker::train(corpus, all(corpus), tinyOptions(7)).network, tinyOptions(7));
  const auto other = checker::modelJson(checker::train(corpus, all(corpus), tinyOptions(8)).network, tinyOptions(8));
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}

// The cap of 5000 iterations is high enough that reaching errorThresh, not the cap, must end
// training. All 66 samples must then be classified right: no input is allowed and input 3 alone is
// denied.
TEST(Trainer, LearnsToDenyAnyActiveInputAndStopsAtTheErrorThreshold) {
  const auto corpus = orCorpus();
  auto options = tinyOptions(11);
  options.iterations = 5000;
  const auto result = checker::train(corpus, all(corpus), options);
  EXPECT_LE(result.error, options.errorThresh);
  EXPECT_LT(result.iterationsRun, options.iterations);
  const auto evaluation = checker::evaluate(result.network, corpus, all(corpus));
  EXPECT_EQ(evaluation.overall.correct, evaluation.overall.total);
  EXPECT_LE(result.network.run({}), 0.5);
  EXPECT_GT(result.network.run({3}), 0.5);
}

TEST(Trainer, ModelDocumentHasTheLayoutTheWorkerReads) {
  const auto corpus = orCorpus();
  const auto options = tinyOptions(3);
  const auto network = checker::train(corpus, all(corpus), options).network;
  const auto model = nlohmann::json::parse(checker::modelJson(network, options));
  EXPECT_EQ(model["sizes"], nlohmann::json::array({6, 4, 1}));
  ASSERT_EQ(model["layers"].size(), 3u);
  EXPECT_EQ(model["layers"][0].size(), 6u);
  EXPECT_EQ(model["layers"][0]["5"], nlohmann::json::object());
  EXPECT_EQ(model["layers"][1].size(), 4u);
  EXPECT_EQ(model["layers"][1]["3"]["weights"].size(), 6u);
  // Index 2 × 6 + 4 is row 2, input 4. Exact double equality depends on formatNumber's round trip.
  EXPECT_EQ(model["layers"][1]["2"]["weights"]["4"].get<double>(), network.hiddenWeights[2 * 6 + 4]);
  EXPECT_EQ(model["layers"][2]["0"]["bias"].get<double>(), network.outputBias);
  EXPECT_EQ(model["activation"], "sigmoid");
  EXPECT_EQ(model["inputLookup"], false);
  EXPECT_EQ(model["outputLookup"], false);
  EXPECT_EQ(model["trainOpts"]["learningRate"], 0.3);
  EXPECT_EQ(model["trainOpts"]["iterations"], 400);
}

// -3.0000000000000004 needs 17 significant digits; -0.0 collapses to "0", and NaN is rejected.
TEST(FormatNumber, ReadsBackAsTheSameDouble) {
  for (double value : {0.1, -0.2, 1e-300, 123456.789, -3.0000000000000004, 0.3}) {
    const auto text = checker::formatNumber(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  EXPECT_EQ(checker::formatNumber(-0.0), "0");
  EXPECT_THROW(checker::formatNumber(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

// The first sample checks that [2,0,2] becomes [0,2] and that the extra "text" field is ignored.
// The second has no kind at all.
TEST(ParseCorpus, ReadsSamplesAndRejectsMalformedOnesClearly) {
  const auto corpus = checker::parseCorpus(
      R"({"inputs":3,"samples":[{"text":"a","label":1,"active":[2,0,2],"kind":"entry"},{"label":0,"active":[]}]})");
  ASSERT_EQ(corpus.samples.size(), 2u);
  EXPECT_EQ(corpus.samples[0].active, (std::vector<int>{0, 2}));
  EXPECT_EQ(corpus.samples[0].kind, "entry");

  const struct {
    const char* json;
    const char* message;
  } bad[] = {
      {"not json", "not valid JSON"},
      {R"({"samples":[{"label":0,"active":[]}]})", "\"inputs\""},
      {R"({"inputs":3,"samples":[]})", "\"samples\""},
      {R"({"inputs":3,"samples":[{"label":2,"active":[]}]})", "sample 0: \"label\""},
      {R"({"inputs":3,"samples":[{"label":0,"active":[]},{"label":1,"active":[3]}]})", "sample 1: input index 3"},
      {R"({"inputs":3,"samples":[{"label":1,"active":"0"}]})", "\"active\""},
  };
  // Each malformed corpus must throw std::runtime_error whose message contains the expected
  // fragment; accepting it is reported as a failure.
  for (const auto& c : bad) {
    try {
      checker::parseCorpus(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
