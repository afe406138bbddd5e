#include "app/ReportExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstddef>

#include "analysis/ReportFields.h"
#include "app/Application.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/PlotReport.h"
#include "pipeline/PlotSource.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// A row of the CSV file's summary.
struct SummaryRow {
  QString Figure;
  QString Value;
  QString Note;
};

QString Key(const ReportField& field) {
  return QLatin1String(field.Key);
}

QString Number(double value) {
  return NumberText(value, 17, QLatin1Char('.'));
}

template <typename T, typename F>
void AddFigure(std::vector<SummaryRow>& rows, const QString& name, const Figure<T>& figure, F value) {
  if (figure.Value)
    rows.push_back({name, Number(value(*figure.Value)), QString()});
  else
    rows.push_back({name, QString(), QString::fromStdString(figure.Why)});
}

std::vector<SummaryRow> SummaryRows(const CanopyReport& report, const TReadSummary& read) {
  std::vector<SummaryRow> rows;
  rows.push_back({Key(fields::kFile), read.FileName, QString()});
  rows.push_back({QStringLiteral("records read"), QString::number(report.RecordsRead), QString()});
  rows.push_back({QStringLiteral("records used"), QString::number(report.UsedSlots.size()), QString()});
  rows.push_back({QStringLiteral("ignored"), QString::number(read.Ignored), QString()});
  rows.push_back({QStringLiteral("corrected zeros"), QString::number(read.CorrectedZeros), QString()});
  rows.push_back({Key(fields::kSelection), QString::fromStdString(report.Selection), QString()});
  if (report.Error) rows.push_back({Key(fields::kError), QString::fromStdString(*report.Error), QString()});
  const QString noResult = report.Error ? QString::fromStdString(*report.Error) : QString();
  if (report.Triple) {
    rows.push_back({Key(fields::kX), Number(report.Triple->X), QString()});
    rows.push_back({Key(fields::kLAI), Number(report.Triple->LAI), QString()});
    rows.push_back({Key(fields::kMLA), Number(report.Triple->MLA), QString()});
    rows.push_back({QStringLiteral("passes"), QString::number(report.Passes), QString()});
    rows.push_back(
        {Key(fields::kXAtBound), report.XAtBound ? QStringLiteral("yes") : QStringLiteral("no"), QString()});
    rows.push_back({Key(fields::kXDetermined), QLatin1String(XDeterminationName(report.Views.Determination)),
                    QString::fromStdString(report.XWhy)});
    rows.push_back({Key(fields::kDistinctViews), QString::number(report.Views.DistinctViews), QString()});
    rows.push_back({Key(fields::kDof), QString::number(report.DegreesOfFreedom), QString()});
  } else {
    for (const ReportField* field : {&fields::kX, &fields::kLAI, &fields::kMLA})
      rows.push_back({Key(*field), QString(), noResult});
  }
  const auto plain = [](double v) { return v; };
  AddFigure(rows, Key(fields::kLAIStar), report.LAIStar, plain);
  AddFigure(rows, Key(fields::kRmseLogT), report.RmseLogT, plain);
  AddFigure(rows, Key(fields::kSeLAI), report.SeLAI, plain);
  AddFigure(rows, Key(fields::kSeX), report.SeX, plain);
  AddFigure(rows, Key(fields::kMlaExact), report.MlaExact, plain);
  AddFigure(rows, Key(fields::kMillerLAI), report.MillerLAI, [](double v) { return v; });
  if (report.MillerLAI.Value)
    rows.push_back({Key(fields::kMillerWeights), QLatin1String(RingWeightsName(report.Weights)), QString()});
  AddFigure(rows, Key(fields::kDifn), report.Difn, [](double v) { return v; });
  AddFigure(rows, Key(fields::kLAI57), report.LAI57, [](const HingeLAI& v) { return v.LAI; });
  if (report.LAI57.Value) {
    rows.push_back({Key(fields::kLAI57) + QStringLiteral(".method"),
                    QLatin1String(HingeMethodName(report.LAI57.Value->Method)), QString()});
    QStringList angles;
    for (double angle : report.LAI57.Value->Angles) angles << Number(angle);
    rows.push_back(
        {Key(fields::kLAI57) + QStringLiteral(".angles"), angles.join(QLatin1Char(' ')), QString()});
  }
  AddFigure(rows, Key(fields::kClumping), report.Omega, [](const Clumping& v) { return v.Omega; });
  if (report.Omega.Value) {
    rows.push_back({Key(fields::kClumping) + QStringLiteral(".lai_effective"),
                    Number(report.Omega.Value->LAIEffective), QString()});
    rows.push_back(
        {Key(fields::kClumping) + QStringLiteral(".lai_lx"), Number(report.Omega.Value->LAILX), QString()});
  }
  if (const auto& interval = report.Uncertainty.Value) {
    rows.push_back(
        {Key(fields::kInterval) + QStringLiteral(".draws"), QString::number(interval->Draws), QString()});
    rows.push_back({Key(fields::kInterval) + QStringLiteral(".random_state"),
                    QString::number(interval->RandomState), QString()});
    // The bounds under the names of their CSV columns (x_lo, x_hi, ...).
    for (const ReportColumn& column : kReportColumns) {
      if (column.Figure == &fields::kInterval)
        rows.push_back({QLatin1String(column.Column), Number(*column.NumberOf(report)), QString()});
    }
  } else {
    rows.push_back({Key(fields::kInterval), QString(), QString::fromStdString(report.Uncertainty.Why)});
  }
  if (report.Triple) {
    rows.push_back({Key(fields::kSdKind), QLatin1String(SdKindName(report.ThirdColumn)),
                    QString::fromStdString(report.ThirdColumnNote)});
  }
  // The weighted fit under the names of its CSV columns (weighted_x, ...).
  if (report.Weighted.Value) {
    for (const ReportColumn& column : kReportColumns) {
      if (column.Figure != &fields::kWeighted) continue;
      const std::optional<double> value = column.NumberOf(report);
      rows.push_back({QLatin1String(column.Column), value ? Number(*value) : QString(),
                      value ? QString() : QString::fromStdString(report.Weighted.Value->Why)});
    }
  } else {
    rows.push_back({Key(fields::kWeighted), QString(), QString::fromStdString(report.Weighted.Why)});
  }
  for (const std::string& caution : report.Cautions)
    rows.push_back({Key(fields::kCautions), QString::fromStdString(caution), QString()});
  for (const ReaderWarning& warning : read.Warnings)
    rows.push_back({QStringLiteral("warning"), QString::fromStdString(warning.Text),
                    QStringLiteral("line %1").arg(warning.Line)});
  return rows;
}

// The numbers of one record, in the order of ReportColumns().
std::array<double, 7> RecordNumbers(const RecordFit& fit) {
  return {fit.Angle, fit.T, fit.K, fit.TFit, fit.Residual, fit.Contact, fit.Weight};
}

}  // namespace

QStringList ReportColumns() {
  return {QStringLiteral("Angle"),      QStringLiteral("T"),        QStringLiteral("K"),
          QStringLiteral("Fitted T"),   QStringLiteral("Residual"), QStringLiteral("Contact number"),
          QStringLiteral("Ring weight")};
}

QString NumberText(double value, int digits, QChar separator) {
  QString text = QString::number(value, 'g', digits);
  if (separator != QLatin1Char('.')) text.replace(QLatin1Char('.'), separator);
  return text;
}

QString TableTsv(const CanopyReport& report) {
  const QChar separator = QLatin1Char(DecimalSeparator());
  QString text = ReportColumns().join(QLatin1Char('\t')) + QLatin1Char('\n');
  for (const RecordFit& fit : report.Fit) {
    QStringList cells;
    for (double value : RecordNumbers(fit)) cells << NumberText(value, 15, separator);
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

QString CsvField(const QString& text) {
  const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                     text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
  if (!quote) return text;
  QString inner = text;
  inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {

// A value of the photo's JSON object as text.
QString JsonValueText(const nlohmann::json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number_float()) return Number(value.get<double>());
  if (value.is_array()) {
    QStringList items;
    for (const nlohmann::json& item : value) items << JsonValueText(item);
    return items.join(QLatin1Char(' '));
  }
  return QString::fromStdString(value.dump());
}

void AddJsonRows(std::vector<std::pair<QString, QString>>& rows, const QString& name,
                 const nlohmann::json& value) {
  if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      AddJsonRows(rows, name + QLatin1Char('.') + QString::fromStdString(key), item);
  } else {
    rows.emplace_back(name, JsonValueText(value));
  }
}

}  // namespace

std::vector<std::pair<QString, QString>> PhotoSettingRows(const photo::PhotoResult& photo,
                                                          const QString& prefix) {
  // The names and values of the JSON output, so that both say the same.
  std::vector<std::pair<QString, QString>> rows;
  AddJsonRows(rows, prefix + QStringLiteral("photo"), PhotoJson(photo).at("photo"));
  return rows;
}

namespace {

// What a reader of the CSV file needs, beside the file's name, to redo the
// run: the program, the photo's settings or the plot's photos.
std::vector<SummaryRow> ProvenanceRows(const photo::PhotoResult* photo, const PlotResult* plot) {
  std::vector<SummaryRow> rows;
  rows.push_back({Key(fields::kProgram), QString::fromStdString(ProgramVersion()), QString()});
  // photo.settings among them: every setting as duroridu-cli photo takes it.
  const auto addPhoto = [&rows](const photo::PhotoResult& analysed, const QString& prefix) {
    for (auto& [name, value] : PhotoSettingRows(analysed, prefix)) rows.push_back({name, value, QString()});
  };
  if (photo) addPhoto(*photo, QString());
  if (plot) {
    rows.push_back({Key(fields::kPlot), QString::fromStdString(plot->Name), QString()});
    rows.push_back({Key(fields::kPhotosUsed), QString::number(plot->PhotosUsed),
                    QStringLiteral("of %1").arg(plot->Members.size())});
    for (std::size_t m = 0; m < plot->Members.size(); ++m) {
      const QString prefix = Key(fields::kPhotos) + QStringLiteral(".%1.").arg(m);
      const PipelineOutcome& member = plot->Members[m];
      rows.push_back({prefix + Key(fields::kFile), QString::fromStdString(plot->MemberNames[m]), QString()});
      rows.push_back({prefix + QStringLiteral("used"),
                      plot->Used[m] ? QStringLiteral("yes") : QStringLiteral("no"),
                      QString::fromStdString(member.Message)});
      if (member.Photo) addPhoto(*member.Photo, prefix);
    }
  }
  return rows;
}

}  // namespace

QByteArray ReportCsv(const CanopyReport& report, const TReadSummary& read, const photo::PhotoResult* photo,
                     const PlotResult* plot) {
  const QString end = QStringLiteral("\r\n");
  QString text = QStringLiteral("figure,value,note") + end;
  std::vector<SummaryRow> rows = SummaryRows(report, read);
  // After the file's row.
  const std::vector<SummaryRow> provenance = ProvenanceRows(photo, plot);
  rows.insert(rows.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(rows.size())),
              provenance.begin(), provenance.end());
  for (const SummaryRow& row : rows)
    text += CsvField(row.Figure) + QLatin1Char(',') + CsvField(row.Value) + QLatin1Char(',') +
            CsvField(row.Note) + end;
  text += end;
  QStringList header;
  for (const QString& column : ReportColumns()) header << CsvField(column);
  text += header.join(QLatin1Char(',')) + end;
  for (const RecordFit& fit : report.Fit) {
    QStringList cells;
    for (double value : RecordNumbers(fit)) cells << Number(value);
    text += cells.join(QLatin1Char(',')) + end;
  }
  return text.toUtf8();
}

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  auto fail = [&](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  const QFileInfo info(path);
  if (!info.dir().exists())
    return fail(QStringLiteral("The folder %1 does not exist.").arg(info.dir().path()));
  if (info.isDir()) return fail(QStringLiteral("%1 is a folder.").arg(path));
  // QSaveFile writes a temporary file beside the target and renames it over
  // the target on commit; on any failure the temporary file is removed.
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return fail(reason);
  }
  if (!file.commit()) return fail(file.errorString());
  return true;
}

}  // namespace duroridu
