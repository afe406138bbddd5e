#include "pipeline/Pipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "input/RecordChecks.h"
#include "input/ScriptQuestions.h"
#include "pipeline/PlotSource.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// The system error number of an input/output code.
int ErrnoForCode(int code) {
  switch (code) {
    case kIoFileNotFound:
      return ENOENT;
    case kIoInvalidFilename:
      return EINVAL;
    case kIoTooManyOpenFiles:
      return EMFILE;
    case kIoAccessDenied:
      return EACCES;
    case kIoReadFault:
      return EIO;
    case kIoDiskFull:
      return ENOSPC;
    default:
      return code;
  }
}

}  // namespace

void TakeException(PipelineOutcome& outcome) {
  try {
    throw;
  } catch (const FloatingPointError& e) {
    outcome.Error = PipelineError::FloatingPoint;
    outcome.Message = e.what();
  } catch (const DirectoryError& e) {
    outcome.Error = PipelineError::Read;
    outcome.SystemError = EISDIR;
    outcome.Message = e.what();
  } catch (const InputOutputError& e) {
    // A malformed number and "Read beyond end of file" are errors of the
    // file's contents, not of the file system.
    const bool data = e.code() == kIoInvalidNumericInput || e.code() == kIoReadBeyondEnd;
    outcome.Error = data ? PipelineError::Data : PipelineError::Read;
    outcome.SystemError = data ? 0 : ErrnoForCode(e.code());
    outcome.Message = e.what();
  } catch (const photo::PhotoError& e) {
    // A file that cannot be opened is an error of the file system, with its
    // errno, as for a measurement file; the front ends name the file.
    const bool open = e.Kind() == photo::PhotoErrorKind::Open;
    outcome.Error = open ? PipelineError::Read : PipelineError::Data;
    outcome.SystemError = open ? e.SystemError() : 0;
    outcome.Message = e.Path().empty() ? e.what() : e.Detail();
  } catch (const CommandError& e) {
    outcome.Error = PipelineError::Data;
    outcome.Message = e.what();
  } catch (const std::bad_alloc& e) {
    outcome.Error = PipelineError::Memory;
    outcome.Message = e.what();
  } catch (const std::exception& e) {
    outcome.Error = PipelineError::Internal;
    outcome.Message = e.what();
  }
}

namespace {

PipelineError ErrorOfReport(const CanopyReport& report) {
  return report.FailureKind == CanopyReport::Failure::FloatingPoint ? PipelineError::FloatingPoint
                                                                    : PipelineError::NoResult;
}

// The caller's questions asked, and what they tell kept as ScriptQuestions
// keeps it: every skipped line and warning as a note, the warnings apart.
class AskingQuestions : public ScriptQuestions {
 public:
  explicit AskingQuestions(ReaderQuestions& asked) : ScriptQuestions(ZeroChoice{}), asked_(asked) {
    SetStopCheck(asked.GetStopCheck());
  }

  CorrectionAnswer ShowCorrectionDialog(int line) override { return asked_.ShowCorrectionDialog(line); }
  std::string CorrectionText() override { return asked_.CorrectionText(); }
  char CorrectionSeparator() override { return asked_.CorrectionSeparator(); }
  bool CorrectionModified() override { return asked_.CorrectionModified(); }
  void ClearCorrection() override { asked_.ClearCorrection(); }
  bool ConfirmTooManyHeaders(int line) override { return asked_.ConfirmTooManyHeaders(line); }
  void ShowEnterValueError(int line) override { asked_.ShowEnterValueError(line); }
  void RequestExit() override { asked_.RequestExit(); }
  void ZeroTransmittance(int line, double angle) override { asked_.ZeroTransmittance(line, angle); }
  void LineSkipped(int line) override {
    ScriptQuestions::LineSkipped(line);
    asked_.LineSkipped(line);
  }
  void Warn(int line, const std::string& text) override {
    ScriptQuestions::Warn(line, text);
    asked_.Warn(line, text);
  }

 private:
  ReaderQuestions& asked_;
};

// Reads a file or standard input into outcome.Table; false when the read
// failed (the outcome then holds the error).
bool Read(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome) {
  std::optional<ScriptQuestions> answers;
  std::optional<AskingQuestions> asking;
  ScriptQuestions& questions = options.Questions
                                   ? static_cast<ScriptQuestions&>(asking.emplace(*options.Questions))
                                   : answers.emplace(options.Zero);
  if (options.Stop) questions.SetStopCheck(options.Stop);
  bool read = true;
  try {
    if (source.kind == MeasurementSource::Kind::OpenFile) {
      if (!source.file || !source.file->IsOpen()) throw std::logic_error("the file was read already");
      ReadMeasurements(*source.file, questions, outcome.Table);
    } else {
      MeasurementFile file = source.kind == MeasurementSource::Kind::StandardInput
                                 ? MeasurementFile::FromDescriptor(0, false)
                                 : MeasurementFile::Open(source.path);
      ReadMeasurements(file, questions, outcome.Table);
    }
  } catch (...) {
    TakeException(outcome);
    read = false;
  }
  outcome.Notes = std::move(questions.Notes());
  outcome.Warnings = std::move(questions.Warnings());
  return read;
}

// The warnings a table in memory came with, then those the reader would give
// for its records (an angle outside [0, 89], a transmittance above 1, ...)
// that are not among them already: a table that a read gave keeps its
// warnings as they were, with the file's line numbers.
std::vector<ReaderWarning> TableWarnings(const MeasurementSource& source) {
  std::vector<ReaderWarning> warnings = source.warnings;
  for (ReaderWarning& check : CheckRecords(source.table)) {
    const bool known = std::any_of(warnings.begin(), warnings.end(),
                                   [&](const ReaderWarning& given) { return given.Text == check.Text; });
    if (!known) warnings.push_back(std::move(check));
  }
  return warnings;
}

// The photo's message without the photo's name in front: the front ends put
// the name before every message of a source.
std::string WithoutName(const std::string& message, const std::string& name) {
  const std::string prefix = name + ": ";
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// Analyses a photo source into outcome.Photo and outcome.Table; false when
// it failed (the outcome then holds the error).
bool AnalysePhotoSource(const MeasurementSource& source, const PipelineOptions& options,
                        PipelineOutcome& outcome) {
  try {
    photo::ValidatePhotoSettings(source.photo);
  } catch (const photo::PhotoError& e) {
    outcome.Error = PipelineError::Usage;
    outcome.Message = e.what();
    return false;
  }
  if (source.kind == MeasurementSource::Kind::AnalysedPhoto) {
    if (!source.analysed) {
      outcome.Error = PipelineError::Internal;
      outcome.Message = "an analysed photo source without its result";
      return false;
    }
    outcome.Photo = *source.analysed;
  } else {
    try {
      photo::DecodeOptions decode;
      decode.Stop = options.Stop;
      const bool file = source.kind == MeasurementSource::Kind::Photo && !source.data;
      const bool bytes = source.kind == MeasurementSource::Kind::Photo && source.data;
      const auto* data = bytes ? reinterpret_cast<const std::uint8_t*>(source.data->data()) : nullptr;
      if (options.KeepPlane && (file || bytes)) {
        const photo::DecodeOptions planeDecode = photo::DecodeOptionsFor(source.photo, decode);
        outcome.Plane = std::make_shared<const photo::ChannelPlane>(
            file ? photo::DecodePhotoFile(source.path, source.photo.Of, planeDecode)
                 : photo::DecodePhotoMemory(data, source.data->size(), source.photo.Of, source.name,
                                            planeDecode));
        outcome.Photo = photo::AnalysePlane(*outcome.Plane, source.photo, file ? source.path : source.name);
      } else if (file) {
        outcome.Photo = photo::AnalysePhoto(source.path, source.photo, decode);
      } else if (bytes) {
        outcome.Photo =
            photo::AnalysePhotoMemory(data, source.data->size(), source.photo, source.name, decode);
      } else {
        outcome.Photo = photo::AnalysePlane(*source.plane, source.photo, source.name);
      }
    } catch (...) {
      TakeException(outcome);
      outcome.Message = WithoutName(
          outcome.Message,
          source.kind == MeasurementSource::Kind::Photo && !source.data ? source.path : source.name);
      return false;
    }
  }
  outcome.Photo->Name = source.name;
  outcome.Table = outcome.Photo->Table;
  for (const std::string& warning : outcome.Photo->Warnings) outcome.Warnings.push_back({0, warning});
  // The reader's checks of the ring records (view angles beyond 89 degrees),
  // but for "no transmittance below 1", which the photo says as "no pixel
  // of the cells is canopy".
  for (const ReaderWarning& check : CheckRecords(outcome.Table))
    if (check.Text.rfind("no transmittance is below 1", 0) != 0) outcome.Warnings.push_back({0, check.Text});
  return true;
}

}  // namespace

std::vector<RingLimit> RingLimitsOf(const photo::PhotoResult& result) {
  std::vector<RingLimit> limits;
  for (std::size_t i = 0; i < result.RecordRings.size(); ++i) {
    const auto ring = static_cast<std::size_t>(result.RecordRings[i]);
    if (static_cast<int>(i) >= result.Table.MeasurementCount || ring >= result.RingMeans.size()) break;
    // The angle exactly as the ring's record holds it.
    RingLimit limit{result.Table[static_cast<int>(i) + 1].Angle, result.Rings[ring].From,
                    result.Rings[ring].To};
    limit.Readings = result.RingMeans[ring].Gap.Count;
    limit.MeanLogT = result.RingMeans[ring].MeanLogT;
    // The analyser's rings take their published weights: no widths.
    if (result.Settings.AnalyserRings) limit.From = limit.To = 0;
    limits.push_back(limit);
  }
  return limits;
}

MeasurementSource MeasurementSource::Photo(std::string path, const photo::PhotoSettings& settings,
                                           std::string name) {
  MeasurementSource source;
  source.kind = Kind::Photo;
  source.path = std::move(path);
  source.name = std::move(name);
  source.photo = settings;
  return source;
}

MeasurementSource MeasurementSource::PhotoBytes(std::shared_ptr<const std::string> data,
                                                const photo::PhotoSettings& settings, std::string name) {
  MeasurementSource source;
  source.kind = Kind::Photo;
  source.data = std::move(data);
  source.name = std::move(name);
  source.photo = settings;
  return source;
}

MeasurementSource MeasurementSource::PhotoPlane(const photo::ChannelPlane& plane,
                                                const photo::PhotoSettings& settings, std::string name) {
  MeasurementSource source;
  source.kind = Kind::PhotoPlane;
  source.plane = &plane;
  source.name = std::move(name);
  source.photo = settings;
  return source;
}

MeasurementSource MeasurementSource::AnalysedPhoto(photo::PhotoResult result, std::string name) {
  MeasurementSource source;
  source.kind = Kind::AnalysedPhoto;
  source.name = std::move(name);
  source.photo = result.Settings;
  source.analysed = std::make_shared<const photo::PhotoResult>(std::move(result));
  return source;
}

MeasurementSource MeasurementSource::OpenFile(MeasurementFile file, std::string name) {
  MeasurementSource source;
  source.kind = Kind::OpenFile;
  source.name = std::move(name);
  source.file = std::make_shared<MeasurementFile>(std::move(file));
  return source;
}

MeasurementSource MeasurementSource::File(std::string path, std::string name) {
  MeasurementSource source;
  source.kind = Kind::File;
  source.path = std::move(path);
  source.name = std::move(name);
  return source;
}

MeasurementSource MeasurementSource::StandardInput() {
  MeasurementSource source;
  source.kind = Kind::StandardInput;
  source.name = "-";
  return source;
}

MeasurementSource MeasurementSource::Table(const TMeasurementTable& table,
                                           std::vector<ReaderWarning> warnings, std::string name) {
  MeasurementSource source;
  source.kind = Kind::Table;
  source.table = table;
  source.warnings = std::move(warnings);
  source.name = std::move(name);
  return source;
}

MeasurementSource MeasurementSource::FromArgument(const std::string& argument) {
  return argument == "-" ? StandardInput() : File(argument);
}

std::string BoundWarning(double x) {
  return "X = " + FormatNumber(x, {NumberFormat::Style::General, 6, '.'}) +
         " is at the edge of the search interval 0.1 to 10: X, LAI and MLA are limits, not estimates";
}

// A warning of the analysis about the data as a whole: line 0.
void AddAnalysisWarning(PipelineOutcome& outcome, const std::string& text) {
  outcome.Notes.push_back({0, text});
  outcome.Warnings.push_back({0, text});
}

void RunPipeline(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome) {
  outcome.Error = PipelineError::None;
  outcome.Message.clear();
  outcome.SystemError = 0;
  outcome.Records = 0;
  outcome.Triple.reset();
  outcome.XAtBound = false;
  outcome.Notes.clear();
  outcome.Warnings.clear();
  outcome.Report.reset();
  outcome.Photo.reset();
  outcome.Plane.reset();
  outcome.Plot.reset();
  if (source.kind == MeasurementSource::Kind::Plot) {
    RunPlot(source, options, outcome);
    return;
  }
  const ExtendedArithmeticScope scope;
  const bool photo = source.kind == MeasurementSource::Kind::Photo ||
                     source.kind == MeasurementSource::Kind::PhotoPlane ||
                     source.kind == MeasurementSource::Kind::AnalysedPhoto;
  try {
    if (source.kind == MeasurementSource::Kind::Table) {
      outcome.Table = source.table;
      outcome.Warnings = TableWarnings(source);
    } else if (photo) {
      ClearMeasurements(outcome.Table);
      outcome.Records = 0;
      if (!AnalysePhotoSource(source, options, outcome)) return;
      outcome.Records = outcome.Table.MeasurementCount;
      if (options.Stage == PipelineStage::Read) return;
    } else {
      ClearMeasurements(outcome.Table);
      const bool read = Read(source, options, outcome);
      outcome.Records = outcome.Table.MeasurementCount;
      if (!read || options.Stage == PipelineStage::Read) return;
      // The window's "Read Initial File first!!!" names a button that a
      // script does not have.
      if (outcome.Table.MeasurementCount == 0) {
        outcome.Error = PipelineError::NoRecords;
        outcome.Message = "no records in " + QuoteName(source.name);
        return;
      }
    }
    outcome.Records = outcome.Table.MeasurementCount;
    if (options.Stage == PipelineStage::Analyse) {
      if (outcome.Photo) {
        // A photo's rings are weighed by their own limits.
        AnalysisOptions analysis = options.Analysis;
        analysis.RingLimits = RingLimitsOf(*outcome.Photo);
        // The third column of a ring record is the SE of its mean.
        analysis.ThirdColumn = SdKind::Se;
        outcome.Report = AnalyseCanopy(outcome.Table, analysis);
      } else {
        outcome.Report = AnalyseCanopy(outcome.Table, options.Analysis);
      }
      for (const std::string& warning : outcome.Report->Warnings) AddAnalysisWarning(outcome, warning);
      if (outcome.Report->Triple) {
        outcome.Triple = outcome.Report->Triple;
        outcome.XAtBound = outcome.Report->XAtBound;
        // A photo has no other place for it (a file's front ends say it).
        if (outcome.Photo && outcome.XAtBound) AddAnalysisWarning(outcome, BoundWarning(outcome.Triple->X));
      } else {
        outcome.Error = ErrorOfReport(*outcome.Report);
        outcome.Message = outcome.Report->Error.value_or("no result");
      }
    } else if (options.Stage == PipelineStage::Invert) {
      const TInversionOutcome inversion = InvertCanopy(outcome.Table);
      if (inversion.Result) {
        outcome.Triple = inversion.Result;
        const std::string views = ViewsWarning(outcome.Table);
        if (!views.empty()) AddAnalysisWarning(outcome, views);
        outcome.XAtBound = inversion.Bound != SearchBound::None;
        if (outcome.Photo && outcome.XAtBound) AddAnalysisWarning(outcome, BoundWarning(outcome.Triple->X));
      } else {
        outcome.Error = PipelineError::NoResult;
        outcome.Message = inversion.NoResultMessage;
      }
    }
  } catch (...) {
    outcome.Report.reset();
    TakeException(outcome);
  }
}

PipelineOutcome RunPipeline(const MeasurementSource& source, const PipelineOptions& options) {
  PipelineOutcome outcome;
  RunPipeline(source, options, outcome);
  return outcome;
}

}  // namespace duroridu
