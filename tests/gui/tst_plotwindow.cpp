// Window tests of a plot of several photos in the Photograph window: "Use
// for calculation" gives the main window what `duroridu-cli plot` gives for
// the same photos and settings, the saved ring records read back to the
// same figures, and a photo that fails is listed and left out while the
// plot goes on.
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "PhotoWindowTestSupport.h"
#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "app/Application.h"
#include "app/FitReport.h"
#include "app/PhotoWindow.h"
#include "app/PlotPhotoList.h"
#include "app/ProgramSettings.h"
#include "app/Zelm2.h"
#include "pipeline/PlotReport.h"
#include "pipeline/PlotSource.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace windowtest;

namespace {

// Three photos of one "plot" in `dir`: the example, mirrored, and darker,
// so that each gives other cells.
QStringList ThreePhotos(const QTemporaryDir& dir) {
  const QImage original(kPhoto);
  QImage darker = original.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < darker.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(darker.scanLine(y));
    for (int x = 0; x < darker.width(); ++x)
      line[x] = qRgb(qRed(line[x]) * 9 / 10, qGreen(line[x]) * 9 / 10, qBlue(line[x]) * 9 / 10);
  }
  const QStringList paths{dir.filePath(QStringLiteral("a.png")), dir.filePath(QStringLiteral("b.png")),
                          dir.filePath(QStringLiteral("c.png"))};
  if (!original.save(paths[0]) || !original.mirrored(true, false).save(paths[1]) || !darker.save(paths[2]))
    return {};
  return paths;
}

// The figures of `duroridu-cli plot --format=json` for the photos.
nlohmann::json CliPlot(const QStringList& photos, const QStringList& options) {
  QProcess cli;
  cli.start(QStringLiteral(DURORIDU_CLI),
            QStringList{QStringLiteral("plot"), QStringLiteral("--plot=p"), QStringLiteral("--format=json"),
                        QStringLiteral("--quiet")} +
                options + photos);
  if (!cli.waitForFinished(120000)) return {};
  const nlohmann::json all = nlohmann::json::parse(cli.readAllStandardOutput().toStdString(), nullptr, false);
  return all.is_array() && all.size() == 1 ? all[0] : nlohmann::json();
}

QStringList ShownTriple() {
  return {Form1->Edit4->text(), Form1->Edit5->text(), Form1->Edit6->text()};
}

QString Shown(double value) {
  return QString::fromStdString(FormatFixed(value, DecimalSeparator()));
}

}  // namespace

class TestPlotWindow : public QObject {
  Q_OBJECT

 private:
  TPhotoWindow* window_ = nullptr;

  // Opens `photos[0]`, adds the others and waits for the plot.
  bool OpenPlot(const QStringList& photos) {
    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    window_->OpenPhoto(photos.first());
    if (!shown.wait(60000)) return false;
    window_->Plot->AddChooser = [photos] { return photos.mid(1); };
    window_->Plot->AddButton->click();
    return QTest::qWaitFor([this] { return !window_->Plot->Busy(); }, 120000);
  }

 private slots:
  void init() {
    ProgramSettings().clear();
    QVERIFY((window_ = OpenPhotoWindow()));
  }
  void cleanup() { DestroyProgramWindows(); }

  // "Use for calculation" with three photos: "CACULATE NOW!" shows the X,
  // LAI and MLA of the command line's plot, bit for bit, with the window's
  // settings changed after the photos were listed; the measurement file
  // saved reads back, without a question, to the same figures.
  void useGivesTheCommandLinesPlot() {
    QTemporaryDir dir;
    const QStringList photos = ThreePhotos(dir);
    QCOMPARE(photos.size(), 3);
    QVERIFY(OpenPlot(photos));
    window_->SegmentsBox->setValue(4);  // every photo of the list analysed again
    QVERIFY(window_->Plot->Busy());
    QVERIFY(!window_->UseButton->isEnabled());
    QVERIFY(QTest::qWaitFor([this] { return window_->UseButton->isEnabled(); }, 120000));
    const PipelineOutcome* plot = window_->Plot->Outcome();
    QVERIFY(plot && plot->Plot);
    QCOMPARE(plot->Plot->PhotosUsed, 3);
    QCOMPARE(plot->Plot->Members.front().Photo->Segments, 4);
    QCOMPARE(window_->Plot->Photos->rowCount(), 3);
    QVERIFY(window_->Plot->Rings->rowCount() > 0);

    const nlohmann::json cli = CliPlot(photos, {QStringLiteral("--segments=4")});
    QVERIFY(cli.is_object());
    QCOMPARE(cli.at("photos_used").get<int>(), 3);
    {
      ModalDriver driver({Key(Qt::Key_Return)});  // the information box naming the photos
      window_->UseButton->click();
      QCOMPARE(driver.Seen.size(), 1);
      QVERIFY2(driver.Seen.first().contains(QStringLiteral("c.png")), qPrintable(driver.Seen.first()));
    }
    QCOMPARE(Form1->Edit7->text().trimmed(), QStringLiteral("3"));
    Form1->Button3Click();
    QVERIFY(Form1->LastCalculation());
    PipelineOptions invert;
    const PipelineOutcome again = RunPipeline(Form1->LastCalculation()->Source(), invert);
    QVERIFY2(again.Ok(), again.Message.c_str());
    QCOMPARE(again.Triple->X, cli.at("x").get<double>());
    QCOMPARE(again.Triple->LAI, cli.at("lai").get<double>());
    QCOMPARE(again.Triple->MLA, cli.at("mla").get<double>());
    const QStringList fromPlot = ShownTriple();
    QCOMPARE(fromPlot, (QStringList{Shown(cli.at("x").get<double>()), Shown(cli.at("lai").get<double>()),
                                    Shown(cli.at("mla").get<double>())}));

    // The fit report's CSV alone redoes the run: its photos and settings
    // given to the command line give its X.
    Form1->FitReport1Click();
    TFitReport* report = Form1->FitReport();
    QVERIFY(report && report->Report() && report->Report()->Triple);
    const QString csvPath = dir.filePath(QStringLiteral("fit.csv"));
    QVERIFY(report->SaveCsv(csvPath));
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csvFile.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.first(), QStringLiteral("figure,value,note"));
    const auto value = [&lines](const QString& figure) {
      for (const QString& line : lines)
        if (line.startsWith(figure + QLatin1Char(','))) return line.section(QLatin1Char(','), 1, 1);
      return QStringLiteral("(none)");
    };
    QCOMPARE(value(QStringLiteral("program")), QString::fromStdString(ProgramVersion()));
    QCOMPARE(value(QStringLiteral("photos_used")), QStringLiteral("3"));
    QStringList redo{QStringLiteral("--format=json"), QStringLiteral("--plot=again")};
    for (const QString& setting : value(QStringLiteral("photos.0.photo.settings")).split(QLatin1Char(' ')))
      redo << QStringLiteral("--") + setting;
    for (int m = 0; m < 3; ++m) {
      const QString prefix = QStringLiteral("photos.%1.").arg(m);
      QCOMPARE(value(prefix + QStringLiteral("file")), photos[m]);
      QStringList thresholds;
      for (int t : plot->Plot->Members[static_cast<std::size_t>(m)].Photo->Thresholds)
        thresholds << QString::number(t);
      QCOMPARE(value(prefix + QStringLiteral("photo.threshold.value")), thresholds.join(QLatin1Char(' ')));
      QCOMPARE(value(prefix + QStringLiteral("photo.settings")),
               value(QStringLiteral("photos.0.photo.settings")));
      redo << value(prefix + QStringLiteral("file"));
    }
    QVERIFY(redo.contains(QStringLiteral("--segments=4")));
    QProcess cliAgain;
    cliAgain.start(QStringLiteral(DURORIDU_CLI), QStringList{QStringLiteral("plot")} + redo);
    QVERIFY(cliAgain.waitForFinished(120000));
    const nlohmann::json again2 =
        nlohmann::json::parse(cliAgain.readAllStandardOutput().toStdString(), nullptr, false);
    QVERIFY2(again2.is_array() && again2.size() == 1, cliAgain.readAllStandardError().constData());
    QCOMPARE(again2[0].at("x").get<double>(), report->Report()->Triple->X);

    const QString saved = dir.filePath(QStringLiteral("plot.txt"));
    window_->SaveChooser = [&] { return saved; };
    window_->SaveButton->click();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(),
             PlotMeasurementFileText(window_->Plot->PlotName().toStdString(), *window_->Plot->Outcome()));
    QCOMPARE(ReadAndCalculate(saved), 1);  // no question about the header line
    QCOMPARE(ShownTriple(), fromPlot);
  }

  // A photo that cannot be read is listed with its message and left out;
  // the plot goes on with the others. Delete removes it from the list, and
  // the plot is pooled again; one photo left is the window's photo alone.
  void failingPhotoIsLeftOut() {
    QTemporaryDir dir;
    const QStringList photos = ThreePhotos(dir);
    QCOMPARE(photos.size(), 3);
    const QString bad = dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("angle T\n7 0.2\n");
    file.close();
    QVERIFY(OpenPlot({photos[0], bad, photos[1]}));
    const PipelineOutcome* plot = window_->Plot->Outcome();
    QVERIFY(plot && plot->Ok());
    QCOMPARE(plot->Plot->PhotosUsed, 2);
    QVERIFY(window_->UseButton->isEnabled());
    const QString note = window_->Plot->Photos->item(1, 5)->text();
    QVERIFY2(note.startsWith(QStringLiteral("left out")), qPrintable(note));

    // Choosing the broken photo to look at tells why it cannot be shown.
    ModalDriver driver({Key(Qt::Key_Return)});
    window_->Plot->Photos->setFocus();
    window_->Plot->Photos->selectRow(1);
    QTest::keyClick(window_->Plot->Photos, Qt::Key_Delete);
    QCOMPARE(window_->Plot->Paths(), (QStringList{photos[0], photos[1]}));
    QVERIFY(QTest::qWaitFor([this] { return window_->UseButton->isEnabled(); }, 120000));
    QCOMPARE(window_->Plot->Outcome()->Plot->PhotosUsed, 2);
    QCOMPARE(window_->Plot->Outcome()->Plot->Members.size(), std::size_t{2});

    QTRY_COMPARE_WITH_TIMEOUT(driver.Seen.size(), 1, 60000);
    QVERIFY2(driver.Seen.first().contains(QStringLiteral("notes.jpg")), qPrintable(driver.Seen.first()));

    // Down to one photo: no plot, the photo on view is used alone. The
    // photo chosen and removed before it was shown does not take the list's
    // place.
    window_->Plot->Photos->selectRow(1);
    QTest::keyClick(window_->Plot->Photos, Qt::Key_Delete);
    QVERIFY(QTest::qWaitFor([this] { return !window_->Busy(); }, 60000));
    QTest::qWait(100);
    QCOMPARE(window_->Plot->Paths(), QStringList{photos[0]});
    QVERIFY(window_->PhotoPath().endsWith(QStringLiteral("a.png")));
    QCOMPARE(window_->Plot->Count(), 1);
    QVERIFY(!window_->Plot->IsPlot());
    QVERIFY(!window_->Plot->Outcome());
    QVERIFY(!window_->Plot->isVisibleTo(window_));
    QVERIFY(window_->Plot->AddButton->isVisibleTo(window_));
  }
};

DURORIDU_WINDOW_TEST_MAIN(TestPlotWindow)
#include "tst_plotwindow.moc"
