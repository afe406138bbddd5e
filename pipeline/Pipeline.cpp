#include "pipeline/Pipeline.h"

#include <cerrno>
#include <exception>
#include <new>

#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "input/ScriptQuestions.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NameQuoting.h"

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
  } catch (const InputOutputError& e) {
    // A malformed number and "Read beyond end of file" are errors of the
    // file's contents, not of the file system.
    const bool data = e.code() == kIoInvalidNumericInput || e.code() == kIoReadBeyondEnd;
    outcome.Error = data ? PipelineError::Data : PipelineError::Read;
    outcome.SystemError = data ? 0 : ErrnoForCode(e.code());
    outcome.Message = e.what();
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

// Reads a file or standard input into outcome.Table; false when the read
// failed (the outcome then holds the error).
bool Read(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome) {
  ScriptQuestions questions(options.Zero);
  bool read = true;
  try {
    MeasurementFile file = source.kind == MeasurementSource::Kind::StandardInput
                               ? MeasurementFile::FromDescriptor(0, false)
                               : MeasurementFile::Open(source.path);
    ReadMeasurements(file, questions, outcome.Table);
  } catch (...) {
    TakeException(outcome);
    read = false;
  }
  outcome.Notes = std::move(questions.Notes());
  outcome.Warnings = std::move(questions.Warnings());
  return read;
}

}  // namespace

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

void RunPipeline(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome) {
  outcome.Error = PipelineError::None;
  outcome.Message.clear();
  outcome.SystemError = 0;
  outcome.Triple.reset();
  outcome.XAtBound = false;
  outcome.Notes.clear();
  outcome.Warnings.clear();
  outcome.Report.reset();
  const ExtendedArithmeticScope scope;
  try {
    if (source.kind == MeasurementSource::Kind::Table) {
      outcome.Table = source.table;
      outcome.Warnings = source.warnings;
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
      outcome.Report = AnalyseCanopy(outcome.Table, options.Analysis);
      if (outcome.Report->Triple) {
        outcome.Triple = outcome.Report->Triple;
        outcome.XAtBound = outcome.Report->XAtBound;
      } else {
        outcome.Error = ErrorOfReport(*outcome.Report);
        outcome.Message = outcome.Report->Error.value_or("no result");
      }
    } else if (options.Stage == PipelineStage::Invert) {
      const TInversionOutcome inversion = InvertCanopy(outcome.Table);
      if (inversion.Result) {
        outcome.Triple = inversion.Result;
        outcome.XAtBound = inversion.Bound != SearchBound::None;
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
