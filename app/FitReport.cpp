#include "app/FitReport.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cmath>

#include "app/Application.h"
#include "app/FitPlot.h"
#include "app/Help.h"
#include "app/MessageBoxes.h"
#include "app/ReportExport.h"
#include "util/NumberText.h"

using namespace duroridu;

namespace {

// The plots' size in files: logical pixels at 96 per inch (8.5 × 3.5 in).
constexpr int kPlotWidth = 816;
constexpr int kPlotHeight = 336;
constexpr double kPngDotsPerInch = 300;

QChar Separator() {
  return QLatin1Char(DecimalSeparator());
}

// A figure for reading: four significant digits.
QString Short(double value) {
  return NumberText(value, 4, Separator());
}
// Every digit that tells the double apart.
QString Full(double value) {
  return NumberText(value, 17, Separator());
}

QString Escaped(const QString& text) {
  return text.toHtmlEscaped();
}
QString Escaped(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped();
}

QString Row(const QString& name, const QString& value) {
  return QStringLiteral("<tr><td style='padding-right:12px'>%1</td><td>%2</td></tr>").arg(name, value);
}

QString Absent(const std::string& why) {
  return QStringLiteral("<i>absent: %1</i>").arg(Escaped(why));
}

std::optional<double> AngleFrom(const QLineEdit* field) {
  const QString text = field->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return RoundToDouble(ParseTypedNumber(text.toStdString()));
}

}  // namespace

TFitReport::TFitReport(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FitReport"));
  setWindowTitle(QStringLiteral("Fit report"));
  setProperty("helpContext", kFitReportHelpContext);

  Summary = new QTextBrowser(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  Summary->setOpenLinks(false);
  Summary->setMinimumHeight(150);

  MinAngleEdit = new QLineEdit(this);
  MinAngleEdit->setObjectName(QStringLiteral("MinAngleEdit"));
  MinAngleEdit->setPlaceholderText(QStringLiteral("any"));
  MinAngleEdit->setMaximumWidth(70);
  MaxAngleEdit = new QLineEdit(this);
  MaxAngleEdit->setObjectName(QStringLiteral("MaxAngleEdit"));
  MaxAngleEdit->setPlaceholderText(QStringLiteral("any"));
  MaxAngleEdit->setMaximumWidth(70);
  DropRingsEdit = new QLineEdit(this);
  DropRingsEdit->setObjectName(QStringLiteral("DropRingsEdit"));
  DropRingsEdit->setPlaceholderText(QStringLiteral("none"));
  DropRingsEdit->setToolTip(
      QStringLiteral("Ring numbers, 1 for the smallest angle, separated by blanks or commas"));
  DropRingsEdit->setMaximumWidth(90);
  DrawsSpin = new QSpinBox(this);
  DrawsSpin->setObjectName(QStringLiteral("DrawsSpin"));
  DrawsSpin->setRange(0, 100000);
  DrawsSpin->setValue(1000);
  DrawsSpin->setKeyboardTracking(false);
  DrawsSpin->setToolTip(QStringLiteral("Monte Carlo draws for the interval; 0 switches it off"));
  EarlierWeightsCheck = new QCheckBox(QStringLiteral("&Earlier ring weights"), this);
  EarlierWeightsCheck->setObjectName(QStringLiteral("EarlierWeightsCheck"));

  auto* options = new QHBoxLayout;
  auto addLabel = [&](const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    options->addWidget(label);
    options->addWidget(buddy);
  };
  addLabel(QStringLiteral("Angles &from"), MinAngleEdit);
  addLabel(QStringLiteral("&to"), MaxAngleEdit);
  addLabel(QStringLiteral("&Drop rings"), DropRingsEdit);
  addLabel(QStringLiteral("Monte Carlo d&raws"), DrawsSpin);
  options->addWidget(EarlierWeightsCheck);
  options->addStretch(1);

  Plot = new TFitPlot(this);

  Table = new QTableWidget(this);
  Table->setObjectName(QStringLiteral("Table"));
  Table->setColumnCount(static_cast<int>(ReportColumns().size()));
  Table->setHorizontalHeaderLabels(ReportColumns());
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->verticalHeader()->setVisible(false);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  Table->setMinimumHeight(120);

  CopyTableButton = new QPushButton(QStringLiteral("&Copy table"), this);
  SaveCsvButton = new QPushButton(QStringLiteral("&Save CSV..."), this);
  SavePlotButton = new QPushButton(QStringLiteral("Save &plot..."), this);
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CopyTableButton);
  buttons->addWidget(SaveCsvButton);
  buttons->addWidget(SavePlotButton);
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);

  auto* column = new QVBoxLayout(this);
  column->addWidget(Summary, 2);
  column->addLayout(options);
  column->addWidget(Plot, 3);
  column->addWidget(Table, 2);
  column->addLayout(buttons);
  resize(900, 820);

  for (QLineEdit* field : {MinAngleEdit, MaxAngleEdit, DropRingsEdit})
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
      if (field->isModified()) {
        field->setModified(false);
        Recompute();
      }
    });
  connect(DrawsSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { Recompute(); });
  connect(EarlierWeightsCheck, &QCheckBox::toggled, this, [this] { Recompute(); });
  connect(CopyTableButton, &QPushButton::clicked, this, [this] { CopyTable(); });
  connect(SaveCsvButton, &QPushButton::clicked, this, [this] {
    const QString path = ChooseFile(QStringLiteral("Save CSV"), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) SaveCsv(path);
  });
  connect(SavePlotButton, &QPushButton::clicked, this, [this] {
    const QString path = ChooseFile(QStringLiteral("Save plot"),
                                    QStringLiteral("SVG drawing (*.svg);;PNG picture, 300 dpi (*.png)"));
    if (!path.isEmpty()) SavePlot(path);
  });
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

  auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(helpKey, &QShortcut::activated, this,
          [] { RunCommand([] { ShowHelpTopic(kFitReportHelpContext); }); });

  SetCalculation(nullptr);
}

AnalysisOptions TFitReport::Options() const {
  AnalysisOptions options;
  options.MinAngle = AngleFrom(MinAngleEdit);
  options.MaxAngle = AngleFrom(MaxAngleEdit);
  const QStringList rings =
      DropRingsEdit->text().split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
  for (const QString& ring : rings) {
    bool ok = false;
    const int number = ring.toInt(&ok);
    if (!ok || number < 1) throw CommandError("'" + ring.toStdString() + "' is not a ring number");
    options.DropRings.push_back(number);
  }
  options.EarlierWeights = EarlierWeightsCheck->isChecked();
  options.Draws = DrawsSpin->value();
  return options;
}

void TFitReport::SetCalculation(const TCalculation* calculation) {
  if (calculation)
    calculation_ = *calculation;
  else
    calculation_.reset();
  Recompute();
}

void TFitReport::Recompute() {
  report_.reset();
  if (calculation_) {
    RunCommand([this] { report_ = AnalyseCanopy(calculation_->Table, Options()); });
  }
  ShowReport();
}

void TFitReport::ShowReport() {
  const bool fitted = report_ && report_->Triple;
  QString message = QStringLiteral("No calculation yet");
  if (calculation_)
    message = report_ && report_->Error ? QString::fromStdString(*report_->Error)
                                        : QStringLiteral("No report for these options");
  Plot->SetReport(report_, message);
  ShowSummary();
  ShowTable();
  CopyTableButton->setEnabled(fitted);
  SaveCsvButton->setEnabled(report_.has_value());
  SavePlotButton->setEnabled(fitted);
}

void TFitReport::ShowSummary() {
  if (!calculation_) {
    Summary->setHtml(
        QStringLiteral("<h3>No calculation yet</h3><p>Read a file and press \"CACULATE NOW!\" in "
                       "the main window; this window then follows each calculation.</p>"));
    return;
  }
  const TReadSummary& read = calculation_->Read;
  QString html;
  html += QStringLiteral("<p><b>File:</b> %1</p>")
              .arg(read.FileName.isEmpty() ? QStringLiteral("(none)") : Escaped(read.FileName));
  if (!report_) {
    html += QStringLiteral("<p>The options above give no report.</p>");
    Summary->setHtml(html);
    return;
  }
  const CanopyReport& r = *report_;
  html += QStringLiteral("<p><b>Records:</b> %1 read, %2 ignored, %3 corrected zero(s); %4 used (%5)</p>")
              .arg(r.RecordsRead)
              .arg(read.Ignored)
              .arg(read.CorrectedZeros)
              .arg(r.UsedSlots.size())
              .arg(Escaped(r.Selection));
  if (r.Error)
    html += QStringLiteral("<p style='color:#a00000'><b>No result:</b> %1</p>").arg(Escaped(*r.Error));
  if (r.Triple) {
    if (r.XAtBound)
      html += QStringLiteral(
          "<p style='color:#a00000'><b>Warning:</b> X ran into the edge of the search interval (0.1 to 10). "
          "The data ask for a leaf angle distribution the fit cannot reach, so X, LAI and MLA are not "
          "to be trusted.</p>");
    html += QStringLiteral("<table>");
    const std::pair<const char*, double> triple[] = {
        {"X", r.Triple->X}, {"LAI", r.Triple->LAI}, {"MLA", r.Triple->MLA}};
    for (const auto& [name, value] : triple)
      html += Row(QLatin1String(name),
                  QStringLiteral("<b>%1</b> &nbsp; (%2)")
                      .arg(Escaped(QString::fromStdString(FormatFixed(value)).trimmed()), Full(value)));
    html += Row(QStringLiteral("RMSE of ln T"),
                r.RmseLogT.Value ? Short(*r.RmseLogT.Value) : Absent(r.RmseLogT.Why));
    html += Row(QStringLiteral("SE of LAI"), r.SeLAI.Value ? Short(*r.SeLAI.Value) : Absent(r.SeLAI.Why));
    html += Row(QStringLiteral("Miller's LAI"),
                r.MillerLAI.Value
                    ? Short(*r.MillerLAI.Value) +
                          QStringLiteral(" (%1 ring weights)").arg(QLatin1String(RingWeightsName(r.Weights)))
                    : Absent(r.MillerLAI.Why));
    html += Row(
        QStringLiteral("LAI at 57.5°"),
        r.LAI57.Value
            ? QStringLiteral("%1 (ring at %2°)").arg(Short(r.LAI57.Value->LAI), Short(r.LAI57.Value->Angle))
            : Absent(r.LAI57.Why));
    html += Row(QStringLiteral("DIFN"), r.Difn.Value ? Short(*r.Difn.Value) : Absent(r.Difn.Why));
    html += Row(QStringLiteral("Clumping Ω"),
                r.Omega.Value ? QStringLiteral("%1 (L<sub>eff</sub> %2, L<sub>LX</sub> %3)")
                                    .arg(Short(r.Omega.Value->Omega), Short(r.Omega.Value->LAIEffective),
                                         Short(r.Omega.Value->LAILX))
                              : Absent(r.Omega.Why));
    if (const auto& interval = r.Uncertainty.Value) {
      html += Row(QStringLiteral("95% interval"),
                  QStringLiteral("X %1 to %2; LAI %3 to %4; MLA %5 to %6 (%7 Monte Carlo draws)")
                      .arg(Short(interval->X[0]), Short(interval->X[1]), Short(interval->LAI[0]),
                           Short(interval->LAI[1]), Short(interval->MLA[0]), Short(interval->MLA[1]))
                      .arg(interval->Draws));
    } else {
      html += Row(QStringLiteral("95% interval"), Absent(r.Uncertainty.Why));
    }
    html += QStringLiteral("</table>");
  }
  if (!read.Warnings.empty()) {
    html += QStringLiteral("<p><b>Warnings of the reader:</b></p><ul>");
    for (const ReaderWarning& warning : read.Warnings)
      html += QStringLiteral("<li>line %1: %2</li>").arg(warning.Line).arg(Escaped(warning.Text));
    html += QStringLiteral("</ul>");
  }
  Summary->setHtml(html);
}

void TFitReport::ShowTable() {
  Table->setRowCount(0);
  if (!report_) return;
  Table->setRowCount(static_cast<int>(report_->Fit.size()));
  int row = 0;
  for (const RecordFit& fit : report_->Fit) {
    const double values[] = {fit.Angle, fit.T, fit.K, fit.TFit, fit.Residual, fit.Contact, fit.Weight};
    for (int column = 0; column < 7; ++column) {
      auto* item = new QTableWidgetItem(NumberText(values[column], 6, Separator()));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Table->setItem(row, column, item);
    }
    ++row;
  }
}

void TFitReport::CopyTable() {
  if (report_) QApplication::clipboard()->setText(TableTsv(*report_));
}

bool TFitReport::SaveCsv(const QString& path) {
  if (!report_ || !calculation_) return false;
  QString error;
  if (SaveFileAtomically(path, ReportCsv(*report_, calculation_->Read), &error)) return true;
  MessageDlg(QStringLiteral("The table could not be saved to %1: %2").arg(path, error), TMsgDlgType::Error,
             mbOK);
  return false;
}

QByteArray TFitReport::PlotSvg() const {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(QSize(kPlotWidth, kPlotHeight));
  generator.setViewBox(QRect(0, 0, kPlotWidth, kPlotHeight));
  generator.setResolution(96);
  generator.setTitle(QStringLiteral("Fit report"));
  QPainter painter(&generator);
  Plot->Render(painter, QRectF(0, 0, kPlotWidth, kPlotHeight));
  painter.end();
  return buffer.data();
}

QByteArray TFitReport::PlotPng() const {
  const double scale = kPngDotsPerInch / 96;
  QImage image(QSize(static_cast<int>(std::lround(kPlotWidth * scale)),
                     static_cast<int>(std::lround(kPlotHeight * scale))),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    Plot->Render(painter, QRectF(0, 0, kPlotWidth, kPlotHeight));
  }
  // Set after drawing: the resolution tells a reader the print size only.
  const int dotsPerMetre = static_cast<int>(std::lround(kPngDotsPerInch / 0.0254));
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data();
}

bool TFitReport::SavePlot(const QString& path) {
  if (!report_ || !report_->Triple) return false;
  const bool svg = QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
  QString error;
  if (SaveFileAtomically(path, svg ? PlotSvg() : PlotPng(), &error)) return true;
  MessageDlg(QStringLiteral("The plot could not be saved to %1: %2").arg(path, error), TMsgDlgType::Error,
             mbOK);
  return false;
}

QString TFitReport::ChooseFile(const QString& caption, const QString& filters) {
  if (FileChooser) return FileChooser(caption, filters);
  QFileDialog dialog(this, caption);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters.split(QStringLiteral(";;")));
  if (calculation_ && !calculation_->Read.FileName.isEmpty())
    dialog.setDirectory(QFileInfo(calculation_->Read.FileName).absolutePath());
  // The first filter's suffix is added to a name typed without one.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.png"))   ? QStringLiteral("png")
                            : filter.contains(QStringLiteral("*.svg")) ? QStringLiteral("svg")
                                                                       : QStringLiteral("csv"));
  });
  dialog.setDefaultSuffix(filters.contains(QStringLiteral("*.svg")) ? QStringLiteral("svg")
                                                                    : QStringLiteral("csv"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}
