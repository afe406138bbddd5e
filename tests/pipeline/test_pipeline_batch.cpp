// The batch runner: outcomes in input order and bit for bit those of one
// thread, a bounded window of outcomes however slow one source is, and the
// errors of making a source passed on for that source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pipeline/PipelineBatch.h"

namespace duroridu {
namespace {

// A table of five rings whose transmittances depend on `i`.
MeasurementSource TableSource(std::size_t i) {
  TMeasurementTable table;
  const double angles[] = {7, 23, 38, 53, 68};
  for (int r = 0; r < 5; ++r) {
    table[r + 1].Angle = angles[r];
    table[r + 1].Transmittance = 0.05 + 0.01 * static_cast<double>(i % 17) + 0.1 * (4 - r);
  }
  table.MeasurementCount = 5;
  return MeasurementSource::Table(table, {}, "t" + std::to_string(i));
}

TEST(PipelineBatch, OutcomesComeInOrderAndEqualThoseOfOneThread) {
  PipelineOptions options;
  options.Stage = PipelineStage::Analyse;
  options.Analysis.Draws = 20;
  const std::size_t count = 300;
  std::vector<std::size_t> order;
  const std::size_t reported = RunPipelines(
      count, TableSource, options,
      [&](std::size_t i, PipelineOutcome& outcome) {
        order.push_back(i);
        const PipelineOutcome alone = RunPipeline(TableSource(i), options);
        EXPECT_TRUE(outcome.Ok()) << outcome.Message;
        EXPECT_EQ(outcome.Triple->X, alone.Triple->X) << i;
        EXPECT_EQ(outcome.Triple->LAI, alone.Triple->LAI) << i;
        EXPECT_EQ(outcome.Triple->MLA, alone.Triple->MLA) << i;
        EXPECT_EQ(outcome.Report->Uncertainty.Value.has_value(), alone.Report->Uncertainty.Value.has_value());
        return true;
      },
      4);
  EXPECT_EQ(reported, count);
  for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
}

TEST(PipelineBatch, ASlowSourceHoldsTheLaterOnesBackWithinTheWindow) {
  for (const std::size_t perWorker :
       {PipelineBatch::kOutcomesPerWorker, PipelineBatch::kFileOutcomesPerWorker}) {
    SCOPED_TRACE(perWorker);
    std::atomic<std::size_t> made{0};
    const auto slowFirst = [&](std::size_t i) {
      ++made;
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return TableSource(i);
    };
    PipelineBatch batch(1000, slowFirst, PipelineOptions(), 3, perWorker);
    EXPECT_EQ(batch.Window(), 3 * perWorker);
    batch.Take(0);
    // Source 0 done, none taken: the other workers filled the window and
    // waited.
    EXPECT_LE(made.load(), batch.Window());
    for (std::size_t i = 0; i < 1000; ++i) {
      ASSERT_EQ(batch.Take(i)->Records, 5);
      batch.Release(i);
    }
    EXPECT_EQ(made.load(), 1000u);
  }
}

TEST(PipelineBatch, AnErrorOfASourceIsThatSourcesAndTheRunCanEndEarly) {
  const auto failing = [](std::size_t i) {
    if (i == 5) throw std::runtime_error("no source 5");
    return TableSource(i);
  };
  PipelineBatch batch(10, failing, PipelineOptions(), 2);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(batch.Take(i)->Ok());
    batch.Release(i);
  }
  EXPECT_THROW(batch.Take(5), std::runtime_error);

  std::size_t seen = 0;
  EXPECT_EQ(
      RunPipelines(
          1000, TableSource, PipelineOptions(), [&](std::size_t, PipelineOutcome&) { return ++seen < 3; }, 2),
      3u);
  EXPECT_EQ(seen, 3u);
  EXPECT_EQ(
      RunPipelines(0, TableSource, PipelineOptions(), [](std::size_t, PipelineOutcome&) { return true; }),
      0u);
}

}  // namespace
}  // namespace duroridu
