#include "cli/Batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/StandardOutput.h"
#include "pipeline/PipelineBatch.h"

namespace duroridu::cli {

std::string JsonArrayItem(const std::string& text) {
  std::string item = "  ";
  item.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    item += text[i];
    if (text[i] == '\n') item += "  ";
  }
  return item;
}

int RunBatch(const BatchJob& job) {
  const auto cannotWrite = [&] {
    std::fprintf(stderr, "%s: cannot write the results: %s\n", job.program, std::strerror(errno));
    return 1;
  };
  StandardOutput out;
  out.InstallSignalHandlers();
  if (!job.header.empty() && !(out.Append(job.header) && out.Commit())) return cannotWrite();
  const std::vector<std::string>& names = *job.names;
  // Standard input can be read once: a list that names it twice runs in
  // order on one thread, so that the first gets the data as it always did.
  const bool stdinTwice = std::count(names.begin(), names.end(), "-") > 1;
  bool allGood = true, written = true;
  RunPipelines(
      names.size(), [&](std::size_t i) { return job.sourceOf(names[i]); }, job.pipeline,
      [&](std::size_t i, PipelineOutcome& outcome) {
        if (job.report) job.report(names[i], outcome);
        allGood = allGood && outcome.Ok();
        const std::string text = job.item(names[i], outcome);
        written = job.jsonArray ? out.Append(i == 0 ? "[\n" : ",\n") && out.Append(JsonArrayItem(text))
                                : out.Append(text);
        written = written && out.Commit();
        return written;
      },
      stdinTwice ? 1U : job.threads, job.outcomesPerWorker);
  if (!written) return cannotWrite();
  if (job.jsonArray && !out.Append(names.empty() ? "[]\n" : "\n]\n")) return cannotWrite();
  if (!out.Flush()) return cannotWrite();
  return allGood ? 0 : 1;
}

}  // namespace duroridu::cli
