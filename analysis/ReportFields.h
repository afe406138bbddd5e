// The one table of a report's fields, and the writers that walk it.
//
// Every output of a report is written from the rows of kReportRows
// (ReportFields.cpp): the JSON object (duroridu-cli --format=json and jsonl,
// the window's exports), the Python dict (analyse, analyse_files,
// analyse_photo, ...), the NumPy columns of analyse_columns, the CSV columns
// of duroridu-cli --format=csv (with --report; a photo's columns always) and
// the lines of the readable report (--report). A plot's object
// (duroridu-cli plot --format=json and jsonl, analyse_plot and
// analyse_campaign, whose dicts are that object's) and its CSV rows come
// from the same rows. A row gives the field's name and label, the outputs
// it appears in, and how to write its value in each.
//
// To add a figure:
//  1. name it in `fields` below: its key (JSON key, dict key, CSV column)
//     and its label in the readable report;
//  2. add one row to kRows in ReportFields.cpp, Row(fields::kName) at the
//     end of its place (a photo's rows after the other photo rows; a
//     plot's, Row(fields::kName, ReportPlace::Plot), after the other plot
//     rows), with what it appears in:
//       .WithTree(fn)   its value in JSON and in the Python dict: fn writes
//                       one value through the ReportWriter, null when absent
//                       (ReportSubject::Result() says whether there is one);
//       .OnlyWhen(fn)   its key only in the objects fn accepts: a plot's
//                       row needs one, s.IsPlot() for the plot's own object,
//                       IsMember for each member's object in `photos`;
//       .WithWhy(fn)    the reason it is absent, listed under `reasons`;
//       .WithColumn(name, kind, fn)  a CSV column (with --report; a photo's
//                       and a plot's always), one per part of a figure with
//                       parts; new columns follow the existing ones, so
//                       that scripts reading by position keep working; a
//                       plot's column has a cell in the plot's row and in
//                       each member's (ReportSubject::Member set);
//       .InAnalyseColumns()  its columns also in analyse_columns;
//       .ColumnsLast()  its columns at the very end of a photo's CSV row
//                       (and of a plot's rows);
//       .AlsoInPlot()   a photo's row whose key a plot's object has too,
//                       its value from the plot's cover figures;
//       .OnlyInMemberRows()  a plot's columns only in a CSV with a row per
//                       member (--per-photo);
//       .WithText(fn)   its line(s) in the readable report, after the others;
//     a plot's figure takes its value from ReportPlot below, which
//     pipeline/PlotReport.cpp fills from the plot's result (PlotSubjectOf);
//  3. name the key where the formats are documented (cli/README.md,
//     python/duroridu.pyi, the help) and test its value.
// Nothing else changes: every writer walks the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "input/ReaderWarning.h"

namespace duroridu {

struct ReportField {
  const char* Key;    // the one name of the figure
  const char* Label;  // in the readable report
};

namespace fields {
inline constexpr ReportField kFile{"file", "File"};
// Only with a name that is not UTF-8 (which `file` shows with U+FFFD): the
// name's exact bytes in hexadecimal.
inline constexpr ReportField kFileBytes{"file_bytes", "File name bytes"};
inline constexpr ReportField kRecords{"records", "Records read"};
inline constexpr ReportField kError{"error", "Error"};
inline constexpr ReportField kWarnings{"warnings", "Warnings"};
inline constexpr ReportField kX{"x", "X-value"};
inline constexpr ReportField kLAI{"lai", "LAI"};
inline constexpr ReportField kMLA{"mla", "Mean Leaf Angle"};
inline constexpr ReportField kXAtBound{"x_at_bound", "X at a bound"};
inline constexpr ReportField kXDetermined{"x_determined", "X determined"};
inline constexpr ReportField kDistinctViews{"distinct_views", "Distinct view angles"};
inline constexpr ReportField kCautions{"cautions", "Cautions"};
inline constexpr ReportField kLAIStar{"lai_star", "LAI at the returned X"};
inline constexpr ReportField kRmseLogT{"rmse_log_t", "RMSE of ln T"};
inline constexpr ReportField kSeLAI{"se_lai", "SE of LAI (joint fit)"};
inline constexpr ReportField kSeX{"se_x", "SE of X (joint fit)"};
inline constexpr ReportField kDof{"dof", "Degrees of freedom"};
inline constexpr ReportField kMlaExact{"mla_exact", "Exact mean leaf angle"};
inline constexpr ReportField kMillerLAI{"miller_lai", "Miller's LAI"};
inline constexpr ReportField kMillerWeights{"miller_weights", "Ring weights"};
inline constexpr ReportField kDifn{"difn", "DIFN"};
inline constexpr ReportField kLAI57{"lai_57", "LAI at 57.5 degrees"};
inline constexpr ReportField kClumping{"clumping", "Clumping index"};
inline constexpr ReportField kInterval{"interval", "95% interval"};
inline constexpr ReportField kSdKind{"sd_kind", "Third column"};
inline constexpr ReportField kThirdColumnNote{"third_column_note", "Third column note"};
inline constexpr ReportField kWeighted{"weighted", "Weighted fit"};
inline constexpr ReportField kRings{"rings", "Rings"};
inline constexpr ReportField kFit{"fit", "Fit"};
inline constexpr ReportField kSelection{"selection", "Selection"};
inline constexpr ReportField kUsedRecords{"used_records", "Records used"};
inline constexpr ReportField kReasons{"reasons", "Reasons"};
// A photo's two objects, and the figures and settings in the first.
inline constexpr ReportField kPhoto{"photo", "Photo"};
inline constexpr ReportField kGapFractions{"gap_fractions", "Gap fractions"};
inline constexpr ReportField kOpenness{"openness", "Openness"};
// The zenith range of the openness, [from, to] degrees.
inline constexpr ReportField kOpennessField{"openness_field", "Openness field"};
inline constexpr ReportField kLXG1{"lxg1", "LXG1"};
inline constexpr ReportField kLXG2{"lxg2", "LXG2"};
inline constexpr ReportField kThreshold{"threshold", "Threshold"};
inline constexpr ReportField kMask{"mask", "Mask"};
inline constexpr ReportField kLens{"lens", "Lens"};
inline constexpr ReportField kChannel{"channel", "Channel"};
inline constexpr ReportField kWidth{"width", "Width"};
inline constexpr ReportField kHeight{"height", "Height"};
inline constexpr ReportField kGamma{"gamma", "Gamma"};
inline constexpr ReportField kMaxAngle{"max_angle", "Maximum angle"};
inline constexpr ReportField kStretch{"stretch", "Stretch"};
inline constexpr ReportField kOrientation{"orientation", "Orientation"};
inline constexpr ReportField kFacing{"facing", "Facing"};
inline constexpr ReportField kNorth{"north", "North"};
// What the operator left out of every cell: none, AZ1:AZ2 or zenith:Z1:Z2.
inline constexpr ReportField kExclude{"exclude", "Exclude"};
// Every setting of the photo's analysis in option form ("channel=blue
// gamma=1 ..."): each one, with "--" before it, is an option of
// duroridu-cli photo that redoes the analysis.
inline constexpr ReportField kPhotoSettings{"settings", "Settings"};
// "duroridu VERSION", the program that made an output (util/ProgramVersion.h).
inline constexpr ReportField kProgram{"program", "Program"};
// The Lang-Xiang LAI: the mean over rings of the segments' mean LAI.
inline constexpr ReportField kLaiLX{"lai_lx", "LAI LX"};
// A photo's log-average fit {x, lai, mla} (the cells' fit; x, lai and mla
// of the report fit the ring means): CSV columns log_average_x,
// log_average_lai and log_average_mla.
inline constexpr ReportField kLogAverage{"log_average", "Log-average fit"};
// The row of its three CSV columns among the photo's (no key of its own).
inline constexpr ReportField kLogAverageColumns{"log_average_columns", "Log-average fit"};
// Cover and absorbed light (light/CanopyCover.h): fCover over the zenith
// angles 0..fcover_angle, FIPAR black-sky at the sun's zenith solar_zenith,
// FAPAR white-sky over the rings; each with its standard error and 95%
// interval. Their CSV columns end a photo's row.
inline constexpr ReportField kFcover{"fcover", "fCover"};
inline constexpr ReportField kFcoverSe{"fcover_se", "SE of fCover"};
inline constexpr ReportField kFcoverLow{"fcover_low", "fCover, 95% low"};
inline constexpr ReportField kFcoverHigh{"fcover_high", "fCover, 95% high"};
inline constexpr ReportField kFipar{"fipar", "FIPAR black-sky"};
inline constexpr ReportField kFiparSe{"fipar_se", "SE of FIPAR"};
inline constexpr ReportField kFiparLow{"fipar_low", "FIPAR, 95% low"};
inline constexpr ReportField kFiparHigh{"fipar_high", "FIPAR, 95% high"};
inline constexpr ReportField kFaparWhite{"fapar_white", "FAPAR white-sky"};
inline constexpr ReportField kFaparWhiteSe{"fapar_white_se", "SE of FAPAR white-sky"};
inline constexpr ReportField kFaparWhiteLow{"fapar_white_low", "FAPAR white-sky, 95% low"};
inline constexpr ReportField kFaparWhiteHigh{"fapar_white_high", "FAPAR white-sky, 95% high"};
inline constexpr ReportField kSolarZenith{"solar_zenith", "Solar zenith of FIPAR"};
inline constexpr ReportField kFcoverAngle{"fcover_angle", "fCover angle"};
// A plot's object: its name, its members and its own figures; the report's
// `rings` and `log_average` are the plot's there (ReportPlot).
inline constexpr ReportField kPlot{"plot", "Plot"};
inline constexpr ReportField kPhotos{"photos", "Photos"};
inline constexpr ReportField kPhotosUsed{"photos_used", "Photos used"};
inline constexpr ReportField kOmega{"omega", "Clumping index of the plot"};
// A member's object in `photos`: whether it was pooled, and from a
// manifest its line, its describing fields and its photo option overrides.
inline constexpr ReportField kUsed{"used", "Used"};
inline constexpr ReportField kLine{"line", "Manifest line"};
inline constexpr ReportField kDate{"date", "Date"};
inline constexpr ReportField kTime{"time", "Time"};
inline constexpr ReportField kLatitude{"latitude", "Latitude"};
inline constexpr ReportField kLongitude{"longitude", "Longitude"};
inline constexpr ReportField kOptions{"options", "Options"};
// The rows of a plot's CSV columns that have no key of their own: the
// member's name (with a row per photo), the triple, the error, the
// log-average fit with its Lang-Xiang LAI, and what redoes a photo.
inline constexpr ReportField kPlotMemberColumn{"plot_member_column", "Photo"};
inline constexpr ReportField kPlotTripleColumns{"plot_triple_columns", "Result"};
inline constexpr ReportField kPlotErrorColumn{"plot_error_column", "Error"};
inline constexpr ReportField kPlotLogAverageColumns{"plot_log_average_columns", "Log-average fit"};
inline constexpr ReportField kPlotProvenanceColumns{"plot_provenance_columns", "Provenance"};
}  // namespace fields

// A cover figure as a report shows it: its value, standard error and 95%
// interval, each absent without a value (light/CanopyCover.h computes them).
struct ReportCoverFigure {
  std::optional<double> Value, Se, Low, High;
};

// What a report shows of a photo: the photo layer's result as plain values
// (pipeline/PhotoReport.h fills it), so that the photo's fields are rows of
// the one table.
struct ReportPhoto {
  int Width = 0, Height = 0;
  std::string Channel;  // its name
  double Gamma = 1.0;
  double MaskX = 0.0, MaskY = 0.0, MaskRadius = 0.0;
  std::string MaskHow;
  std::string Lens;
  double MaxAngle = 0.0;
  std::string ThresholdMethod;
  std::vector<int> Thresholds;  // one, or four with zonal (north, east, south, west)
  std::string Stretch;          // "minmax", "none" or "percentile:P1,P2"
  int Orientation = 1;          // the EXIF/TIFF orientation turned upright
  std::string Facing;           // "up" or "down"
  double North = 0.0;           // the azimuth of the image top
  std::string Exclude;          // "none", "AZ1:AZ2" or "zenith:Z1:Z2"
  std::string Settings;         // every setting in option form
  double Openness = 0.0;
  double OpennessFrom = 0.0, OpennessTo = 0.0;  // its field, degrees
  double LXG1 = 0.0, LXG2 = 0.0;                // NaN when absent
  std::vector<double> RingAngles;
  int Segments = 0;
  // Each segment's [from, to], degrees from north through east.
  std::vector<std::array<double, 2>> Azimuths;
  // Ring by ring, segment by segment; owned by the photo's result.
  const std::vector<double>* GapFractions = nullptr;
  const std::vector<std::int64_t>* Pixels = nullptr;
  const std::vector<double>* Coverage = nullptr;
  // The log-average fit's X, LAI and MLA; absent without a result.
  std::optional<std::array<double, 3>> LogAverage;
  // Cover and absorbed light from the rings' gap fractions.
  ReportCoverFigure FCover, Fipar, FaparWhite;
  double FcoverAngle = 10;
  std::optional<double> SolarZenith;  // absent: no FIPAR asked for
};

struct ReportPlot;
struct ReportPlotMember;

// The one thing a report is written of: a file or photo by its name, its
// canopy report when its records were read, or the reason it gave none;
// or a plot (its report that of its pooled rings), or a member of one.
struct ReportSubject {
  std::string Name;
  const CanopyReport* Report = nullptr;  // null when nothing was read
  int Records = 0;                       // records read, without a report
  std::string Message;                   // the error, without a report
  const std::vector<ReaderWarning>* Warnings = nullptr;
  bool IsPhoto = false;  // a photo's object has `photo` and `gap_fractions`
  // Null when the photo was not analysed; a plot's subject has here only
  // its cover figures (ReportPlot::Cover), null without them.
  const ReportPhoto* Photo = nullptr;
  const ReportPlot* Plot = nullptr;          // a plot's, or its member's
  const ReportPlotMember* Member = nullptr;  // with Plot: this member's

  // Whether there is a triple and everything that follows from it.
  bool Result() const { return Report != nullptr && !Report->Error && Report->Triple; }
  // Whether this is a plot's own object (not one of its members').
  bool IsPlot() const { return Plot != nullptr && Member == nullptr; }
  // The records read and the error message (empty with a result).
  int RecordsRead() const { return Report != nullptr ? Report->RecordsRead : Records; }
  std::string ErrorText() const;
};

// What a report shows of a plot (pipeline/PlotReport.h fills it from the
// plot's result), so that a plot's fields are rows of the one table.
struct ReportPlotRing {
  double Angle = 0;
  std::optional<double> From, To;  // absent for a plot of files
  double MeanT = 0;
  std::optional<double> Se;           // absent with one member
  std::optional<double> LogAverageT;  // absent without a value
  int Photos = 0, Cells = 0;
};

struct ReportPlotMember {
  ReportSubject Subject;                        // its own object's (Plot and Member set)
  ReportPhoto Photo;                            // Subject.Photo points here when it was analysed
  bool Used = false;                            // pooled into the plot
  std::optional<std::array<double, 3>> Triple;  // X, LAI, MLA with a result
  // From a manifest: its line, describing fields (date, ...) and photo
  // option overrides, as (name, value); an option's name is the photo
  // option's own (a literal).
  bool Listed = false;
  int Line = 0;
  std::vector<std::pair<std::string, std::string>> Fields;
  std::vector<std::pair<const char*, std::string>> Options;
};

struct ReportPlot {
  ReportPlot() = default;
  // Its members' subjects point into it.
  ReportPlot(const ReportPlot&) = delete;
  ReportPlot& operator=(const ReportPlot&) = delete;

  std::string Name;
  std::optional<std::array<double, 3>> Triple;  // X, LAI, MLA with a result
  int PhotosUsed = 0;
  std::vector<ReportPlotMember> Members;  // none when the plot failed
  std::vector<ReportPlotRing> Rings;
  std::optional<std::array<double, 3>> LogAverage;  // X, LAI, MLA of the log-average fit
  std::optional<double> LogAverageLaiLX;            // and its Lang-Xiang LAI
  std::optional<double> Omega;
  std::string Settings;  // the settings the used photos share, or empty
  ReportPhoto Cover;     // only the cover figures; the subject's Photo when there are some
};

// A tree of values (JSON, a Python dict), written depth first. An object's
// keys are literals that live as long as the program.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void Null() = 0;
  virtual void Bool(bool value) = 0;
  virtual void Integer(std::int64_t value) = 0;
  virtual void Unsigned(std::uint64_t value) = 0;
  virtual void Number(double value) = 0;  // null when not finite
  virtual void Text(const std::string& text) = 0;
  virtual void BeginObject() = 0;
  virtual void Key(const char* key) = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray(std::size_t size) = 0;
  virtual void EndArray() = 0;
  // The subject's name: a text, unless the writer has the name as its
  // caller gave it (Python's path object).
  virtual void Name(const std::string& name) { Text(name); }
};

// One cell of the flat forms (CSV, NumPy columns).
struct ReportCell {
  enum class Kind { Empty, Number, Flag, Text };
  Kind Of = Kind::Empty;
  double Value = 0.0;
  bool Flag = false;
  std::string Text;
};

// What a column holds, for the type of a NumPy column: numbers (float64,
// NaN when empty), flags (bool, false when empty) or texts (str or None).
enum class ColumnKind { Number, Flag, Text };

struct ReportColumn {
  const char* Column = nullptr;         // its CSV header and NumPy key
  const ReportField* Figure = nullptr;  // the row's field (whose reason applies when empty)
  ColumnKind Kind = ColumnKind::Number;
  ReportCell (*Value)(const ReportSubject& subject) = nullptr;

  // The number of a file's report in this column, if any.
  std::optional<double> NumberOf(const CanopyReport& report) const;
};

// Where a row's field sits: in every report object, in a photo's `photo`
// object (its CSV columns follow the first six in photo mode), or in a
// plot's object and its members' (which hold the report's rows too; the
// plot's CSV columns come first in its rows).
enum class ReportPlace { Report, Photo, Plot };

// The outputs a row appears in.
enum ReportOutput : unsigned {
  kOutJson = 1u << 0,  // a key of the JSON object
  kOutDict = 1u << 1,  // a key of the Python dict
  kOutTree = kOutJson | kOutDict,
  kOutColumns = 1u << 2,     // its columns also in analyse_columns (CSV has every row's columns)
  kOutMemberRows = 1u << 3,  // a plot's columns only in a CSV with a row per member
};

struct ReportRow {
  static constexpr std::size_t kMaxColumns = 6;
  using TreeFn = void (*)(const ReportSubject& subject, ReportWriter& writer);
  using WhyFn = const std::string* (*)(const CanopyReport& report);
  using TextFn = std::string (*)(const ReportField& field, const CanopyReport& report);
  using ShownFn = bool (*)(const ReportSubject& subject);

  const ReportField* Field = nullptr;
  ReportPlace Place = ReportPlace::Report;
  unsigned Outputs = 0;
  TreeFn Tree = nullptr;
  ShownFn Shown = nullptr;  // null: in every object
  WhyFn Why = nullptr;
  TextFn Text = nullptr;
  std::array<ReportColumn, kMaxColumns> Columns{};
  std::size_t ColumnCount = 0;
  // Its columns end a photo's CSV row, after the report's (with --report).
  bool Trailing = false;
  // A photo's row whose key a plot's object holds too (of the plot's figures).
  bool InPlot = false;

  constexpr ReportRow WithTree(TreeFn fn, unsigned outputs = kOutTree) const {
    ReportRow row = *this;
    row.Tree = fn;
    row.Outputs |= outputs;
    return row;
  }
  constexpr ReportRow OnlyWhen(ShownFn fn) const {
    ReportRow row = *this;
    row.Shown = fn;
    return row;
  }
  constexpr ReportRow WithWhy(WhyFn fn) const {
    ReportRow row = *this;
    row.Why = fn;
    return row;
  }
  constexpr ReportRow WithText(TextFn fn) const {
    ReportRow row = *this;
    row.Text = fn;
    return row;
  }
  constexpr ReportRow WithColumn(const char* column, ColumnKind kind,
                                 ReportCell (*value)(const ReportSubject&)) const {
    ReportRow row = *this;
    row.Columns[row.ColumnCount++] = {column, Field, kind, value};
    return row;
  }
  constexpr ReportRow ColumnsLast() const {
    ReportRow row = *this;
    row.Trailing = true;
    return row;
  }
  constexpr ReportRow InAnalyseColumns() const {
    ReportRow row = *this;
    row.Outputs |= kOutColumns;
    return row;
  }
  constexpr ReportRow AlsoInPlot() const {
    ReportRow row = *this;
    row.InPlot = true;
    return row;
  }
  constexpr ReportRow OnlyInMemberRows() const {
    ReportRow row = *this;
    row.Outputs |= kOutMemberRows;
    return row;
  }
};

// Every field of a report, in the order of its CSV columns.
const std::vector<ReportRow>& ReportRows();

// The row of `field`, or null.
const ReportRow* FindReportRow(const ReportField& field);

// Walks the rows of `place` that appear in `output` (kOutJson or kOutDict)
// and are shown for `subject`, writing one object of them: the whole
// report object (ReportPlace::Report), a photo's `photo` object, or a
// plot's object or one of its members' (ReportPlace::Plot: the report's
// rows and the plot's, and for the plot itself the rows AlsoInPlot).
void WriteReportObject(const ReportSubject& subject, ReportPlace place, ReportOutput output,
                       ReportWriter& writer);

// The flat columns in order: those of `place`; with `analyseColumns` only
// those of rows in analyse_columns. Made once. The columns of rows marked
// ColumnsLast are not among them: ReportTrailingColumns() has them.
const std::vector<ReportColumn>& ReportColumnsOf(ReportPlace place, bool analyseColumns = false);
// The columns that end a photo's CSV row (and a plot's rows): new ones
// appended at the end keep every other column where it was.
const std::vector<ReportColumn>& ReportTrailingColumns();
// A plot's first CSV columns (the rows of ReportPlace::Plot), with
// `memberRows` those that only a CSV with a row per member has; a row of
// the plot and a row of a member take the same columns.
const std::vector<ReportColumn>& ReportPlotColumns(bool memberRows);

// The readable report's lines of the figures, one row after another.
std::string ReportFigureLines(const CanopyReport& report);

// The report's figures as one number each, in order: the flat form of a
// report (its CSV columns after x_at_bound). A figure with parts gives its
// main number under its own name (lai_57: the LAI, clumping: Omega); the
// interval gives its bounds as x_lo, x_hi, lai_lo, lai_hi, mla_lo, mla_hi,
// the weighted fit as weighted_x, weighted_lai, weighted_se_x,
// weighted_se_lai, weighted_p.
const std::vector<ReportColumn>& ReportNumberColumns();
inline const std::vector<ReportColumn>& kReportColumns = ReportNumberColumns();

}  // namespace duroridu
