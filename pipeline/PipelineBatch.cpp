#include "pipeline/PipelineBatch.h"

#include <utility>

namespace duroridu {

PipelineBatch::PipelineBatch(std::size_t count, SourceOf sourceOf, const PipelineOptions& options,
                             unsigned threads, std::size_t outcomesPerWorker)
    : OrderedBatch<PipelineOutcome>(
          count,
          // RunPipeline never throws for the source or its data.
          [sourceOf = std::move(sourceOf), options](std::size_t index, PipelineOutcome& outcome) {
            RunPipeline(sourceOf(index), options, outcome);
          },
          threads, outcomesPerWorker) {}

std::size_t RunPipelines(std::size_t count, const PipelineBatch::SourceOf& sourceOf,
                         const PipelineOptions& options,
                         const std::function<bool(std::size_t, PipelineOutcome&)>& done, unsigned threads,
                         std::size_t outcomesPerWorker) {
  return RunInOrder<PipelineOutcome>(
      count,
      [&sourceOf, &options](std::size_t index, PipelineOutcome& outcome) {
        RunPipeline(sourceOf(index), options, outcome);
      },
      done, threads, outcomesPerWorker);
}

void RunPipelines(const std::vector<MeasurementSource>& sources, const PipelineOptions& options,
                  const std::function<void(std::size_t, PipelineOutcome&)>& done, unsigned threads) {
  RunPipelines(
      sources.size(), [&sources](std::size_t i) { return sources[i]; }, options,
      [&done](std::size_t i, PipelineOutcome& outcome) {
        done(i, outcome);
        return true;
      },
      threads);
}

}  // namespace duroridu
