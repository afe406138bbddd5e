// The batch runner of the pipeline (util/OrderedBatch.h) for every front
// end's files and photos: each source is made on the worker that runs it,
// and its outcome overwrites the slot's previous one in place.
//
// Each source's outcome depends on that source alone and RunPipeline sets the
// floating-point state for each run, so the outcomes are bit for bit those of
// one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "pipeline/Pipeline.h"
#include "util/OrderedBatch.h"

namespace duroridu {

class PipelineBatch : public OrderedBatch<PipelineOutcome> {
 public:
  // Source i, made on the worker that runs it (so it must be safe to call
  // from any thread); may throw, which Take passes on for that index.
  using SourceOf = std::function<MeasurementSource(std::size_t)>;

  // Outcomes that may exist at once, per worker: kOutcomesPerWorker (the
  // runner's), or for measurement files, whose outcomes are small (a table, a few
  // texts, at most a report): a wider window lets the threads sleep through
  // many files at a time instead of waking for every few.
  static constexpr std::size_t kFileOutcomesPerWorker = 32;

  // Starts the workers: `threads` of them (0 for one per core), never more
  // than there are sources. The workers never take SIGINT or SIGTERM: they
  // go to the calling thread, which writes or raises. `options` is copied.
  // The destructor stops starting sources and waits for those under way (a
  // run that asks options.Stop ends at its next look).
  PipelineBatch(std::size_t count, SourceOf sourceOf, const PipelineOptions& options, unsigned threads = 0,
                std::size_t outcomesPerWorker = kOutcomesPerWorker);

  // The work of one source: made on the worker, run through the pipeline
  // into the slot's outcome (RunPipeline never throws for the source or its
  // data).
  static Work RunEach(SourceOf sourceOf, PipelineOptions options);
};

// Runs `count` sources through the batch runner and calls `done(i, outcome)`
// on the calling thread for source i, in order, as soon as it is done; the
// outcome is given back to the runner after the call. `done` returns false
// to end the run there (no later source is reported). Gives the number of
// sources reported.
std::size_t RunPipelines(std::size_t count, const PipelineBatch::SourceOf& sourceOf,
                         const PipelineOptions& options,
                         const std::function<bool(std::size_t, PipelineOutcome&)>& done, unsigned threads = 0,
                         std::size_t outcomesPerWorker = PipelineBatch::kOutcomesPerWorker);

}  // namespace duroridu
