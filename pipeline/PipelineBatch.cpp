/*
 * Binds the pipeline to the ordered batch runner. RunEach packs a source maker and the options
 * into one work function, which the class and the RunPipelines functions pass to the runner, the
 * vector form by way of the general one.
 */
#include "pipeline/PipelineBatch.h"

#include <utility>

namespace duroridu {

PipelineBatch::PipelineBatch(std::size_t count, SourceOf sourceOf, const PipelineOptions& options,
                             unsigned threads, std::size_t outcomesPerWorker)
    : OrderedBatch<PipelineOutcome>(count, RunEach(std::move(sourceOf), options), threads,
                                    outcomesPerWorker) {}

PipelineBatch::Work PipelineBatch::RunEach(SourceOf sourceOf, PipelineOptions options) {
  // Both are held by value, so the work stays valid on the workers whatever becomes of the
  // caller's own arguments.
  return [sourceOf = std::move(sourceOf), options = std::move(options)](
             std::size_t index, PipelineOutcome& outcome) { RunPipeline(sourceOf(index), options, outcome); };
}

std::size_t RunPipelines(std::size_t count, const PipelineBatch::SourceOf& sourceOf,
                         const PipelineOptions& options,
                         const std::function<bool(std::size_t, PipelineOutcome&)>& done, unsigned threads,
                         std::size_t outcomesPerWorker) {
  return RunInOrder<PipelineOutcome>(count, PipelineBatch::RunEach(sourceOf, options), done, threads,
                                     outcomesPerWorker);
}

void RunPipelines(const std::vector<MeasurementSource>& sources, const PipelineOptions& options,
                  const std::function<void(std::size_t, PipelineOutcome&)>& done, unsigned threads) {
  // The lambdas refer to the caller's sources and done, which holds because this call returns only
  // when the run is over.
  RunPipelines(
      sources.size(), [&sources](std::size_t i) { return sources[i]; }, options,
      [&done](std::size_t i, PipelineOutcome& outcome) {
        done(i, outcome);
        return true;
      },
      threads);
}

}  // namespace duroridu
