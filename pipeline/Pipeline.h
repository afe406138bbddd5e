// The one way every front end turns a source of measurements into results:
// read (answering the reader's questions from the zero option), check that
// there are records, then invert or analyse, and hand back one outcome.
// duroridu-cli, the Python module and the window's report all run it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "input/ReaderWarning.h"
#include "input/ZeroOption.h"
#include "model/CanopyInversion.h"
#include "model/Measurements.h"
#include "photo/PhotoAnalysis.h"
#include "photo/PhotoSettings.h"

namespace duroridu {

struct PlotMembers;
struct PlotResult;

// Where the measurements come from. A photograph becomes its ring x segment
// cells as the table (photo/PhotoAnalysis.h), analysed as any other table.
struct MeasurementSource {
  enum class Kind {
    File,           // a path, opened as it is ("-" included)
    StandardInput,  // file descriptor 0, never closed
    Table,          // records already in memory
    Photo,          // a photograph at `path` (or in `data`), analysed with `photo`
    PhotoPlane,     // a channel plane already decoded (`plane`), analysed with `photo`
    OpenFile,       // a file the caller opened already (`file`), read from its start
    AnalysedPhoto,  // a photo analysed already (`analysed`): its cells, ring limits and settings
    Plot,           // several photos or files of one plot (`plot`), pooled (pipeline/PlotSource.h)
  };
  Kind kind = Kind::Table;
  std::string path;  // of a File or a Photo
  // Of a Photo given as its encoded bytes in memory (no `path`): shared by
  // the copies of the source.
  std::shared_ptr<const std::string> data;
  std::string name;  // how messages name the source
  TMeasurementTable table;
  // Of a Table: the warnings it came with. The run adds the reader's checks
  // of the records to them.
  std::vector<ReaderWarning> warnings;
  photo::PhotoSettings photo;                  // of a Photo or a PhotoPlane
  const photo::ChannelPlane* plane = nullptr;  // of a PhotoPlane; not owned
  // Of an OpenFile: shared by the copies of the source, read by the first run.
  std::shared_ptr<MeasurementFile> file;
  // Of an AnalysedPhoto.
  std::shared_ptr<const photo::PhotoResult> analysed;
  // Of a Plot.
  std::shared_ptr<const PlotMembers> plot;

  static MeasurementSource File(std::string path, std::string name);
  static MeasurementSource File(const std::string& path) { return File(path, path); }
  static MeasurementSource StandardInput();
  static MeasurementSource Table(const TMeasurementTable& table, std::vector<ReaderWarning> warnings = {},
                                 std::string name = {});
  static MeasurementSource Photo(std::string path, const photo::PhotoSettings& settings, std::string name);
  static MeasurementSource Photo(const std::string& path, const photo::PhotoSettings& settings) {
    return Photo(path, settings, path);
  }
  // A photo's encoded bytes (JPEG, PNG or TIFF, told by their signature),
  // decoded as a file of them would be.
  static MeasurementSource PhotoBytes(std::shared_ptr<const std::string> data,
                                      const photo::PhotoSettings& settings, std::string name);
  // `plane` must outlive the run.
  static MeasurementSource PhotoPlane(const photo::ChannelPlane& plane, const photo::PhotoSettings& settings,
                                      std::string name);
  // A file that the caller opened (and could tell the user of) before the
  // read; a second run of the source finds it read and closed.
  static MeasurementSource OpenFile(MeasurementFile file, std::string name);
  // A photo that was analysed already: runs as a Photo source does once its
  // analysis is done (the same table, warnings and ring limits).
  static MeasurementSource AnalysedPhoto(photo::PhotoResult result, std::string name);
  // Photos or measurement files of one plot, pooled into one estimate.
  static MeasurementSource Plot(std::string name, std::vector<MeasurementSource> members,
                                unsigned threads = 1);
  // A command-line argument: "-" is standard input, anything else a path.
  static MeasurementSource FromArgument(const std::string& argument);
};

// What went wrong, for front ends that map errors to their own kinds (the
// Python module's exceptions); every kind comes with its message.
enum class PipelineError {
  None,
  Usage,          // the options were refused (the photo settings included)
  NoRecords,      // the source read, without a record
  Read,           // the source could not be read (SystemError says why)
  Data,           // the contents are not measurements (a malformed number, too many records),
                  // or a photograph that cannot be decoded or classified
  FloatingPoint,  // an arithmetic error in reading or inverting
  NoResult,       // the inversion or the analysis gave no triple
  Memory,         // out of memory
  Internal,       // anything else
};

enum class PipelineStage {
  Read,     // only read: no record is no error
  Invert,   // the exact inversion, as "CACULATE NOW!"
  Analyse,  // the canopy analysis, whose triple is the inversion's on the records used
};

struct PipelineOptions {
  ZeroChoice Zero;
  PipelineStage Stage = PipelineStage::Invert;
  AnalysisOptions Analysis;  // with Stage Analyse; its Progress is passed on
  // Asked while a read waits for a pipe or FIFO (ReaderQuestions::SetStopCheck):
  // true ends the read with "interrupted while waiting for the data"; asked
  // too every few rows of a photo's decoding, which it ends. Empty: a wait
  // ends only with its data.
  std::function<bool()> Stop;
  // Asked in place of the answers from Zero while a file is read (a window
  // asks the user with its dialogs); not owned. Its notes and warnings are
  // kept in the outcome as those of the zero option are.
  ReaderQuestions* Questions = nullptr;
  // A photo file's decoded channel is kept in the outcome (Plane), for a
  // classified image of it (photo/ClassifiedImage.h); a PhotoPlane source
  // has its plane already.
  bool KeepPlane = false;
};

struct PipelineOutcome {
  PipelineError Error = PipelineError::None;
  std::string Message;  // empty without an error
  int SystemError = 0;  // the errno of a Read error (ENOENT, EACCES, ...)
  std::optional<TResultTriple> Triple;
  int Records = 0;  // records read (or given)
  // The inversion's search ended at an end of [0.1, 10] (TInversionOutcome::
  // Bound, or the report's XAtBound with Stage Analyse): the triple is then a
  // limit, not an estimate.
  bool XAtBound = false;
  // Every note of the reader, in order, and the warnings about the data
  // among them; the analysis adds its warnings about the records as a whole
  // (X not determined, a third column that cannot be SDs) after them, with
  // line 0.
  std::vector<ReaderWarning> Notes;
  std::vector<ReaderWarning> Warnings;
  std::optional<CanopyReport> Report;  // with Stage Analyse, when the records were read
  TMeasurementTable Table;             // the records read
  // Of a photo source, once the photo was analysed: its cells are Table and
  // its warnings (cells without sky) are Warnings, with line 0.
  std::optional<photo::PhotoResult> Photo;
  // With KeepPlane, the channel the photo was analysed from.
  std::shared_ptr<const photo::ChannelPlane> Plane;
  // Of a plot source: its members' outcomes, rings and log-average; Table
  // and Report are those of the plot's ring records.
  std::shared_ptr<const PlotResult> Plot;

  bool Ok() const { return Error == PipelineError::None; }
};

// The warning that X = `x` lies at an end of the search interval, so that
// the triple is a limit (a photo's outcome carries it among its warnings;
// file mode's front ends print it).
std::string BoundWarning(double x);

// Sets the error of `outcome` from the exception being handled (inside a
// catch block): the core's errors by their kind, anything else Internal.
void TakeException(PipelineOutcome& outcome);

// The ring limits the analysis weighs a photo's rings by: the photo's own
// limits, none for the analyser's rings (whose published weights apply).
std::vector<RingLimit> RingLimitsOf(const photo::PhotoResult& result);

// Runs `source` through the stages up to `options.Stage` into `outcome`
// (which is reset first). Never throws for the source or its data; runs in
// the core's arithmetic scope and leaves the caller's floating-point state
// as it was.
void RunPipeline(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome);
PipelineOutcome RunPipeline(const MeasurementSource& source, const PipelineOptions& options);

// Runs every source on several threads (`threads` of them, 0 for one per
// core; never more than there are sources) and calls `done(i, outcome)` on
// the calling thread for source i, in order, as soon as it and every source
// before it are done; the outcome is destroyed after the call. Sources must
// not read standard input. (pipeline/PipelineBatch.h: the bounded runner
// behind it, for sources made as they are run.)
void RunPipelines(const std::vector<MeasurementSource>& sources, const PipelineOptions& options,
                  const std::function<void(std::size_t, PipelineOutcome&)>& done, unsigned threads = 0);

}  // namespace duroridu
