// The run of both modes of duroridu-cli: the sources (files or photos) go
// through the one batch runner (pipeline/PipelineBatch.h) on all cores, and
// each outcome is written to standard output in input order as soon as it
// and those before it are done. Nothing but the names and a bounded window
// of outcomes is held, whatever the number of sources; SIGINT and SIGTERM
// write every finished result (a JSON array then stays a valid prefix).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pipeline/Pipeline.h"
#include "pipeline/PipelineBatch.h"

namespace duroridu::cli {

struct BatchJob {
  const char* program = "duroridu-cli";  // names the program in messages
  const std::vector<std::string>* names = nullptr;
  // The source of a name; called on the worker threads.
  std::function<MeasurementSource(const std::string&)> sourceOf;
  PipelineOptions pipeline;
  unsigned threads = 0;  // 0: one per core
  // The runner's window per worker (pipeline/PipelineBatch.h).
  std::size_t outcomesPerWorker = PipelineBatch::kOutcomesPerWorker;
  std::string header;  // written first (a CSV header)
  // The text of one outcome; with `jsonArray` a JSON text, which becomes an
  // element of one array written object by object.
  std::function<std::string(const std::string& name, const PipelineOutcome&)> item;
  bool jsonArray = false;
  // Reports an outcome's notes, warnings and error on standard error,
  // before its text is written.
  std::function<void(const std::string& name, const PipelineOutcome&)> report;
};

// Runs the job; the exit status: 0 when every source gave a result, 1 when
// any did not or standard output could not take the results (said on
// standard error).
int RunBatch(const BatchJob& job);

// A JSON text (as util's JsonText writes it, ended by a line feed) as an
// element of the array the whole document would be: every line indented by
// two more spaces.
std::string JsonArrayItem(const std::string& text);

}  // namespace duroridu::cli
