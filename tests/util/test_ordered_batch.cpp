// The ordered runner with an outcome of its own type (the light command's
// sky maps run on it beside the pipeline's outcomes, whose tests are in
// tests/pipeline): outcomes in input order, the slot's storage handed back
// for reuse, an item's error raised at its turn, and an empty batch.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/OrderedBatch.h"

namespace duroridu {
namespace {

TEST(OrderedBatch, OutcomesOfAnyTypeComeInOrderAndReuseTheirSlots) {
  std::vector<std::size_t> order;
  std::size_t reused = 0;
  const std::size_t reported = RunInOrder<std::vector<std::string>>(
      500,
      [&](std::size_t i, std::vector<std::string>& outcome) {
        if (!outcome.empty()) ++reused;  // what the slot's previous item left
        outcome.assign(1 + i % 3, std::to_string(i));
      },
      [&](std::size_t i, std::vector<std::string>& outcome) {
        order.push_back(i);
        EXPECT_EQ(outcome.size(), 1 + i % 3);
        EXPECT_EQ(outcome.front(), std::to_string(i));
        return true;
      },
      3);
  EXPECT_EQ(reported, 500u);
  for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
  EXPECT_GT(reused, 0u);
  EXPECT_EQ(RunInOrder<int>(
                0, [](std::size_t, int&) { FAIL(); }, [](std::size_t, int&) { return true; }),
            0u);
}

TEST(OrderedBatch, AnItemsErrorIsRaisedAtItsTurnAndTheRunCanEndEarly) {
  std::vector<std::size_t> seen;
  const auto work = [](std::size_t i, int& outcome) {
    if (i == 7) throw std::runtime_error("no item 7");
    outcome = static_cast<int>(i);
  };
  EXPECT_THROW(RunInOrder<int>(
                   20, work,
                   [&](std::size_t i, int& outcome) {
                     seen.push_back(i);
                     return outcome == static_cast<int>(i);
                   },
                   2),
               std::runtime_error);
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(RunInOrder<int>(
                20, work, [](std::size_t i, int&) { return i < 3; }, 2),
            4u);
}

}  // namespace
}  // namespace duroridu
