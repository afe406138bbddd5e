// Window tests of the fit report: it follows the main window's
// calculations, its plots draw the fit where it belongs at any pixel ratio,
// and its exports give what a spreadsheet or a paper needs, with nothing
// half-written when a save fails.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "analysis/ReportJson.h"
#include "app/Application.h"
#include "app/FitPlot.h"
#include "app/FitReport.h"
#include "app/Help.h"
#include "app/ReportExport.h"
#include "app/Zelm2.h"
#include "dialogs/day4about.h"
#include "dialogs/dia1.h"
#include "model/LeafProjection.h"
#include "model/Measurements.h"
#include "photo/PhotoAnalysis.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/PlotReport.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace windowtest;

Q_DECLARE_METATYPE(duroridu::TMeasurementTable)

namespace {

const QString kMaize = QStringLiteral(DURORIDU_EXAMPLES "/maize.txt");

// Reads a file and calculates in the main window, as the user does.
void ReadAndCalculate(const QString& file) {
  Form1->OpenDialog1->Chooser = [file](const QString&) -> std::optional<QStringList> {
    return QStringList{file};
  };
  ModalDriver driver({Key(Qt::Key_Return)});  // the information box
  Form1->Button1Click();
  Form1->Button3Click();
}

// A table of records from (angle, T) pairs.
TMeasurementTable Table(std::initializer_list<std::pair<double, double>> records) {
  TMeasurementTable table;
  int slot = 0;
  for (const auto& [angle, t] : records) table[++slot] = TMeasurement{angle, t, 0.0};
  table.MeasurementCount = slot;
  return table;
}

// The places of the records' markers in plot (a) and in plot (b).
std::vector<QPointF> Markers(const TFitPlot::Axes& axes, const CanopyReport& report, bool line) {
  std::vector<QPointF> at;
  for (const RecordFit& fit : report.Fit)
    at.push_back(line ? axes.Map(fit.K, -std::log(fit.T)) : axes.Map(fit.Angle, fit.T));
  return at;
}

// The fields of CSV text (RFC 4180), row by row.
QList<QStringList> ParseCsv(const QString& text) {
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
        field += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      row << field;
      field.clear();
    } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
      row << field;
      rows << row;
      row.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  return rows;
}

// A pixel of the fitted line's colour within `radius` device pixels.
bool FitColourNear(const QImage& image, QPointF logical, int radius) {
  const double ratio = image.devicePixelRatio();
  const QPoint centre = (logical * ratio).toPoint();
  const QColor fit = TFitPlot::FitColour();
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const QColor c = image.pixelColor(centre + QPoint(dx, dy));
      if (c.blue() > 110 && c.red() < 90 && std::abs(c.blue() - fit.blue()) < 60) return true;
    }
  return false;
}

}  // namespace

class TestFitReport : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void followsTheCalculations();
  void optionsChangeTheReportOnly();
  void readCountsAndWarnings_data();
  void readCountsAndWarnings();
  void plotDrawsTheFit_data();
  void plotDrawsTheFit();
  void plotOfOddDataShowsEveryRecord();
  void plotKeepsLabelsAndMarkersWhole_data();
  void plotKeepsLabelsAndMarkersWhole();
  void legendCoversNoMarker();
  void windowFitsTheScreen();
  void drawsRunOnAWorker();
  void keyboard();
  void settingErrorsNameTheField();
  void saveDialogTakesOneName();
  void copyTableIsTabSeparated();
  void saveCsvRoundTrips();
  void failedSaveLeavesNoFile_data();
  void failedSaveLeavesNoFile();
  void savePlotAsSvgAndPng();
  void helpKey();
  void figuresAreTheCommandLines_data();
  void figuresAreTheCommandLines();

 private:
  TFitReport* Report() const { return Form1->FitReport(); }
};

void TestFitReport::initTestCase() {
  QVERIFY(windowtest::CreateProgramWindows());
}

void TestFitReport::cleanupTestCase() {
  windowtest::DestroyProgramWindows();
}

void TestFitReport::init() {
  if (!Report()) return;
  QTRY_VERIFY(!Report()->Busy());
  Report()->FileChooser = nullptr;
  Report()->MinAngleEdit->clear();
  Report()->MaxAngleEdit->clear();
  Report()->DropRingsEdit->clear();
  Report()->DrawsSpin->setValue(1000);
}

void TestFitReport::followsTheCalculations() {
  // Ctrl+R opens it, before any calculation.
  QVERIFY(Activate(Form1));
  QTest::keyClick(Form1->windowHandle(), Qt::Key_R, Qt::ControlModifier);
  QTRY_VERIFY(Report() && Report()->isVisible());
  TFitReport& report = *Report();
  QCOMPARE(report.windowTitle(), QStringLiteral("Fit report"));
  QVERIFY(!report.isModal());
  QVERIFY(report.isWindow());
  QVERIFY(report.Summary->toPlainText().contains(QStringLiteral("No calculation yet")));
  QCOMPARE(report.Table->rowCount(), 0);
  QVERIFY(!report.CopyTableButton->isEnabled());

  ReadAndCalculate(kMaize);
  QVERIFY(report.Report() && report.Report()->Triple);
  const QString summary = report.Summary->toPlainText();
  QVERIFY2(summary.contains(kMaize), qPrintable(summary));
  // X, LAI and MLA as the main window shows them, and in full.
  for (QLineEdit* field : {Form1->Edit4, Form1->Edit5, Form1->Edit6})
    QVERIFY2(summary.contains(field->text().trimmed()), qPrintable(field->text()));
  QCOMPARE(Form1->Edit4->text(), QStringLiteral("   1.083"));
  QVERIFY(summary.contains(QStringLiteral("1.08349609375")));
  QVERIFY2(summary.contains(QStringLiteral("\n5 records: 5 used\n")), qPrintable(summary));
  QCOMPARE(report.Table->rowCount(), 5);
  QCOMPARE(report.Table->item(0, 0)->text(), QStringLiteral("7"));
  QCOMPARE(report.Table->item(4, 1)->text(), QStringLiteral("0.0377"));

  // A failed calculation leaves no figure of the earlier one: the fields,
  // "Copy results" and the report are empty.
  ClearMeasurements(Measurements);
  {
    ModalDriver box({Key(Qt::Key_Return)});
    Form1->Button3Click();
    QCOMPARE(box.Seen.size(), 1);
  }
  for (QLineEdit* field : {Form1->Edit4, Form1->Edit5, Form1->Edit6}) QVERIFY(field->text().isEmpty());
  QVERIFY(!Form1->LastCalculation());
  QCOMPARE(report.Table->rowCount(), 0);

  Form1->Button4Click();
  QVERIFY(report.Summary->toPlainText().contains(QStringLiteral("No calculation yet")));
  QCOMPARE(report.Table->rowCount(), 0);
  ReadAndCalculate(kMaize);
  QCOMPARE(report.Table->rowCount(), 5);
}

void TestFitReport::optionsChangeTheReportOnly() {
  QVERIFY(Report() && Report()->Report());
  TFitReport& report = *Report();
  const QString x = Form1->Edit4->text();
  report.DropRingsEdit->setText(QStringLiteral("5"));
  report.DropRingsEdit->setModified(true);
  emit report.DropRingsEdit->editingFinished();
  QCOMPARE(report.Report()->UsedSlots.size(), std::size_t(4));
  QCOMPARE(report.Table->rowCount(), 4);
  QCOMPARE(Form1->Edit4->text(), x);
  QCOMPARE(Form1->LastCalculation()->Table.MeasurementCount, 5);

  report.DrawsSpin->setValue(0);
  QVERIFY(!report.Report()->Uncertainty.Value);
  QVERIFY(report.Summary->toPlainText().contains(QStringLiteral("absent")));
  QCOMPARE(Form1->Edit4->text(), x);
}

void TestFitReport::readCountsAndWarnings_data() {
  QTest::addColumn<QString>("choice");
  QTest::addColumn<QString>("records");
  QTest::newRow("IGNORE") << "IGNORE"
                          << "15 records: 14 used, 1 ignored (zero transmittance)";
  QTest::newRow("DEFAULT") << "DEFAULT"
                           << "15 records: 15 used, 1 zero transmittance corrected";
}

// The counts come from the user's answers in the correction dialog; the
// reader's warnings are listed with their lines and go into the CSV file.
void TestFitReport::readCountsAndWarnings() {
  QFETCH(QString, choice);
  QFETCH(QString, records);
  QVERIFY(Report());
  const QString file = QStringLiteral(DURORIDU_EXAMPLES "/zero-ring.txt");
  Form1->OpenDialog1->Chooser = [file](const QString&) -> std::optional<QStringList> {
    return QStringList{file};
  };
  {
    ModalDriver driver({Key(Qt::Key_Return), Click(choice)});
    Form1->Button1Click();
    QCOMPARE(driver.Seen.value(1), QStringLiteral("Transmission correction|"));
  }
  Form1->Button3Click();
  QVERIFY2(Report()->Summary->toPlainText().contains(records), qPrintable(Report()->Summary->toPlainText()));

  TCalculation warned = *Form1->LastCalculation();
  warned.Read.Warnings = {{11, "the angle 95 lies outside 0 to 89 degrees"}};
  Report()->SetCalculation(&warned);
  QVERIFY(Report()->Summary->toPlainText().contains(QStringLiteral("line 11: the angle 95 lies outside")));
  // Seen without scrolling.
  QVERIFY(Report()->Summary->toPlainText().startsWith(QStringLiteral("1 warning — see below\n")));
  QVERIFY(ParseCsv(QString::fromUtf8(ReportCsv(*Report()->Report(), warned.Read)))
              .contains(QStringList({"warning", "the angle 95 lies outside 0 to 89 degrees", "line 11"})));
  ReadAndCalculate(kMaize);
}

void TestFitReport::plotDrawsTheFit_data() {
  QTest::addColumn<double>("ratio");
  QTest::newRow("ratio 1") << 1.0;
  QTest::newRow("ratio 2") << 2.0;
}

void TestFitReport::plotDrawsTheFit() {
  QFETCH(double, ratio);
  QVERIFY(Report() && Report()->Report() && Report()->Report()->Triple);
  QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
  const TResultTriple triple = *Report()->Report()->Triple;
  const TFitPlot& plot = *Report()->Plot;
  const QRectF area(0, 0, 820, 340);
  QImage image((area.size() * ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    plot.Render(painter, area);
  }

  // (a) The fitted curve passes through exp(-LAI K(θ, X)) between the
  // records, and not 25 pixels above it.
  const TFitPlot::Axes a = plot.AngleAxes(area);
  for (double angle : {15.0, 30.0, 45.0, 60.0, 80.0}) {
    const double t = std::exp(-triple.LAI * ExtinctionCoefficient(ViewTangent(angle), triple.X));
    const QPointF at = a.Map(angle, t);
    QVERIFY2(a.Frame.contains(at), qPrintable(QString::number(angle)));
    QVERIFY2(FitColourNear(image, at, static_cast<int>(2 * ratio)), qPrintable(QString::number(angle)));
    QVERIFY2(!FitColourNear(image, at - QPointF(0, 25), 1), qPrintable(QString::number(angle)));
  }
  // (b) The line through the origin of slope LAI.
  const TFitPlot::Axes b = plot.LineAxes(area);
  QVERIFY(b.X0 < 0 && b.Frame.contains(b.Map(0, 0)));
  for (double share : {0.3, 0.6, 0.9}) {
    const double k = b.X1 * share;
    const QPointF at = b.Map(k, triple.LAI * k);
    QVERIFY2(FitColourNear(image, at, static_cast<int>(2 * ratio)), qPrintable(QString::number(share)));
    QVERIFY2(!FitColourNear(image, at + QPointF(0, 25), 1), qPrintable(QString::number(share)));
  }
}

// A transmittance above 1 and an angle beyond 90 degrees: the axes widen
// so that every record stands inside its frame.
void TestFitReport::plotOfOddDataShowsEveryRecord() {
  TMeasurementTable table;
  table[1] = TMeasurement{0.0, 1.2, 0.0};
  table[2] = TMeasurement{30.0, 0.4, 0.0};
  table[3] = TMeasurement{120.0, 0.5, 0.0};
  table.MeasurementCount = 3;
  const CanopyReport report = AnalyseCanopy(table);
  QVERIFY(report.Triple);
  TFitPlot plot;
  plot.SetReport(report, QString());
  QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
  const QRectF area(0, 0, 820, 340);
  QImage image(area.size().toSize(), QImage::Format_RGB32);
  QPainter painter(&image);
  plot.Render(painter, area);
  const TFitPlot::Axes a = plot.AngleAxes(area);
  const TFitPlot::Axes b = plot.LineAxes(area);
  for (const RecordFit& fit : report.Fit) {
    QVERIFY(a.Frame.adjusted(-1, -1, 1, 1).contains(a.Map(fit.Angle, fit.T)));
    QVERIFY(b.Frame.adjusted(-1, -1, 1, 1).contains(b.Map(fit.K, -std::log(fit.T))));
  }
}

void TestFitReport::plotKeepsLabelsAndMarkersWhole_data() {
  QTest::addColumn<TMeasurementTable>("table");
  QTest::addColumn<int>("beyond");
  // K grows without bound towards 90°: 6·10⁷ there.
  QTest::newRow("a record at 90°") << Table({{7, 0.31}, {23, 1.2}, {38, 0.22}, {53, 0.15}, {90, 0.02}}) << 1;
  // A corrected zero: T = 1e-6 at 68°.
  QTest::newRow("T of 1e-6") << Table({{7, 0.6}, {23, 0.5}, {38, 0.4}, {53, 0.3}, {68, 1e-6}}) << 0;
}

// Tick labels stand whole inside the drawing, in a compact form; markers
// stand whole inside their frames; records beyond the end of the K axis are
// counted for their note.
void TestFitReport::plotKeepsLabelsAndMarkersWhole() {
  QFETCH(TMeasurementTable, table);
  QFETCH(int, beyond);
  const CanopyReport report = AnalyseCanopy(table);
  QVERIFY(report.Triple);
  TFitPlot plot;
  plot.SetReport(report, QString());
  for (const QRectF& area : {QRectF(0, 0, 820, 340), QRectF(0, 0, 560, 220)}) {
    const TFitPlot::Layout layouts[] = {plot.AngleLayout(area), plot.LineLayout(area)};
    for (int which = 0; which < 2; ++which) {
      const TFitPlot::Layout& layout = layouts[which];
      QVERIFY(!layout.TickLabels.empty());
      const double halfWidth = (area.width() - 18) / 2;
      const QRectF half(which * (halfWidth + 18), 0, halfWidth, area.height());
      for (const auto& [text, box] : layout.TickLabels) {
        QVERIFY2(half.contains(box), qPrintable(text));
        QVERIFY2(text.size() <= 6, qPrintable(text));
      }
      const QRectF inner =
          layout.Scale.Frame.adjusted(kMarkerRadius, kMarkerRadius, -kMarkerRadius, -kMarkerRadius);
      const std::vector<QPointF> markers = Markers(layout.Scale, report, which == 1);
      for (std::size_t i = 0; i < markers.size(); ++i)
        if (which == 0 || report.Fit[i].K <= layout.Scale.X1)
          QVERIFY2(inner.contains(markers[i]),
                   qPrintable(QStringLiteral("plot %1, record %2").arg(which).arg(i)));
    }
    QCOMPARE(layouts[1].Beyond, beyond);
  }
  // Drawn as laid out: ink within the label boxes of the K axis' last tick.
  const QRectF area(0, 0, 820, 340);
  QImage image(area.size().toSize(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    plot.Render(painter, area);
  }
  const QRect last = plot.LineLayout(area).TickLabels.front().second.toAlignedRect();
  QVERIFY(QRect(QPoint(), image.size()).contains(last));
}

// Plot (a) with T = 0.2 at every angle: the legend finds room where it hides
// no record.
void TestFitReport::legendCoversNoMarker() {
  const CanopyReport report = AnalyseCanopy(Table({{7, 0.2}, {23, 0.2}, {38, 0.2}, {53, 0.2}, {68, 0.2}}));
  QVERIFY(report.Triple);
  TFitPlot plot;
  plot.SetReport(report, QString());
  const QRectF area(0, 0, 820, 340);
  const TFitPlot::Layout layouts[] = {plot.AngleLayout(area), plot.LineLayout(area)};
  for (int which = 0; which < 2; ++which) {
    const TFitPlot::Layout& layout = layouts[which];
    QVERIFY(!layout.Legend.isEmpty());
    for (const QPointF& at : Markers(layout.Scale, report, which == 1)) {
      const QRectF marker(at - QPointF(kMarkerRadius, kMarkerRadius), QSizeF(2, 2) * kMarkerRadius);
      QVERIFY2(!layout.Legend.intersects(marker), qPrintable(QString::number(which)));
    }
  }
}

// On a 1366×768 screen and a small one, the window opens wholly visible
// beside the main window when there is room, and at 700×500 its fields and
// table header are not cut.
void TestFitReport::windowFitsTheScreen() {
  struct Case {
    QRect owner, available;
    bool beside;
  };
  const QSize wanted(902, 850), minimum(702, 520);  // the window with its frame
  const Case cases[] = {
      {QRect(1, 20, 420, 380), QRect(0, 0, 1366, 740), true},  // 1366×768, a panel of 28 below
      {QRect(1, 20, 420, 380), QRect(0, 0, 1366, 768), true},
      {QRect(400, 200, 420, 380), QRect(0, 0, 1366, 740), false},  // no room either side
      {QRect(720, 200, 420, 380), QRect(0, 0, 1366, 740), true},   // room on the left only
      {QRect(1, 20, 420, 380), QRect(0, 0, 1600, 1200), true},
      {QRect(1400, 20, 420, 380), QRect(1366, 0, 1600, 1200), true},  // a second screen
  };
  for (const Case& c : cases) {
    const QRect placed = PlaceBeside(c.owner, wanted, minimum, c.available);
    QVERIFY(placed.width() >= minimum.width() && placed.height() >= minimum.height());
    QVERIFY(c.available.contains(placed));
    QCOMPARE(!placed.intersects(c.owner), c.beside);
  }

  // The window itself on the test screen.
  QVERIFY(Report());
  TFitReport& report = *Report();
  QVERIFY(report.minimumSizeHint().width() <= 700 && report.minimumSizeHint().height() <= 500);
  const QRect screen = report.screen()->availableGeometry();
  QVERIFY(screen.contains(report.frameGeometry()));
  report.resize(700, 500);
  QCoreApplication::processEvents();
  QTRY_COMPARE(report.size(), QSize(700, 500));
  const QRect inside = report.rect();
  QVERIFY(inside.contains(report.CloseButton->geometry()));
  for (QLineEdit* field : {report.MinAngleEdit, report.MaxAngleEdit, report.DropRingsEdit})
    QVERIFY(field->width() >= field->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
  QHeaderView* header = report.Table->horizontalHeader();
  for (int column = 0; column < header->count(); ++column) {
    const QString text = report.Table->horizontalHeaderItem(column)->text();
    QVERIFY2(header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(text), qPrintable(text));
  }
  // A 1366×768 screen at 200 % leaves 683×384 with a panel: the report goes
  // into it, the buttons in view and the rest scrolling.
  QVERIFY(report.minimumSizeHint().height() <= 340 && report.minimumSizeHint().width() <= 660);
  report.resize(660, 340);
  QTRY_COMPARE(report.size(), QSize(660, 340));
  QVERIFY(report.rect().contains(report.CloseButton->geometry()));
  auto* scroll = report.findChild<QScrollArea*>(QStringLiteral("ReportScroll"));
  QVERIFY(scroll);
  QTRY_VERIFY2(scroll->verticalScrollBar()->isVisible(),
               qPrintable(QStringLiteral("%1 in %2")
                              .arg(scroll->widget()->minimumSizeHint().height())
                              .arg(scroll->viewport()->height())));
  scroll->ensureWidgetVisible(report.Table);
  QVERIFY(scroll->verticalScrollBar()->value() > 0);
  report.resize(900, 820);
}

// 100,000 draws of 100 records: the exact fit is on view at once, the main
// window goes on handling events, the progress shows, Cancel stops the
// draws, and a result for settings no longer in force is never shown.
void TestFitReport::drawsRunOnAWorker() {
  QVERIFY(Report());
  TFitReport& report = *Report();
  QCOMPARE(report.DrawsSpin->maximum(), 1000000);
  TCalculation large = *Form1->LastCalculation();
  for (int slot = 1; slot <= 100; ++slot)
    large.Table[slot] = TMeasurement{5.0 + (slot % 17) * 5, 0.05 + 0.004 * slot, 0.02};
  large.Table.MeasurementCount = 100;
  report.SetCalculation(&large);
  report.DrawsSpin->setValue(100000);
  QVERIFY(report.Busy());
  QVERIFY(report.Report() && report.Report()->Triple);  // the exact fit at once
  QVERIFY(report.Summary->toPlainText().contains(QStringLiteral("computing (100000 Monte Carlo draws)")));
  QVERIFY(!report.SaveCsvButton->isEnabled());

  bool handled = false;
  QTimer::singleShot(20, Form1, [&handled] { handled = true; });
  QTRY_VERIFY(handled);
  QTRY_VERIFY(report.ProgressRow->isVisible());
  QVERIFY(report.Busy());
  QTRY_VERIFY(report.Progress->value() > 0);
  const TResultTriple exact = *report.Report()->Triple;
  QTest::mouseClick(report.CancelButton, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!report.Busy(), 2000);
  QVERIFY(report.Report()->Cancelled);
  QVERIFY(!report.Report()->Uncertainty.Value);
  QCOMPARE(report.Report()->Triple->X, exact.X);
  QVERIFY(!report.ProgressRow->isVisible());
  QVERIFY(report.SaveCsvButton->isEnabled());

  // A new calculation while drawing: only its own result is shown.
  report.DrawsSpin->setValue(99999);
  QVERIFY(report.Busy());
  ReadAndCalculate(kMaize);
  QTRY_VERIFY(!report.Busy());
  QCOMPARE(report.Report()->RecordsRead, 5);
  report.DrawsSpin->setValue(1000);
  QTRY_VERIFY(!report.Busy());
  QVERIFY(report.Report()->Uncertainty.Value);

  // A window closed for good while drawing stops its worker and waits for it.
  {
    TFitReport closing;
    closing.SetCalculation(&large);
    closing.DrawsSpin->setValue(100000);
    QVERIFY(closing.Busy());
  }
}

// Tab walks the settings, the table as one stop and the buttons; Enter
// presses a focused button; Escape closes the window.
void TestFitReport::keyboard() {
  QVERIFY(Report() && Report()->Report());
  TFitReport& report = *Report();
  QVERIFY(Activate(&report));
  report.MinAngleEdit->setFocus();
  QList<QWidget*> walked;
  for (int i = 0; i < 12; ++i) {
    walked << QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(walked.count(report.Table), 1);
  const int table = static_cast<int>(walked.indexOf(report.Table));
  QCOMPARE(walked.value(table + 1), report.CopyTableButton);
  QVERIFY(walked.contains(report.CloseButton));
  QVERIFY(walked.indexOf(report.DrawsSpin) < table);

  // Arrows move within the table.
  report.Table->setFocus();
  report.Table->setCurrentCell(0, 0);
  QTest::keyClick(report.Table, Qt::Key_Down);
  QCOMPARE(report.Table->currentRow(), 1);
  QCOMPARE(QApplication::focusWidget(), report.Table);

  QApplication::clipboard()->clear();
  report.CopyTableButton->setFocus();
  QTest::keyClick(report.CopyTableButton, Qt::Key_Return);
  QTRY_VERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("Angle\t")));

  QVERIFY(report.CloseButton->text().contains(QLatin1Char('&')));
  QTest::keyClick(report.windowHandle(), Qt::Key_Escape);
  QTRY_VERIFY(!report.isVisible());
  Form1->FitReport1Click();
  QTRY_VERIFY(report.isVisible());
}

void TestFitReport::settingErrorsNameTheField() {
  QVERIFY(Report() && Report()->Report());
  TFitReport& report = *Report();
  const struct {
    QLineEdit* field;
    QString text, message;
  } cases[] = {{report.MinAngleEdit, "abc", "Angles from: 'abc' is not a number"},
               {report.MaxAngleEdit, "9x", "to: '9x' is not a number"},
               {report.DropRingsEdit, "two", "Drop rings: 'two' is not a ring number"}};
  for (const auto& c : cases) {
    ModalDriver driver({Key(Qt::Key_Return)});
    c.field->setText(c.text);
    c.field->setModified(true);
    emit c.field->editingFinished();
    QTRY_COMPARE(driver.Seen.size(), 1);
    QVERIFY2(driver.Seen[0].contains(c.message), qPrintable(driver.Seen[0]));
    c.field->clear();
    c.field->setModified(true);
    emit c.field->editingFinished();
  }
  QVERIFY(report.Report());
}

// A name typed into the save dialog is one name, commas, quotes and blanks
// included, in the folder it names; a name that cannot be used is refused
// with a message.
void TestFitReport::saveDialogTakesOneName() {
  QVERIFY(Report() && Report()->Report());
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
  const QString typed = dir.filePath(QStringLiteral("other/poplar, \"walk\" 1.csv"));
  QString error;
  QCOMPARE(TypedSavePath(typed, QDir::tempPath(), QStringLiteral("csv"), &error), typed);
  QCOMPARE(TypedSavePath(QStringLiteral("a, \"b\""), dir.path(), QStringLiteral("csv"), &error),
           dir.filePath(QStringLiteral("a, \"b\".csv")));
  QCOMPARE(TypedSavePath(QStringLiteral("other"), dir.path(), QStringLiteral("csv"), &error),
           dir.filePath(QStringLiteral("other")));
  QVERIFY(
      TypedSavePath(QStringLiteral("missing/x.csv"), dir.path(), QStringLiteral("csv"), &error).isEmpty());
  QVERIFY(error.contains(QStringLiteral("does not exist")));
  QVERIFY(TypedSavePath(QStringLiteral("  "), dir.path(), QStringLiteral("csv"), &error).isEmpty());

  // Through the dialog, as the user types it.
  auto typeName = [](const QString& name) {
    return [name](QWidget* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(edit);
      edit->setText(name);
      QTest::keyClick(edit, Qt::Key_Return);
    };
  };
  {
    ModalDriver driver({typeName(typed)});
    QTest::mouseClick(Report()->SaveCsvButton, Qt::LeftButton);
    QCOMPARE(driver.Seen.value(0), QStringLiteral("Save CSV|"));
  }
  QVERIFY(QFileInfo(typed).isFile());
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
  {
    const QString missing = dir.filePath(QStringLiteral("missing/fit.csv"));
    // The message, then the dialog given up.
    auto closeBoth = [](QWidget* box) {
      box->close();
      QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
      });
    };
    ModalDriver driver({typeName(missing), closeBoth});
    QTest::mouseClick(Report()->SaveCsvButton, Qt::LeftButton);
    QVERIFY2(driver.Seen.value(1).startsWith(QStringLiteral("Error|The folder ")),
             qPrintable(driver.Seen.join('\n')));
    QVERIFY(!QFileInfo::exists(missing));
  }
}

void TestFitReport::copyTableIsTabSeparated() {
  QVERIFY(Report() && Report()->Report());
  QApplication::clipboard()->clear();
  QTest::mouseClick(Report()->CopyTableButton, Qt::LeftButton);
  const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 6);
  QCOMPARE(lines.first(), QStringLiteral("Angle\tT\tK\tFitted T\tResidual\tContact number\tRing weight"));
  const std::vector<RecordFit>& fit = Report()->Report()->Fit;
  for (int row = 1; row < lines.size(); ++row) {
    const QStringList cells = lines[row].split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), 7);
    QCOMPARE(cells[0].toDouble(), fit[row - 1].Angle);
    QCOMPARE(cells[1].toDouble(), fit[row - 1].T);
    QVERIFY(std::abs(cells[3].toDouble() - fit[row - 1].TFit) <= 1e-14);
  }
  // In the user's decimal separator.
  SetDecimalSeparator(',');
  Report()->CopyTable();
  SetDecimalSeparator('.');
  QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("\t0,0377\t")));
}

void TestFitReport::saveCsvRoundTrips() {
  QVERIFY(Report() && Report()->Report());
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("maize fit.csv"));
  Report()->FileChooser = [path](const QString&, const QString& filters) {
    return filters.contains(QStringLiteral("*.csv")) ? path : QString();
  };
  QTest::mouseClick(Report()->SaveCsvButton, Qt::LeftButton);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
  const QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes));
  QCOMPARE(rows.first(), QStringList({"figure", "value", "note"}));
  QMap<QString, QString> figures;
  int table = -1;
  for (int i = 1; i < rows.size(); ++i) {
    if (rows[i] == QStringList({QString()})) {
      table = i + 1;
      break;
    }
    QCOMPARE(rows[i].size(), 3);
    figures.insert(rows[i][0], rows[i][1]);
  }
  const CanopyReport& report = *Report()->Report();
  QCOMPARE(figures.value(QStringLiteral("file")), kMaize);
  QCOMPARE(figures.value(QStringLiteral("x")).toDouble(), report.Triple->X);
  QCOMPARE(figures.value(QStringLiteral("lai")).toDouble(), report.Triple->LAI);
  QCOMPARE(figures.value(QStringLiteral("mla")).toDouble(), report.Triple->MLA);
  QVERIFY(table > 0);
  QCOMPARE(rows[table].size(), 7);
  QCOMPARE(rows.size() - table - 1, static_cast<int>(report.Fit.size()));
  for (std::size_t i = 0; i < report.Fit.size(); ++i) {
    const QStringList& cells = rows[table + 1 + static_cast<int>(i)];
    const RecordFit& fit = report.Fit[i];
    const double values[] = {fit.Angle, fit.T, fit.K, fit.TFit, fit.Residual, fit.Contact, fit.Weight};
    for (int c = 0; c < 7; ++c) QCOMPARE(cells[c].toDouble(), values[c]);  // exact: 17 digits
  }
  // A name with a comma and quotes is quoted.
  TCalculation odd = *Form1->LastCalculation();
  odd.Read.FileName = QStringLiteral("/data/plot 3, \"north\".txt");
  Report()->SetCalculation(&odd);
  QVERIFY(Report()->SaveCsv(path));
  QFile again(path);
  QVERIFY(again.open(QIODevice::ReadOnly));
  QCOMPARE(ParseCsv(QString::fromUtf8(again.readAll())).value(1),
           QStringList({"file", odd.Read.FileName, QString()}));
  Report()->SetCalculation(&*Form1->LastCalculation());
}

void TestFitReport::failedSaveLeavesNoFile_data() {
  QTest::addColumn<QString>("where");
  QTest::newRow("folder missing") << "missing";
  QTest::newRow("name of a folder") << "folder";
  QTest::newRow("no permission") << "read-only";
}

void TestFitReport::failedSaveLeavesNoFile() {
  QFETCH(QString, where);
  QVERIFY(Report() && Report()->Report());
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("missing/fit.csv"));
  if (where == QLatin1String("folder")) {
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fit.csv")));
    path = dir.filePath(QStringLiteral("fit.csv"));
  } else if (where == QLatin1String("read-only")) {
    if (geteuid() == 0) QSKIP("the super-user may write anywhere");
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    path = dir.filePath(QStringLiteral("fit.csv"));
  }
  const QStringList before =
      QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  ModalDriver driver({Key(Qt::Key_Return), Key(Qt::Key_Return)});
  QVERIFY(!Report()->SaveCsv(path));
  QVERIFY(!Report()->SavePlot(dir.filePath(QStringLiteral("missing/plot.svg"))));
  QCOMPARE(driver.Seen.size(), 2);
  QVERIFY2(driver.Seen[0].startsWith(QStringLiteral("Error|The table could not be saved to ") + path + ": "),
           qPrintable(driver.Seen[0]));
  // Says why, not only that it failed.
  QVERIFY(driver.Seen[0].size() >
          (QStringLiteral("Error|The table could not be saved to ") + path + ": ").size() + 4);
  QVERIFY(!QFileInfo(path).isFile());
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestFitReport::savePlotAsSvgAndPng() {
  QVERIFY(Report() && Report()->Report());
  QTemporaryDir dir;
  const QString svg = dir.filePath(QStringLiteral("fit.svg"));
  const QString png = dir.filePath(QStringLiteral("fit.png"));
  QVERIFY(Report()->SavePlot(svg));
  QFile svgFile(svg);
  QVERIFY(svgFile.open(QIODevice::ReadOnly));
  const QByteArray drawing = svgFile.readAll();
  QVERIFY(drawing.contains("<svg"));
  QVERIFY(drawing.contains("Transmittance against view angle"));
  QVERIFY(Report()->SavePlot(png));
  const QImage picture(png);
  QVERIFY(!picture.isNull());
  QCOMPARE(picture.dotsPerMeterX(), 11811);  // 300 dots per inch
  QCOMPARE(picture.width(), 2550);
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"fit.png", "fit.svg"}));
}

void TestFitReport::helpKey() {
  QVERIFY(Report());
  QVERIFY(Activate(Report()));
  Report()->Table->setFocus();
  HelpRequest(0, -1);
  QTest::keyClick(Report()->windowHandle(), Qt::Key_F1);
  QCOMPARE(LastHelpRequest().Command, HELP_CONTEXT);
  QCOMPARE(LastHelpRequest().Data, kFitReportHelpContext);
  if (QWidget* viewer = HelpViewerWindow()) viewer->close();
}

void TestFitReport::figuresAreTheCommandLines_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("photo");
  QTest::addColumn<QString>("dropRings");
  QTest::newRow("photo") << QStringLiteral(DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg") << true
                         << QString();
  QTest::newRow("photo, ring 5 left out")
      << QStringLiteral(DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg") << true << QStringLiteral("5");
  QTest::newRow("measurement file") << kMaize << false << QStringLiteral("1");
}

// Every figure of the report, its interval included, is the one that
// duroridu-cli gives for the same source and options, to the last bit: the
// window runs the same pipeline, a photo with its ring limits and settings.
void TestFitReport::figuresAreTheCommandLines() {
  QFETCH(QString, file);
  QFETCH(bool, photo);
  QFETCH(QString, dropRings);
  if (!Report()) Form1->FitReport1Click();
  QVERIFY(Report());
  TFitReport& report = *Report();
  if (photo) {
    const photo::PhotoResult result = photo::AnalysePhoto(QFile::encodeName(file).toStdString(), {});
    ModalDriver driver({Key(Qt::Key_Return)});  // the information box with the photo's name
    Form1->UsePhoto(result, file);
    Form1->Button3Click();
  } else {
    ReadAndCalculate(file);
  }
  QVERIFY(Form1->LastCalculation());
  report.DrawsSpin->setValue(200);
  report.DropRingsEdit->setText(dropRings);
  report.SetCalculation(&*Form1->LastCalculation());
  QTRY_VERIFY(!report.Busy());
  QVERIFY(report.Report() && report.Report()->Triple);

  QStringList arguments;
  if (photo) arguments << QStringLiteral("photo");
  arguments << QStringLiteral("--format=json") << QStringLiteral("--draws=200");
  if (!photo) arguments << QStringLiteral("--report");
  if (!dropRings.isEmpty()) arguments << QStringLiteral("--drop-rings=") + dropRings;
  arguments << file;
  QProcess cli;
  cli.start(QStringLiteral(DURORIDU_CLI), arguments);
  QVERIFY(cli.waitForFinished(60000));
  QCOMPARE(cli.exitCode(), 0);
  nlohmann::json given = nlohmann::json::parse(cli.readAllStandardOutput().toStdString());
  if (given.is_array()) given = given.at(0);

  const std::string name = QFile::encodeName(file).toStdString();
  nlohmann::json shown = ReportJson(name, *report.Report(), {});
  if (photo) shown.update(PhotoJson(*Form1->LastCalculation()->Photo));
  for (const auto& [key, value] : given.items()) {
    // The report's JSON names no program; its CSV does (below).
    if (key == "warnings" || key == "file" || key == "program") continue;
    QVERIFY2(shown.contains(key), key.c_str());
    QVERIFY2(shown[key] == value, (key + ": " + shown[key].dump() + " against " + value.dump()).c_str());
  }
  if (!photo) return;
  QCOMPARE(shown["miller_lai"].get<double>(), given["miller_lai"].get<double>());
  QCOMPARE(shown["difn"].get<double>(), given["difn"].get<double>());

  // The summary and the CSV say how the photo was analysed, with its cover
  // figures (none without a value: no FIPAR without a sun).
  const QString summary = report.Summary->toPlainText();
  for (const char* part :
       {"Photo: channel blue, exclude none, facing up, ", ", gamma 2.2", ", fcover 0.", ", fcover_angle 10,"})
    QVERIFY2(summary.contains(QLatin1String(part)), qPrintable(part + QStringLiteral("\n") + summary));
  QVERIFY2(!summary.contains(QStringLiteral("fipar")), qPrintable(summary));
  const QList<QStringList> rows = ParseCsv(QString::fromUtf8(
      ReportCsv(*report.Report(), Form1->LastCalculation()->Read, Form1->LastCalculation()->Photo.get())));
  QCOMPARE(rows.value(1).value(0), QStringLiteral("file"));
  for (const QStringList& row :
       {QStringList{"photo.channel", "blue", ""}, QStringList{"photo.lens", "equidistant", ""},
        QStringList{"photo.mask.how", "centre", ""}, QStringList{"photo.threshold.method", "otsu", ""},
        QStringList{"program", QString::fromStdString(ProgramVersion()), ""},
        QStringList{
            "photo.settings",
            QString::fromStdString(photo::DescribePhotoSettings(Form1->LastCalculation()->Photo->Settings)),
            ""}})
    QVERIFY2(rows.contains(row), qPrintable(row.join(QLatin1Char(','))));
}

DURORIDU_WINDOW_TEST_MAIN(TestFitReport)

#include "tst_fitreport.moc"
