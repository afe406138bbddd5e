/*
 * Holds one table, kRows, from which the several forms of a canopy report are made: the keys of
 * the tree output, the CSV columns and the lines of the readable report. A row ties a ReportField
 * to small functions that take a ReportSubject, or the report itself, and write to a ReportWriter,
 * return a ReportCell or return text. WriteReportObject walks the rows to write an object, the
 * column functions gather their columns once into static tables, and ReportFigureLines joins the
 * lines. The order of the rows is the order of keys and columns. The rows for a photo and for a
 * plot's members call WriteReportObject again, which is how objects nest.
 */
#include "analysis/ReportFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "util/NumberText.h"
#include "util/ProgramVersion.h"

namespace duroridu {

// With a result the text is empty. Otherwise the report's own error comes first, with "no result"
// when the report names none, and Message is used only when there is no report at all.
std::string ReportSubject::ErrorText() const {
  if (Result()) return std::string();
  return Report != nullptr ? Report->Error.value_or("no result") : Message;
}

namespace {

using Subject = ReportSubject;
using Writer = ReportWriter;

// ---- values in a tree ----

template <typename T>
void Maybe(Writer& w, const Figure<T>& figure) {
  // The figure's Why is dropped here and the key gets a plain null; the row of fields::kReasons
  // collects the reasons separately, under the same keys.
  if (figure.Value)
    w.Number(*figure.Value);
  else
    w.Null();
}

// Serves the optional numbers that carry no reason of their own, such as a standard error or the
// parts of a plot's ring, so their null has no entry among the reasons.
void Maybe(Writer& w, const std::optional<double>& value) {
  if (value)
    w.Number(*value);
  else
    w.Null();
}

void Pair(Writer& w, const std::array<double, 2>& bounds) {
  // The length is announced before the elements. The functions in this table always write exactly
  // as many values as they announce, and a new one has to keep to that.
  w.BeginArray(2);
  w.Number(bounds[0]);
  w.Number(bounds[1]);
  w.EndArray();
}

void Texts(Writer& w, const std::vector<std::string>& texts) {
  w.BeginArray(texts.size());
  for (const std::string& text : texts) w.Text(text);
  w.EndArray();
}

// A double figure of a report with a result: its number, else null.
template <Figure<double> CanopyReport::*Member>
void PlainTree(const Subject& s, Writer& w) {
  // Result() is asked first because Report may be null, as ErrorText shows; the same guard stands
  // before the other reads of a report's figures.
  if (s.Result())
    Maybe(w, s.Report->*Member);
  else
    w.Null();
}

// Gives a reason only if the figure has no value and a text was left, so a figure with a value
// never appears among the reasons. The pointer leads into the report itself and is good only as
// long as that report lives unchanged.
template <typename T, Figure<T> CanopyReport::*Member>
const std::string* WhyOf(const CanopyReport& report) {
  const Figure<T>& figure = report.*Member;
  return !figure.Value && !figure.Why.empty() ? &figure.Why : nullptr;
}

// Shared by the rows for X and MLA, so one cause is listed under both keys. Unlike WhyOf it does
// not ask whether a value is absent: X and MLA come from the triple and are written as numbers
// whenever there is a result, and the reason can stand beside them.
const std::string* XWhy(const CanopyReport& report) {
  return report.XWhy.empty() ? nullptr : &report.XWhy;
}

// Whether `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF): what the JSON dump writes without replacing a byte.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The lead byte fixes the length of the sequence and, for four special leads, narrows the
    // range of the second byte; the bytes after that are tested against the full range 0x80 to
    // 0xBF.
    const unsigned lead = byte(i);
    std::size_t length = 1;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // 0xC0 and 0xC1 are shut out by the lower limit, as they could only begin an overlong form
      // of a character below 0x80. They fall through to the final else, as does a stray
      // continuation byte.
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After 0xE0, a second byte below 0xA0 would spell a character that fits in two bytes. After
      // 0xED, one above 0x9F would give a surrogate: the bytes ED A0 80 stand for U+D800 and are
      // refused because 0xA0 is above 0x9F.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // The same for four bytes: F0 80 would start an overlong form, and F4 90 would be U+110000,
      // one past the last code point.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length has to be tested first, for it keeps byte(i + 1) inside the text. A text that
    // ends in a lone 0xC3 has length 2 with one byte left, so it is refused before the second byte
    // is read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

// Carries the exact bytes of a file name that IsUtf8 refuses, so the row for fields::kFileBytes
// can give them beside a name that JSON cannot hold unchanged.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // The cast is needed because char may be signed: the byte 0xE9 gives index 14 and then 9,
    // hence "e9", while a negative char would shift to a negative index.
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// ---- cells ----

ReportCell NumberCell(double value) {
  // A cell has a single kind for numbers, a double, so counts and line numbers are widened to fit;
  // an int converts without loss.
  ReportCell cell;
  cell.Of = ReportCell::Kind::Number;
  cell.Value = value;
  return cell;
}

// An absent value becomes a default cell, which is the empty cell throughout this table. A value
// that is present goes through as it is, even when it is not finite; FiniteCell is the one that
// drops those.
ReportCell MaybeCell(const std::optional<double>& value) {
  return value ? NumberCell(*value) : ReportCell();
}

// A photo's number: empty when not finite.
ReportCell FiniteCell(double value) {
  return std::isfinite(value) ? NumberCell(value) : ReportCell();
}

ReportCell TextCell(std::string text) {
  ReportCell cell;
  cell.Of = ReportCell::Kind::Text;
  cell.Text = std::move(text);
  return cell;
}

// A photo's threshold(s), separated by spaces.
ReportCell ThresholdCell(const ReportPhoto& photo) {
  std::string text;
  // The separator depends on text still being empty, so thresholds 120 and 130 give "120 130" with
  // no space in front. Without thresholds the result is a text cell with an empty string, not a
  // default cell.
  for (int t : photo.Thresholds) text += (text.empty() ? "" : " ") + std::to_string(t);
  return TextCell(text);
}

// A photo's mask circle as "X Y R".
ReportCell MaskCell(const ReportPhoto& photo) {
  // A part that is not finite becomes an empty string but the two spaces stay, so the positions of
  // X, Y and R can still be told apart: a circle with only R finite gives two spaces and then R.
  const auto number = [](double v) { return std::isfinite(v) ? FormatRoundTrip(v) : std::string(); };
  return TextCell(number(photo.MaskX) + " " + number(photo.MaskY) + " " + number(photo.MaskRadius));
}

// The CSV twin of PlainTree: where that writes null, this gives an empty cell, both for a subject
// without a result and for a figure without a value.
template <Figure<double> CanopyReport::*Member>
ReportCell PlainCell(const Subject& s) {
  return s.Result() ? MaybeCell((s.Report->*Member).Value) : ReportCell();
}

// Part picks the quantity (0 for X, 1 for LAI, 2 for MLA) and End the bound (0 lower, 1 upper), so
// BoundCell<1, 0> fills "lai_lo". Neither index is checked, so a further quantity has to be added
// to pairs before a row may ask for it.
template <std::size_t Part, int End>
ReportCell BoundCell(const Subject& s) {
  if (!s.Result() || !s.Report->Uncertainty.Value) return ReportCell();
  const Interval& interval = *s.Report->Uncertainty.Value;
  const std::array<double, 2>* pairs[] = {&interval.X, &interval.LAI, &interval.MLA};
  return NumberCell((*pairs[Part])[End]);
}

// Being a template on the member makes each column a plain function of the subject, which the row
// can store. A missing weighted fit leaves all its columns empty.
template <double WeightedFit::*Member>
ReportCell WeightedCell(const Subject& s) {
  if (!s.Result() || !s.Report->Weighted.Value) return ReportCell();
  return NumberCell((*s.Report->Weighted.Value).*Member);
}

// A second template is needed because the standard errors and the p-value are optional members, a
// different type from the plain doubles of WeightedCell. They can be empty while the fit itself is
// there.
template <std::optional<double> WeightedFit::*Member>
ReportCell WeightedMaybeCell(const Subject& s) {
  if (!s.Result() || !s.Report->Weighted.Value) return ReportCell();
  return MaybeCell((*s.Report->Weighted.Value).*Member);
}

// ---- lines of the readable report ----

std::string Value(double value, int digits = 6) {
  // The decimal point is fixed to '.', whatever the caller. Six digits is the default, used for
  // the angles in the lines below; the figures themselves are shown with four.
  return FormatNumber(value, {NumberFormat::Style::General, digits, '.'});
}

std::string Value4(double value) {
  // FigureLine calls its show function with one argument. Value cannot be passed there directly,
  // since a default argument is not kept through a function pointer, so this wrapper supplies the
  // digits.
  return Value(value, 4);
}

// "label: value" or "label: - (why)", the label padded to 28 columns.
std::string Padded(const std::string& label, const std::string& value) {
  std::string line = label;
  // Only shorter labels are resized, because resize would cut a longer one. A label of 12
  // characters is filled to 28 and its value starts at the 30th character; a label of 40 keeps its
  // length and its value starts at the 42nd.
  if (line.size() < 28) line.resize(28, ' ');
  return line + " " + value + "\n";
}

// The show function is called only with a value present, so it need not deal with absence. Without
// one the reason takes its place, and a figure that has neither value nor reason comes out as "-
// ()".
template <typename T, typename Show>
std::string FigureLine(const std::string& label, const Figure<T>& figure, Show show) {
  return Padded(label, figure.Value ? show(*figure.Value) : "- (" + figure.Why + ")");
}

std::string LabelOf(const ReportField& field) {
  return std::string(field.Label) + ":";
}

template <Figure<double> CanopyReport::*Member>
std::string PlainLine(const ReportField& field, const CanopyReport& report) {
  return FigureLine(LabelOf(field), report.*Member, Value4);
}

// ---- the rows ----

// One part of a photo's cover figure: null and empty without a value. A
// plot's object has them too, null when the plot has none (Photo null).
template <ReportCoverFigure ReportPhoto::*Figure, std::optional<double> ReportCoverFigure::*Part>
void CoverTree(const Subject& s, Writer& w) {
  // Null Photo is an expected case here, not a fault of the caller: a plot's own object asks for
  // these rows too, through AlsoInPlot, and its keys stay present with null.
  if (s.Photo == nullptr) return w.Null();
  Maybe(w, (s.Photo->*Figure).*Part);
}

// Needs a subject with a photo. Unlike CoverTree it does not test for one, so these columns must
// not be asked of a plot or of a file.
template <ReportCoverFigure ReportPhoto::*Figure, std::optional<double> ReportCoverFigure::*Part>
ReportCell CoverCell(const Subject& s) {
  return MaybeCell((s.Photo->*Figure).*Part);
}

// ---- a plot's values ----

void PlotRingsTree(const ReportPlot& plot, Writer& w) {
  // Written from the plot's pooled rings, without regard to whether the plot has a result. The
  // keys are in alphabetical order, as in the other nested objects with fixed keys in this table;
  // a new key belongs at its alphabetical place.
  w.BeginArray(plot.Rings.size());
  for (const ReportPlotRing& ring : plot.Rings) {
    w.BeginObject();
    w.Key("angle");
    w.Number(ring.Angle);
    w.Key("cells");
    w.Integer(ring.Cells);
    w.Key("from");
    Maybe(w, ring.From);
    w.Key("log_average_t");
    Maybe(w, ring.LogAverageT);
    w.Key("mean_t");
    w.Number(ring.MeanT);
    w.Key("photos");
    w.Integer(ring.Photos);
    w.Key("se");
    Maybe(w, ring.Se);
    w.Key("to");
    Maybe(w, ring.To);
    w.EndObject();
  }
  w.EndArray();
}

void PlotLogAverageTree(const ReportPlot& plot, Writer& w) {
  if (!plot.LogAverage) return w.Null();
  // The three numbers are stored as X, LAI, MLA, whereas the keys go out alphabetically, which is
  // why the indices run 1, 2, 0. The same order of storage holds for a photo's LogAverage and for
  // the triples in the plot columns.
  const std::array<double, 3>& t = *plot.LogAverage;
  w.BeginObject();
  w.Key("lai");
  w.Number(t[1]);
  w.Key("lai_lx");
  Maybe(w, plot.LogAverageLaiLX);
  w.Key("mla");
  w.Number(t[2]);
  w.Key("x");
  w.Number(t[0]);
  w.EndObject();
}

bool IsMember(const Subject& s) {
  return s.Member != nullptr;
}

// A member need not be listed. For one that is not, the rows for its line, its options and its
// describing fields are left out altogether instead of being written as null.
bool IsListedMember(const Subject& s) {
  return s.Member != nullptr && s.Member->Listed;
}

// A describing field of a member's manifest row, when it has one.
const std::string* DescribingValue(const Subject& s, const char* key) {
  // Null means either that the member is not listed or that its row lacks the field. Otherwise the
  // pointer leads into the member's Fields, and if a name occurs twice the first one counts.
  if (!IsListedMember(s)) return nullptr;
  for (const auto& [name, value] : s.Member->Fields)
    if (name == key) return &value;
  return nullptr;
}

// The field is a template argument, by reference, so that the test is a plain function without
// captures that a constexpr row can hold, and the key is named only once.
template <const ReportField& Field>
bool HasDescribing(const Subject& s) {
  return DescribingValue(s, Field.Key) != nullptr;
}

// Dereferences the pointer without a test, so a row may use this only together with
// OnlyWhen(HasDescribing) for the same field. WriteReportObject asks that condition before it
// calls the tree function.
template <const ReportField& Field>
void DescribingTree(const Subject& s, Writer& w) {
  w.Text(*DescribingValue(s, Field.Key));
}

// The triple of a plot's row or a member's row: X, LAI and MLA with a result.
template <std::size_t Part>
ReportCell PlotTripleCell(const Subject& s) {
  // Member alone decides which triple is read. Plot cannot tell the two kinds of row apart, since
  // it is set in a member's row as well, where the plot's name is taken from it.
  const std::optional<std::array<double, 3>>& triple = s.Member ? s.Member->Triple : s.Plot->Triple;
  return triple ? NumberCell((*triple)[Part]) : ReportCell();
}

// The plot's log-average fit in the plot's row; empty in a member's.
template <std::size_t Part>
ReportCell PlotLogAverageCell(const Subject& s) {
  return !s.Member && s.Plot->LogAverage ? NumberCell((*s.Plot->LogAverage)[Part]) : ReportCell();
}

// A plot's number that may be absent or not finite: empty then, and in a
// member's row.
template <std::optional<double> ReportPlot::*Figure>
ReportCell PlotFiniteCell(const Subject& s) {
  // The plot is read before Member is looked at, so a member's row must come with its Plot set,
  // even though its cell then stays empty.
  const std::optional<double>& value = s.Plot->*Figure;
  return !s.Member && value ? FiniteCell(*value) : ReportCell();
}

// Starts a row that the chained calls then fill in; all of it has to remain usable at compile time
// because kRows is constexpr. The row keeps the address of the field, and that address is its
// identity: FindReportRow and ReportFigureLines compare pointers, not keys.
constexpr ReportRow Row(const ReportField& field, ReportPlace place = ReportPlace::Report) {
  ReportRow row;
  row.Field = &field;
  row.Place = place;
  return row;
}

// A double figure with its reason, its CSV column and its line.
template <Figure<double> CanopyReport::*Member>
constexpr ReportRow PlainFigure(const ReportField& field) {
  // Gives a report figure all its forms at once: null in the tree, an entry among the reasons, an
  // empty cell and a "-" line when it is absent. The column takes the name of the key, so renaming
  // the key renames the column.
  return Row(field)
      .WithTree(PlainTree<Member>)
      .WithWhy(WhyOf<double, Member>)
      .WithColumn(field.Key, ColumnKind::Number, PlainCell<Member>)
      .InAnalyseColumns()
      .WithText(PlainLine<Member>);
}

template <ReportCoverFigure ReportPhoto::*Figure, std::optional<double> ReportCoverFigure::*Part>
constexpr ReportRow CoverRow(const ReportField& field) {
  // One row per part, so a figure with value, standard error and two bounds takes four rows.
  // ColumnsLast keeps the column out of ReportColumnsOf and leaves it to ReportTrailingColumns,
  // and AlsoInPlot makes the key appear in a plot's own object.
  return Row(field, ReportPlace::Photo)
      .WithTree(CoverTree<Figure, Part>)
      .WithColumn(field.Key, ColumnKind::Number, CoverCell<Figure, Part>)
      .ColumnsLast()
      .AlsoInPlot();
}

// The functions below run through this table from top to bottom, so moving a row moves its key and
// its columns in the output. A row with no tree function adds columns only, and a row with no
// column adds a key only. A row under OnlyWhen loses its key when the condition fails, whereas a
// null keeps the key and says there is no value.
constexpr ReportRow kRows[] = {
    // A plot's object names the plot in `plot`.
    Row(fields::kFile)
        .WithTree([](const Subject& s, Writer& w) { w.Name(s.Name); })
        .OnlyWhen([](const Subject& s) { return !s.IsPlot(); }),
    Row(fields::kFileBytes)
        .WithTree([](const Subject& s, Writer& w) { w.Text(Hex(s.Name)); }, kOutJson)
        .OnlyWhen([](const Subject& s) { return !s.IsPlot() && !IsUtf8(s.Name); }),
    Row(fields::kRecords).WithTree([](const Subject& s, Writer& w) { w.Integer(s.RecordsRead()); }),
    Row(fields::kError).WithTree([](const Subject& s, Writer& w) {
      // Null here goes with a result, and a text goes with its absence, so a reader can test this
      // one key before turning to the figures.
      if (s.Result())
        w.Null();
      else
        w.Text(s.ErrorText());
    }),
    Row(fields::kWarnings).WithTree([](const Subject& s, Writer& w) {
      // A subject without a list of warnings still gets an empty array, so the key has the same
      // type in every object. Warnings do not depend on a result and are written for a failed
      // reading too.
      const std::size_t count = s.Warnings != nullptr ? s.Warnings->size() : 0;
      w.BeginArray(count);
      for (std::size_t i = 0; i < count; ++i) {
        const ReaderWarning& warning = (*s.Warnings)[i];
        w.BeginObject();
        w.Key("line");
        w.Integer(warning.Line);
        w.Key("text");
        w.Text(warning.Text);
        w.EndObject();
      }
      w.EndArray();
    }),
    Row(fields::kX)
        .WithTree([](const Subject& s, Writer& w) { s.Result() ? w.Number(s.Report->Triple->X) : w.Null(); })
        .WithWhy(XWhy),
    Row(fields::kLAI).WithTree([](const Subject& s, Writer& w) {
      // Triple is dereferenced on the strength of Result() alone, here and in the rows for X and
      // MLA, so a result has to imply a triple.
      s.Result() ? w.Number(s.Report->Triple->LAI) : w.Null();
    }),
    Row(fields::kMLA)
        .WithTree(
            [](const Subject& s, Writer& w) { s.Result() ? w.Number(s.Report->Triple->MLA) : w.Null(); })
        .WithWhy(XWhy),
    Row(fields::kXAtBound)
        .WithTree([](const Subject& s, Writer& w) { s.Result() ? w.Bool(s.Report->XAtBound) : w.Null(); })
        .WithColumn(fields::kXAtBound.Key, ColumnKind::Flag,
                    [](const Subject& s) {
                      // The cell stays empty without a result. A flag of false there would claim
                      // that an X was found and lay inside its bounds.
                      ReportCell cell;
                      if (!s.Result()) return cell;
                      cell.Of = ReportCell::Kind::Flag;
                      cell.Flag = s.Report->XAtBound;
                      return cell;
                    })
        .InAnalyseColumns(),
    Row(fields::kXDetermined).WithTree([](const Subject& s, Writer& w) {
      s.Result() ? w.Text(XDeterminationName(s.Report->Views.Determination)) : w.Null();
    }),
    Row(fields::kCautions).WithTree([](const Subject& s, Writer& w) {
      // Cautions belong to the result and are null without one, unlike the warnings above, which
      // come from the reading; with a result and nothing to caution, this is an empty array.
      s.Result() ? Texts(w, s.Report->Cautions) : w.Null();
    }),
    PlainFigure<&CanopyReport::RmseLogT>(fields::kRmseLogT),
    PlainFigure<&CanopyReport::SeLAI>(fields::kSeLAI),
    PlainFigure<&CanopyReport::MillerLAI>(fields::kMillerLAI)
        .WithText([](const ReportField& field, const CanopyReport& report) {
          // The label also names the ring weights, which the shared PlainLine cannot add, so this
          // row brings a line of its own.
          return FigureLine(std::string(field.Label) + " (" + RingWeightsName(report.Weights) + "):",
                            report.MillerLAI, Value4);
        }),
    Row(fields::kMillerWeights).WithTree([](const Subject& s, Writer& w) {
      s.Result() ? w.Text(RingWeightsName(s.Report->Weights)) : w.Null();
    }),
    PlainFigure<&CanopyReport::Difn>(fields::kDifn),
    Row(fields::kLAI57)
        .WithTree([](const Subject& s, Writer& w) {
          // The tree keeps the method and the angles beside the LAI; the CSV column of the same
          // name further down holds the LAI alone.
          if (!s.Result() || !s.Report->LAI57.Value) return w.Null();
          const HingeLAI& lai57 = *s.Report->LAI57.Value;
          w.BeginObject();
          w.Key("angles");
          w.BeginArray(lai57.Angles.size());
          for (double angle : lai57.Angles) w.Number(angle);
          w.EndArray();
          w.Key("lai");
          w.Number(lai57.LAI);
          w.Key("method");
          w.Text(HingeMethodName(lai57.Method));
          w.EndObject();
        })
        .WithWhy(WhyOf<HingeLAI, &CanopyReport::LAI57>)
        .WithColumn(fields::kLAI57.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      return s.Result() && s.Report->LAI57.Value ? NumberCell(s.Report->LAI57.Value->LAI)
                                                                 : ReportCell();
                    })
        .InAnalyseColumns()
        .WithText([](const ReportField& field, const CanopyReport& report) {
          return FigureLine(LabelOf(field), report.LAI57, [](const HingeLAI& l) {
            // LaiAtHinge stores one angle for a single ring and two for an interpolation, so
            // Angles[1] exists only on the second path and the method has to be tested first.
            if (l.Method == HingeMethod::Ring)
              return Value(l.LAI, 4) + " (ring at " + Value(l.Angles[0]) + " degrees)";
            return Value(l.LAI, 4) + " (interpolated between " + Value(l.Angles[0]) + " and " +
                   Value(l.Angles[1]) + " degrees)";
          });
        }),
    Row(fields::kClumping)
        .WithTree([](const Subject& s, Writer& w) {
          if (!s.Result() || !s.Report->Omega.Value) return w.Null();
          const Clumping& clumping = *s.Report->Omega.Value;
          w.BeginObject();
          w.Key("lai_effective");
          w.Number(clumping.LAIEffective);
          w.Key("lai_lx");
          w.Number(clumping.LAILX);
          w.Key("omega");
          w.Number(clumping.Omega);
          w.EndObject();
        })
        .WithWhy(WhyOf<Clumping, &CanopyReport::Omega>)
        .WithColumn(fields::kClumping.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      // Only omega goes into this column. The effective LAI is found in the tree
                      // and in the readable line, and the Lang-Xiang LAI of a photo has a column
                      // of its own.
                      return s.Result() && s.Report->Omega.Value ? NumberCell(s.Report->Omega.Value->Omega)
                                                                 : ReportCell();
                    })
        .InAnalyseColumns()
        .WithText([](const ReportField& field, const CanopyReport& report) {
          return FigureLine(LabelOf(field), report.Omega, [](const Clumping& c) {
            return Value(c.Omega, 4) + " (LAI effective " + Value(c.LAIEffective, 4) + ", LAI LX " +
                   Value(c.LAILX, 4) + ")";
          });
        }),
    Row(fields::kInterval)
        .WithTree([](const Subject& s, Writer& w) {
          // The draws and the random state are written with the bounds, since the bounds depend on
          // both and cannot be repeated without them. In CSV the row spreads into six columns, a
          // lower and an upper one for each quantity.
          if (!s.Result() || !s.Report->Uncertainty.Value) return w.Null();
          const Interval& interval = *s.Report->Uncertainty.Value;
          w.BeginObject();
          w.Key("draws");
          w.Integer(interval.Draws);
          w.Key("lai");
          Pair(w, interval.LAI);
          w.Key("mla");
          Pair(w, interval.MLA);
          w.Key("random_state");
          w.Unsigned(interval.RandomState);
          w.Key("x");
          Pair(w, interval.X);
          w.EndObject();
        })
        .WithWhy(WhyOf<Interval, &CanopyReport::Uncertainty>)
        .WithColumn("x_lo", ColumnKind::Number, BoundCell<0, 0>)
        .WithColumn("x_hi", ColumnKind::Number, BoundCell<0, 1>)
        .WithColumn("lai_lo", ColumnKind::Number, BoundCell<1, 0>)
        .WithColumn("lai_hi", ColumnKind::Number, BoundCell<1, 1>)
        .WithColumn("mla_lo", ColumnKind::Number, BoundCell<2, 0>)
        .WithColumn("mla_hi", ColumnKind::Number, BoundCell<2, 1>)
        .InAnalyseColumns()
        .WithText([](const ReportField& field, const CanopyReport& report) {
          return FigureLine(LabelOf(field), report.Uncertainty, [](const Interval& i) {
            return "X " + Value(i.X[0], 4) + " to " + Value(i.X[1], 4) + ", LAI " + Value(i.LAI[0], 4) +
                   " to " + Value(i.LAI[1], 4) + ", MLA " + Value(i.MLA[0], 4) + " to " + Value(i.MLA[1], 4) +
                   " (" + std::to_string(i.Draws) + " draws, random state " + std::to_string(i.RandomState) +
                   "; measurement noise only, not lack of fit)";
          });
        }),
    Row(fields::kDistinctViews)
        .WithTree([](const Subject& s, Writer& w) {
          s.Result() ? w.Integer(s.Report->Views.DistinctViews) : w.Null();
        })
        .WithColumn(fields::kDistinctViews.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      return s.Result() ? NumberCell(s.Report->Views.DistinctViews) : ReportCell();
                    })
        .InAnalyseColumns(),
    PlainFigure<&CanopyReport::LAIStar>(fields::kLAIStar),
    PlainFigure<&CanopyReport::SeX>(fields::kSeX),
    Row(fields::kDof)
        .WithTree([](const Subject& s, Writer& w) {
          s.Result() ? w.Integer(s.Report->DegreesOfFreedom) : w.Null();
        })
        .WithColumn(fields::kDof.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      return s.Result() ? NumberCell(s.Report->DegreesOfFreedom) : ReportCell();
                    })
        .InAnalyseColumns()
        .WithText([](const ReportField& field, const CanopyReport& report) {
          // Degrees of freedom are a plain count with no absent state, so the line is built by
          // Padded directly and not by FigureLine.
          return Padded(LabelOf(field), std::to_string(report.DegreesOfFreedom));
        }),
    PlainFigure<&CanopyReport::MlaExact>(fields::kMlaExact),
    Row(fields::kWeighted)
        .WithTree([](const Subject& s, Writer& w) {
          // The object is null as a whole without a weighted fit. With one, the p-value and the
          // two standard errors can each still be null, while the other members always have a
          // value.
          if (!s.Result() || !s.Report->Weighted.Value) return w.Null();
          const WeightedFit& fit = *s.Report->Weighted.Value;
          w.BeginObject();
          w.Key("chi_square");
          w.Number(fit.ChiSquare);
          w.Key("dof");
          w.Integer(fit.DegreesOfFreedom);
          w.Key("lack_of_fit");
          w.Bool(fit.LackOfFit);
          w.Key("lai");
          w.Number(fit.LAI);
          w.Key("p_value");
          Maybe(w, fit.PValue);
          w.Key("se_lai");
          Maybe(w, fit.SeLAI);
          w.Key("se_x");
          Maybe(w, fit.SeX);
          w.Key("x");
          w.Number(fit.X);
          w.Key("x_at_bound");
          w.Bool(fit.XAtBound);
          w.EndObject();
        })
        .WithWhy(WhyOf<WeightedFit, &CanopyReport::Weighted>)
        .WithColumn("weighted_x", ColumnKind::Number, WeightedCell<&WeightedFit::X>)
        .WithColumn("weighted_lai", ColumnKind::Number, WeightedCell<&WeightedFit::LAI>)
        .WithColumn("weighted_se_x", ColumnKind::Number, WeightedMaybeCell<&WeightedFit::SeX>)
        .WithColumn("weighted_se_lai", ColumnKind::Number, WeightedMaybeCell<&WeightedFit::SeLAI>)
        .WithColumn("weighted_p", ColumnKind::Number, WeightedMaybeCell<&WeightedFit::PValue>)
        .InAnalyseColumns()
        .WithText([](const ReportField& field, const CanopyReport& report) {
          return FigureLine(LabelOf(field), report.Weighted, [](const WeightedFit& w) {
            // These parts have no reason of their own, so a missing one is shown as a bare "-"
            // within the line, unlike a whole figure, which gets its reason in brackets.
            const auto maybe = [](const std::optional<double>& v) {
              return v ? Value(*v, 4) : std::string("-");
            };
            return "X " + Value(w.X, 4) + " (SE " + maybe(w.SeX) + "), LAI " + Value(w.LAI, 4) + " (SE " +
                   maybe(w.SeLAI) + "), chi-square " + Value(w.ChiSquare, 4) + " on " +
                   std::to_string(w.DegreesOfFreedom) + " df, p " + maybe(w.PValue);
          });
        }),
    Row(fields::kSdKind)
        .WithTree([](const Subject& s, Writer& w) {
          s.Result() ? w.Text(SdKindName(s.Report->ThirdColumn)) : w.Null();
        })
        .WithText([](const ReportField& field, const CanopyReport& report) {
          std::string lines = Padded(LabelOf(field), SdKindName(report.ThirdColumn));
          // The note, when there is one, goes on an indented line of its own, so this row can
          // yield two lines of the report; each must end in a line break because ReportFigureLines
          // joins the texts without a separator.
          if (!report.ThirdColumnNote.empty()) lines += "  (" + report.ThirdColumnNote + ")\n";
          return lines;
        }),
    Row(fields::kThirdColumnNote).WithTree([](const Subject& s, Writer& w) {
      s.Result() && !s.Report->ThirdColumnNote.empty() ? w.Text(s.Report->ThirdColumnNote) : w.Null();
    }),
    // A plot's are its pooled rings (PlotRingsTree).
    Row(fields::kRings).WithTree([](const Subject& s, Writer& w) {
      // The plot is dealt with before Result() is asked, so its pooled rings are written even when
      // no triple came of them. For other subjects a missing result gives null.
      if (s.IsPlot()) return PlotRingsTree(*s.Plot, w);
      if (!s.Result()) return w.Null();
      w.BeginArray(s.Report->Rings.size());
      for (const Ring& ring : s.Report->Rings) {
        w.BeginObject();
        w.Key("angle");
        w.Number(ring.Angle);
        w.Key("mean_log_t");
        w.Number(ring.MeanLogT);
        w.Key("mean_t");
        w.Number(ring.MeanT);
        w.Key("omega");
        Maybe(w, ring.Omega);
        w.Key("readings");
        w.Integer(ring.Readings);
        w.Key("weight");
        w.Number(ring.Weight);
        w.EndObject();
      }
      w.EndArray();
    }),
    Row(fields::kFit).WithTree([](const Subject& s, Writer& w) {
      // Null says there was no fit at all, which an empty array would not. The number under
      // "record" is the record's Slot, not its position in this array.
      if (!s.Result()) return w.Null();
      w.BeginArray(s.Report->Fit.size());
      for (const RecordFit& record : s.Report->Fit) {
        w.BeginObject();
        w.Key("angle");
        w.Number(record.Angle);
        w.Key("contact");
        w.Number(record.Contact);
        w.Key("k");
        w.Number(record.K);
        w.Key("record");
        w.Integer(record.Slot);
        w.Key("residual");
        w.Number(record.Residual);
        w.Key("t");
        w.Number(record.T);
        w.Key("t_fit");
        w.Number(record.TFit);
        w.EndObject();
      }
      w.EndArray();
    }),
    // The selection is known even when it leaves nothing to analyse.
    Row(fields::kSelection).WithTree([](const Subject& s, Writer& w) {
      s.Report != nullptr && !s.Report->Selection.empty() ? w.Text(s.Report->Selection) : w.Null();
    }),
    Row(fields::kUsedRecords).WithTree([](const Subject& s, Writer& w) {
      if (!s.Result()) return w.Null();
      w.BeginArray(s.Report->UsedSlots.size());
      for (int slot : s.Report->UsedSlots) w.Integer(slot);
      w.EndArray();
    }),
    Row(fields::kReasons).WithTree([](const Subject& s, Writer& w) {
      w.BeginObject();
      // The object is written in any case and is empty without a result, so the key never turns
      // into null.
      if (s.Result()) {
        // Walks the whole table, whatever the place of a row, and asks those that have a Why. A
        // new figure is therefore listed here as soon as its row is given WithWhy, and the reasons
        // follow the order of the table.
        for (const ReportRow& row : ReportRows()) {
          const std::string* why = row.Why != nullptr ? row.Why(*s.Report) : nullptr;
          if (why == nullptr) continue;
          w.Key(row.Field->Key);
          w.Text(*why);
        }
      }
      w.EndObject();
    }),
    Row(fields::kPhoto)
        .WithTree([](const Subject& s, Writer& w) {
          if (s.Photo == nullptr) return w.Null();
          // The same subject is written again, now for the rows whose place is Photo. This row has
          // the place Report, so InObject leaves it out of the inner object and the nesting ends
          // after one step.
          WriteReportObject(s, ReportPlace::Photo, kOutTree, w);
        })
        .OnlyWhen([](const Subject& s) { return s.IsPhoto; }),
    Row(fields::kGapFractions)
        .WithTree([](const Subject& s, Writer& w) {
          if (s.Photo == nullptr) return w.Null();
          const ReportPhoto& p = *s.Photo;
          const std::size_t segments = static_cast<std::size_t>(p.Segments);
          const std::size_t rings = p.RingAngles.size();
          // The cells lie in one flat list, ring after ring, and this writes them as one inner
          // array per ring. With 8 segments, ring 2 covers the indices 16 to 23. The cell function
          // gets the flat index and must write exactly one value for it.
          const auto rows = [&](auto cell) {
            w.BeginArray(rings);
            for (std::size_t ring = 0; ring < rings; ++ring) {
              w.BeginArray(segments);
              for (std::size_t i = ring * segments; i < (ring + 1) * segments; ++i) cell(i);
              w.EndArray();
            }
            w.EndArray();
          };
          w.BeginObject();
          w.Key("angles");
          w.BeginArray(rings);
          for (double angle : p.RingAngles) w.Number(angle);
          w.EndArray();
          w.Key("azimuths");
          w.BeginArray(p.Azimuths.size());
          for (const auto& pair : p.Azimuths) {
            w.BeginArray(2);
            w.Number(pair[0]);
            w.Number(pair[1]);
            w.EndArray();
          }
          w.EndArray();
          w.Key("coverage");
          rows([&](std::size_t i) {
            // Coverage may be missing or shorter than the grid; a cell without an entry becomes
            // null, so the array keeps the shape of the other two.
            if (p.Coverage != nullptr && i < p.Coverage->size())
              w.Number((*p.Coverage)[i]);
            else
              w.Null();
          });
          w.Key("pixels");
          // Pixels and GapFractions are read without a test, so both must be set and hold at least
          // rings times segments entries for any subject with a photo.
          rows([&](std::size_t i) { w.Integer((*p.Pixels)[i]); });
          w.Key("segments");
          w.Integer(p.Segments);
          w.Key("values");
          rows([&](std::size_t i) { w.Number((*p.GapFractions)[i]); });
          w.EndObject();
        })
        .OnlyWhen([](const Subject& s) { return s.IsPhoto; }),
    // A photo's log-average fit, beside the ring-mean triple; its CSV
    // columns follow the photo's (below). A plot's is the fit to its rings'
    // geometric means over every cell, with its Lang-Xiang LAI.
    Row(fields::kLogAverage)
        .WithTree([](const Subject& s, Writer& w) {
          // A plot's version has the extra key lai_lx, so it is written by its own function; the
          // photo's object below has only the three numbers.
          if (s.IsPlot()) return PlotLogAverageTree(*s.Plot, w);
          if (s.Photo == nullptr || !s.Photo->LogAverage) return w.Null();
          const std::array<double, 3>& t = *s.Photo->LogAverage;
          w.BeginObject();
          w.Key("lai");
          w.Number(t[1]);
          w.Key("mla");
          w.Number(t[2]);
          w.Key("x");
          w.Number(t[0]);
          w.EndObject();
        })
        .OnlyWhen([](const Subject& s) { return s.IsPhoto || s.IsPlot(); }),
    // The program that analysed a photo or pooled a plot (a file's object,
    // made from the file alone, names none).
    Row(fields::kProgram)
        .WithTree([](const Subject&, Writer& w) { w.Text(ProgramVersion()); })
        .OnlyWhen([](const Subject& s) { return s.IsPhoto || s.IsPlot(); }),

    // A photo's figures and the settings that redo its analysis: members of
    // its `photo` object; the rows with columns are its CSV columns.
    Row(fields::kOpenness, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { w.Number(s.Photo->Openness); })
        .WithColumn(fields::kOpenness.Key, ColumnKind::Number,
                    [](const Subject& s) { return FiniteCell(s.Photo->Openness); }),
    Row(fields::kOpennessField, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.BeginArray(2);
      w.Number(s.Photo->OpennessFrom);
      w.Number(s.Photo->OpennessTo);
      w.EndArray();
    }),
    Row(fields::kLXG1, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { w.Number(s.Photo->LXG1); })
        .WithColumn(fields::kLXG1.Key, ColumnKind::Number,
                    [](const Subject& s) { return FiniteCell(s.Photo->LXG1); }),
    Row(fields::kLXG2, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { w.Number(s.Photo->LXG2); })
        .WithColumn(fields::kLXG2.Key, ColumnKind::Number,
                    [](const Subject& s) { return FiniteCell(s.Photo->LXG2); }),
    // Its value: one threshold, or the four of zonal (top, left, bottom,
    // right); in CSV separated by spaces.
    Row(fields::kThreshold, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) {
          // One threshold is written as a bare number and any other count as an array, an empty
          // one included, so a reader of "value" has to accept both types.
          const std::vector<int>& thresholds = s.Photo->Thresholds;
          w.BeginObject();
          w.Key("method");
          w.Text(s.Photo->ThresholdMethod);
          w.Key("value");
          if (thresholds.size() == 1) {
            w.Integer(thresholds.front());
          } else {
            w.BeginArray(thresholds.size());
            for (int t : thresholds) w.Integer(t);
            w.EndArray();
          }
          w.EndObject();
        })
        .WithColumn(fields::kThreshold.Key, ColumnKind::Text,
                    [](const Subject& s) { return ThresholdCell(*s.Photo); }),
    // The mask circle; in CSV as "X Y R".
    Row(fields::kMask, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) {
          w.BeginObject();
          w.Key("how");
          w.Text(s.Photo->MaskHow);
          w.Key("radius");
          w.Number(s.Photo->MaskRadius);
          w.Key("x");
          w.Number(s.Photo->MaskX);
          w.Key("y");
          w.Number(s.Photo->MaskY);
          w.EndObject();
        })
        .WithColumn(fields::kMask.Key, ColumnKind::Text, [](const Subject& s) { return MaskCell(*s.Photo); }),
    Row(fields::kLens, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { w.Text(s.Photo->Lens); })
        .WithColumn(fields::kLens.Key, ColumnKind::Text,
                    [](const Subject& s) { return TextCell(s.Photo->Lens); }),
    Row(fields::kChannel, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { w.Text(s.Photo->Channel); })
        .WithColumn(fields::kChannel.Key, ColumnKind::Text,
                    [](const Subject& s) { return TextCell(s.Photo->Channel); }),
    // The Lang-Xiang LAI of the photo's analysis, a column of its own beside
    // the photo's figures (in JSON it is part of `clumping`).
    Row(fields::kLaiLX, ReportPlace::Photo)
        .WithColumn(fields::kLaiLX.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      // Asks for the report and its clumping value directly and does not go
                      // through Result(). The value is the same LAILX as in the clumping object,
                      // but left empty if it is not finite.
                      return s.Report != nullptr && s.Report->Omega.Value
                                 ? FiniteCell(s.Report->Omega.Value->LAILX)
                                 : ReportCell();
                    }),
    Row(fields::kLogAverageColumns, ReportPlace::Photo)
        .WithColumn("log_average_x", ColumnKind::Number,
                    [](const Subject& s) {
                      // The three columns follow the order of storage, X, LAI, MLA. This row has
                      // no tree function, since the same fit already has its key through
                      // fields::kLogAverage.
                      return s.Photo->LogAverage ? FiniteCell((*s.Photo->LogAverage)[0]) : ReportCell();
                    })
        .WithColumn("log_average_lai", ColumnKind::Number,
                    [](const Subject& s) {
                      return s.Photo->LogAverage ? FiniteCell((*s.Photo->LogAverage)[1]) : ReportCell();
                    })
        .WithColumn("log_average_mla", ColumnKind::Number,
                    [](const Subject& s) {
                      return s.Photo->LogAverage ? FiniteCell((*s.Photo->LogAverage)[2]) : ReportCell();
                    }),
    Row(fields::kWidth, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      // From here to fields::kExclude the rows have a key but no column. Like the other photo rows
      // without AlsoInPlot they read Photo untested, so WriteReportObject may be called for
      // ReportPlace::Photo only with a photo set; the row of fields::kPhoto sees to that before
      // its call.
      w.Integer(s.Photo->Width);
    }),
    Row(fields::kHeight, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Integer(s.Photo->Height);
    }),
    Row(fields::kGamma, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Number(s.Photo->Gamma);
    }),
    Row(fields::kMaxAngle, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Number(s.Photo->MaxAngle);
    }),
    Row(fields::kStretch, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Text(s.Photo->Stretch);
    }),
    // The EXIF or TIFF orientation the photo was turned upright from (1: none).
    Row(fields::kOrientation, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Integer(s.Photo->Orientation);
    }),
    Row(fields::kFacing, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Text(s.Photo->Facing);
    }),
    Row(fields::kNorth, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Number(s.Photo->North);
    }),
    Row(fields::kExclude, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      w.Text(s.Photo->Exclude);
    }),
    // Cover and absorbed light: one key and one column each, null and empty
    // without a value.
    CoverRow<&ReportPhoto::FCover, &ReportCoverFigure::Value>(fields::kFcover),
    CoverRow<&ReportPhoto::FCover, &ReportCoverFigure::Se>(fields::kFcoverSe),
    CoverRow<&ReportPhoto::FCover, &ReportCoverFigure::Low>(fields::kFcoverLow),
    CoverRow<&ReportPhoto::FCover, &ReportCoverFigure::High>(fields::kFcoverHigh),
    CoverRow<&ReportPhoto::Fipar, &ReportCoverFigure::Value>(fields::kFipar),
    CoverRow<&ReportPhoto::Fipar, &ReportCoverFigure::Se>(fields::kFiparSe),
    CoverRow<&ReportPhoto::Fipar, &ReportCoverFigure::Low>(fields::kFiparLow),
    CoverRow<&ReportPhoto::Fipar, &ReportCoverFigure::High>(fields::kFiparHigh),
    CoverRow<&ReportPhoto::FaparWhite, &ReportCoverFigure::Value>(fields::kFaparWhite),
    CoverRow<&ReportPhoto::FaparWhite, &ReportCoverFigure::Se>(fields::kFaparWhiteSe),
    CoverRow<&ReportPhoto::FaparWhite, &ReportCoverFigure::Low>(fields::kFaparWhiteLow),
    CoverRow<&ReportPhoto::FaparWhite, &ReportCoverFigure::High>(fields::kFaparWhiteHigh),
    Row(fields::kSolarZenith, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { s.Photo ? Maybe(w, s.Photo->SolarZenith) : w.Null(); })
        .WithColumn(fields::kSolarZenith.Key, ColumnKind::Number,
                    [](const Subject& s) { return MaybeCell(s.Photo->SolarZenith); })
        .ColumnsLast()
        .AlsoInPlot(),
    Row(fields::kFcoverAngle, ReportPlace::Photo)
        .WithTree([](const Subject& s, Writer& w) { s.Photo ? w.Number(s.Photo->FcoverAngle) : w.Null(); })
        .WithColumn(fields::kFcoverAngle.Key, ColumnKind::Number,
                    [](const Subject& s) { return FiniteCell(s.Photo->FcoverAngle); })
        .ColumnsLast()
        .AlsoInPlot(),
    Row(fields::kPhotoSettings, ReportPlace::Photo).WithTree([](const Subject& s, Writer& w) {
      // The settings are a text in the photo's object only. The matching CSV column belongs to the
      // plot rows further down, where a member's row reads this same text.
      w.Text(s.Photo->Settings);
    }),

    // A plot's keys and a plot member's, beside the report's; the rows with
    // columns are a plot's first CSV columns, in the plot's row (a subject
    // without Member) and in each member's (with Member).
    Row(fields::kPlot, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) { w.Text(s.Plot->Name); })
        .OnlyWhen([](const Subject& s) { return s.IsPlot(); })
        .WithColumn(fields::kPlot.Key, ColumnKind::Text,
                    [](const Subject& s) { return TextCell(s.Plot->Name); }),
    Row(fields::kPlotMemberColumn, ReportPlace::Plot)
        .WithColumn("photo", ColumnKind::Text,
                    [](const Subject& s) { return s.Member ? TextCell(s.Name) : ReportCell(); })
        .OnlyInMemberRows(),
    Row(fields::kPlotTripleColumns, ReportPlace::Plot)
        .WithColumn("x", ColumnKind::Number, PlotTripleCell<0>)
        .WithColumn("lai", ColumnKind::Number, PlotTripleCell<1>)
        .WithColumn("mla", ColumnKind::Number, PlotTripleCell<2>),
    // Every member as its own object would be (a photo's or a file's), with
    // the keys of a member below.
    Row(fields::kPhotos, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) {
          // Each member is written through the same table with the place Plot, so it gets the
          // report's keys and those plot keys whose condition it meets. This row is shown only for
          // a plot, which ends the nesting as long as a member's subject is not a plot itself.
          w.BeginArray(s.Plot->Members.size());
          for (const ReportPlotMember& member : s.Plot->Members)
            WriteReportObject(member.Subject, ReportPlace::Plot, kOutTree, w);
          w.EndArray();
        })
        .OnlyWhen([](const Subject& s) { return s.IsPlot(); })
        .WithColumn(fields::kPhotos.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      // A member counts as 1 and the plot's row gives the number of members, so
                      // the members' cells add up to the plot's: five members give 5 in the plot's
                      // row and 1 in each of theirs.
                      return NumberCell(s.Member ? 1.0 : static_cast<double>(s.Plot->Members.size()));
                    }),
    Row(fields::kPhotosUsed, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) { w.Integer(s.Plot->PhotosUsed); })
        .OnlyWhen([](const Subject& s) { return s.IsPlot(); })
        .WithColumn(fields::kPhotosUsed.Key, ColumnKind::Number,
                    [](const Subject& s) {
                      // The same scheme for the members that were used: with four of five used,
                      // the plot's row shows 4, four members show 1 and the remaining one shows 0.
                      return NumberCell(s.Member ? (s.Member->Used ? 1 : 0) : s.Plot->PhotosUsed);
                    }),
    Row(fields::kPlotErrorColumn, ReportPlace::Plot)
        .WithColumn(fields::kError.Key, ColumnKind::Text,
                    [](const Subject& s) { return TextCell(s.Message); }),
    Row(fields::kPlotLogAverageColumns, ReportPlace::Plot)
        .WithColumn("log_average_x", ColumnKind::Number, PlotLogAverageCell<0>)
        .WithColumn("log_average_lai", ColumnKind::Number, PlotLogAverageCell<1>)
        .WithColumn("log_average_mla", ColumnKind::Number, PlotLogAverageCell<2>)
        .WithColumn(fields::kLaiLX.Key, ColumnKind::Number, PlotFiniteCell<&ReportPlot::LogAverageLaiLX>),
    // Miller's LAI of the plot's ring means over the Lang-Xiang LAI.
    Row(fields::kOmega, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) { Maybe(w, s.Plot->Omega); })
        .OnlyWhen([](const Subject& s) { return s.IsPlot(); })
        .WithColumn(fields::kOmega.Key, ColumnKind::Number, PlotFiniteCell<&ReportPlot::Omega>),
    Row(fields::kUsed, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) { w.Bool(s.Member->Used); })
        .OnlyWhen(IsMember),
    Row(fields::kLine, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) { w.Integer(s.Member->Line); })
        .OnlyWhen(IsListedMember)
        .WithColumn(
            fields::kLine.Key, ColumnKind::Number,
            [](const Subject& s) { return IsListedMember(s) ? NumberCell(s.Member->Line) : ReportCell(); }),
    Row(fields::kDate, ReportPlace::Plot)
        .WithTree(DescribingTree<fields::kDate>)
        .OnlyWhen(HasDescribing<fields::kDate>),
    Row(fields::kTime, ReportPlace::Plot)
        .WithTree(DescribingTree<fields::kTime>)
        .OnlyWhen(HasDescribing<fields::kTime>),
    Row(fields::kLatitude, ReportPlace::Plot)
        .WithTree(DescribingTree<fields::kLatitude>)
        .OnlyWhen(HasDescribing<fields::kLatitude>),
    Row(fields::kLongitude, ReportPlace::Plot)
        .WithTree(DescribingTree<fields::kLongitude>)
        .OnlyWhen(HasDescribing<fields::kLongitude>),
    Row(fields::kOptions, ReportPlace::Plot)
        .WithTree([](const Subject& s, Writer& w) {
          w.BeginObject();
          // The options go out in the order in which the member holds them. A listed member
          // without options gets an empty object, while the whole key is missing for one that is
          // not listed.
          for (const auto& [name, value] : s.Member->Options) {
            w.Key(name);
            w.Text(value);
          }
          w.EndObject();
        })
        .OnlyWhen(IsListedMember),
    // What redoes a member photo's analysis (the plot's row: the settings
    // its used photos share), and the program.
    Row(fields::kPlotProvenanceColumns, ReportPlace::Plot)
        .WithColumn(
            fields::kThreshold.Key, ColumnKind::Text,
            [](const Subject& s) { return s.Member && s.Photo ? ThresholdCell(*s.Photo) : ReportCell(); })
        .WithColumn(fields::kMask.Key, ColumnKind::Text,
                    [](const Subject& s) { return s.Member && s.Photo ? MaskCell(*s.Photo) : ReportCell(); })
        .WithColumn(fields::kPhotoSettings.Key, ColumnKind::Text,
                    [](const Subject& s) {
                      // The plot's row has to be settled first, since it takes its text from the
                      // plot and not from a photo. A member that has no photo, such as a file,
                      // leaves the cell empty.
                      if (!s.Member) return TextCell(s.Plot->Settings);
                      return s.Photo ? TextCell(s.Photo->Settings) : ReportCell();
                    })
        .WithColumn(fields::kProgram.Key, ColumnKind::Text,
                    [](const Subject&) { return TextCell(ProgramVersion()); }),
};

// The readable report lists these figures first, in this order (the order
// it always had); the lines of other rows follow in the table's order.
const ReportField* const kTextOrder[] = {
    &fields::kLAIStar,  &fields::kRmseLogT,  &fields::kSeLAI,   &fields::kSeX,      &fields::kDof,
    &fields::kMlaExact, &fields::kMillerLAI, &fields::kLAI57,   &fields::kClumping, &fields::kDifn,
    &fields::kInterval, &fields::kSdKind,    &fields::kWeighted};

}  // namespace

const std::vector<ReportRow>& ReportRows() {
  // The table is copied once, on the first call, and never changed afterwards. References and row
  // addresses therefore stay valid for the rest of the run, which ReportFigureLines relies on when
  // it gathers pointers to rows.
  static const std::vector<ReportRow> rows(std::begin(kRows), std::end(kRows));
  return rows;
}

// Compares addresses, so the argument must be the field object that the table itself names; a copy
// with the same key is not found. Null means that no row has the field.
const ReportRow* FindReportRow(const ReportField& field) {
  for (const ReportRow& row : ReportRows())
    if (row.Field == &field) return &row;
  return nullptr;
}

namespace {

// Whether `row` is a key of an object of `place` for `subject`: a plot's
// object and its members' hold the report's rows and the plot's, the plot's
// own also the photo's rows AlsoInPlot.
bool InObject(const ReportRow& row, ReportPlace place, const ReportSubject& subject) {
  // The row for fields::kFcover shows the cases: its place is Photo, so the first test puts it in
  // a photo's object, InPlot puts it in a plot's own, and a member's object in a plot goes without
  // it.
  if (row.Place == place) return true;
  return place == ReportPlace::Plot && (row.Place == ReportPlace::Report || (row.InPlot && subject.IsPlot()));
}

}  // namespace

void WriteReportObject(const ReportSubject& subject, ReportPlace place, ReportOutput output,
                       ReportWriter& writer) {
  writer.BeginObject();
  for (const ReportRow& row : ReportRows()) {
    // Outputs is a set of bits, so a row limited to one form of output is passed over when the
    // caller asks for another. Rows that only carry columns have no Tree and are passed over too.
    if (!InObject(row, place, subject) || (row.Outputs & output) == 0 || row.Tree == nullptr) continue;
    // The condition has to be asked before the key is written, since a key without a value would
    // spoil the object, and before Tree runs, since functions such as DescribingTree read their
    // data on the strength of it.
    if (row.Shown != nullptr && !row.Shown(subject)) continue;
    writer.Key(row.Field->Key);
    row.Tree(subject, writer);
  }
  writer.EndObject();
}

const std::vector<ReportColumn>& ReportColumnsOf(ReportPlace place, bool analyseColumns) {
  // By place (Report, Photo, Plot) and by analyseColumns.
  static const std::array<std::array<std::vector<ReportColumn>, 2>, 3> tables = [] {
    std::array<std::array<std::vector<ReportColumn>, 2>, 3> made;
    // The numeric values of ReportPlace serve as indices into made, so a further place needs a
    // larger outer array as well as an entry in this list.
    for (const ReportPlace at : {ReportPlace::Report, ReportPlace::Photo, ReportPlace::Plot})
      for (const bool analyse : {false, true}) {
        std::vector<ReportColumn>& columns = made[static_cast<std::size_t>(at)][analyse ? 1 : 0];
        for (const ReportRow& row : ReportRows()) {
          // Rows marked Trailing are left to ReportTrailingColumns, so that their columns are not
          // given twice. The analyse table is the narrower one: it keeps only rows with the
          // kOutColumns bit.
          if (row.Place != at || row.Trailing || (analyse && (row.Outputs & kOutColumns) == 0)) continue;
          // Only the first ColumnCount entries of Columns are in use, so the copy stops there. The
          // row for fields::kInterval gives six columns this way, and a row without columns gives
          // none.
          columns.insert(columns.end(), row.Columns.begin(), row.Columns.begin() + row.ColumnCount);
        }
      }
    return made;
  }();
  return tables[static_cast<std::size_t>(place)][analyseColumns ? 1 : 0];
}

const std::vector<ReportColumn>& ReportTrailingColumns() {
  static const std::vector<ReportColumn> columns = [] {
    std::vector<ReportColumn> trailing;
    // No place is asked for, so the columns marked as trailing come from the whole table. As it
    // stands these are the cover and light figures, the solar zenith and the cover angle, whose
    // cell functions all need a photo.
    for (const ReportRow& row : ReportRows())
      if (row.Trailing)
        trailing.insert(trailing.end(), row.Columns.begin(), row.Columns.begin() + row.ColumnCount);
    return trailing;
  }();
  return columns;
}

const std::vector<ReportColumn>& ReportPlotColumns(bool memberRows) {
  static const std::array<std::vector<ReportColumn>, 2> tables = [] {
    std::array<std::vector<ReportColumn>, 2> made;
    for (const bool members : {false, true})
      for (const ReportRow& row : ReportRows()) {
        // Without member rows the column that names the photo is dropped, since it would be empty
        // in a plot's row; with them it is there for both kinds of row, so all lines have the same
        // width. ReportColumnsOf does not look at the kOutMemberRows bit.
        if (row.Place != ReportPlace::Plot || (!members && (row.Outputs & kOutMemberRows) != 0)) continue;
        made[members ? 1 : 0].insert(made[members ? 1 : 0].end(), row.Columns.begin(),
                                     row.Columns.begin() + row.ColumnCount);
      }
    return made;
  }();
  return tables[memberRows ? 1 : 0];
}

std::string ReportFigureLines(const CanopyReport& report) {
  std::vector<const ReportRow*> rows;
  // A first pass takes the figures named in kTextOrder, in that order. A field listed there whose
  // row has no line is passed over without a word.
  for (const ReportField* field : kTextOrder)
    for (const ReportRow& row : ReportRows())
      if (row.Field == field && row.Text != nullptr) rows.push_back(&row);
  // A second pass adds the remaining rows that have a line, and the search among the rows already
  // taken keeps a figure from being printed twice. A new row with WithText thus shows up at the
  // end even if kTextOrder is left as it is.
  for (const ReportRow& row : ReportRows())
    if (row.Text != nullptr && std::find(rows.begin(), rows.end(), &row) == rows.end()) rows.push_back(&row);
  std::string text;
  for (const ReportRow* row : rows) text += row->Text(*row->Field, report);
  return text;
}

const std::vector<ReportColumn>& ReportNumberColumns() {
  static const std::vector<ReportColumn> columns = [] {
    std::vector<ReportColumn> numbers;
    // Only columns of numbers are kept, so the flag column of fields::kXAtBound drops out. The
    // order stays that of ReportColumnsOf.
    for (const ReportColumn& column : ReportColumnsOf(ReportPlace::Report))
      if (column.Kind == ColumnKind::Number) numbers.push_back(column);
    return numbers;
  }();
  return columns;
}

std::optional<double> ReportColumn::NumberOf(const CanopyReport& report) const {
  // The subject holds the report and nothing else, so this suits columns whose function reads only
  // the report, as those of ReportNumberColumns do. A column that reads Photo, Plot or Member
  // would meet a null pointer.
  ReportSubject subject;
  subject.Report = &report;
  // Value is here the column's own cell function; inside this class it hides the text helper of
  // the same name above.
  const ReportCell cell = Value(subject);
  // An empty cell, a text and a flag all give an absent number, so a caller cannot tell from this
  // why there is none.
  return cell.Of == ReportCell::Kind::Number ? std::optional<double>(cell.Value) : std::nullopt;
}

}  // namespace duroridu
