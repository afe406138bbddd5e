// Window tests of the Photograph window: it shows what the photo library
// computes for the photo, a new threshold follows at once, its cells give
// the main window the same calculation as the measurement file it saves,
// a bad image is told plainly, and the window answers while a large photo
// decodes.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "app/PhotoWindow.h"
#include "app/Zelm2.h"
#include "photo/PhotoAnalysis.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace windowtest;

namespace {

const QString kPhoto = QStringLiteral(DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg");

// Opens a photo and waits until the window shows its outcome.
bool OpenAndWait(TPhotoWindow* window, const QString& path) {
  QSignalSpy shown(window, &TPhotoWindow::Shown);
  window->OpenPhoto(path);
  return shown.wait(60000);
}

// The gap fraction table's cells, row by row, without the ring column.
QStringList TableTexts(const QTableWidget* table) {
  QStringList texts;
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c + 1 < table->columnCount(); ++c) texts << table->item(r, c)->text();
  return texts;
}

int SkyPixelsShown(const TPhotoWindow* window) {
  const auto& classes = window->Classes();
  return static_cast<int>(std::count(classes.begin(), classes.end(), std::uint8_t{2}));
}

}  // namespace

class TestPhotoWindow : public QObject {
  Q_OBJECT

 private:
  TPhotoWindow* window_ = nullptr;

 private slots:
  void init() {
    QVERIFY(CreateProgramWindows());
    Form1->Photograph1->trigger();
    window_ = Form1->PhotoWindow();
    QVERIFY(window_ && window_->isVisible());
  }
  void cleanup() { DestroyProgramWindows(); }

  void tableShowsTheLibrarysCells() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    QVERIFY2(window_->Result(), qPrintable(window_->Status()));
    const photo::PhotoResult expected = photo::AnalysePhoto(QFile::encodeName(kPhoto).toStdString(), {});
    const photo::PhotoResult& shown = *window_->Result();
    QCOMPARE(shown.GapFractions, expected.GapFractions);
    QCOMPARE(shown.Thresholds, expected.Thresholds);
    QStringList texts;
    for (double g : expected.GapFractions)
      texts << QString::fromStdString(FormatNumber(g, {NumberFormat::Style::Fixed, 3, DecimalSeparator()}));
    QCOMPARE(TableTexts(window_->Table), texts);
    QCOMPARE(window_->Table->rowCount(), 5);
    QCOMPARE(window_->ThresholdSlider->value(), expected.Thresholds.front());
  }

  // The slider re-derives the cells from the kept histograms: the same as a
  // new analysis with that manual threshold, the view and the table follow.
  void sliderMovesViewAndTable() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    QVERIFY(window_->Result());
    const int otsu = window_->Result()->Thresholds.front();
    const int skyBefore = SkyPixelsShown(window_);
    const QStringList before = TableTexts(window_->Table);
    window_->ThresholdSlider->setValue(otsu + 40);
    QVERIFY(!window_->Busy());  // no new pass over the photo
    QVERIFY(window_->Result());
    QCOMPARE(window_->ThresholdBox->currentText(), QStringLiteral("manual"));
    QVERIFY(SkyPixelsShown(window_) < skyBefore);
    QVERIFY(TableTexts(window_->Table) != before);

    photo::PhotoSettings manual;
    photo::SetPhotoOption(manual, "threshold", std::to_string(otsu + 40));
    const photo::PhotoResult expected = photo::AnalysePhoto(QFile::encodeName(kPhoto).toStdString(), manual);
    QCOMPARE(window_->Result()->GapFractions, expected.GapFractions);
    QCOMPARE(photo::MeasurementFileText(*window_->Result()), photo::MeasurementFileText(expected));
  }

  // "Use for calculation" then "CACULATE NOW!" gives the triple that the
  // saved measurement file gives when read.
  void useAndSavedFileGiveTheSameTriple() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    QVERIFY(window_->Result());
    QStringList seen;
    {
      ModalDriver driver({Key(Qt::Key_Return)});  // the information box with the photo's name
      window_->UseButton->click();
      seen = driver.Seen;
    }
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().contains(QStringLiteral("synthetic-fisheye.jpg")), qPrintable(seen.first()));
    Form1->Button3Click();
    const QStringList fromPhoto{Form1->Edit4->text(), Form1->Edit5->text(), Form1->Edit6->text()};
    QVERIFY(!fromPhoto.first().isEmpty());
    QVERIFY(Form1->LastCalculation());
    QCOMPARE(Form1->LastCalculation()->Read.FileName, window_->PhotoPath());

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("cells.txt"));
    window_->SaveChooser = [&] { return saved; };
    window_->SaveButton->click();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), photo::MeasurementFileText(*window_->Result()));

    Form1->Button4Click();
    Form1->OpenDialog1->Chooser = [&](const QString&) -> std::optional<QStringList> {
      return QStringList{saved};
    };
    {
      ModalDriver driver({Key(Qt::Key_Return)});
      Form1->Button1Click();
      QCOMPARE(driver.Seen.size(), 1);  // no question about the header line
    }
    Form1->Button3Click();
    QCOMPARE((QStringList{Form1->Edit4->text(), Form1->Edit5->text(), Form1->Edit6->text()}), fromPhoto);
  }

  // A file that is no image: an error box naming it; the photo on view stays.
  void badImageIsToldPlainly() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("angle T\n7 0.2\n");
    file.close();
    ModalDriver driver({Key(Qt::Key_Return)});
    QVERIFY(OpenAndWait(window_, bad));
    QCOMPARE(driver.Seen.size(), 1);
    QVERIFY2(driver.Seen.first().startsWith(QStringLiteral("Error|")), qPrintable(driver.Seen.first()));
    QVERIFY2(driver.Seen.first().contains(QStringLiteral("notes.jpg")), qPrintable(driver.Seen.first()));
    QVERIFY(window_->Result());
    QVERIFY(window_->PhotoPath().endsWith(QStringLiteral("synthetic-fisheye.jpg")));
  }

  // Settings that the library refuses are told on the status line; nothing
  // can be used or saved meanwhile.
  void refusedSettingsAreTold() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    window_->SegmentsBox->setValue(30);  // 150 cells: more than the table holds
    QVERIFY(!window_->Result());
    QVERIFY2(window_->Status().contains(QStringLiteral("100")), qPrintable(window_->Status()));
    QVERIFY(!window_->UseButton->isEnabled());
    window_->SegmentsBox->setValue(8);
    QVERIFY(shown.wait(60000));
    QVERIFY(window_->Result());
    QVERIFY(window_->Status().isEmpty());

    // A typed circle starts from the one on view; one outside the image is
    // the library's clear error.
    window_->MaskBox->setCurrentIndex(3);
    QVERIFY(shown.wait(60000));
    QCOMPARE(window_->Result()->MaskHow, std::string("given"));
    QCOMPARE(window_->Result()->Mask.X, 400.0);
    window_->MaskXEdit->selectAll();
    QTest::keyClicks(window_->MaskXEdit, QStringLiteral("5000"));
    QTest::keyClick(window_->MaskXEdit, Qt::Key_Return);
    QVERIFY(shown.wait(60000));
    QVERIFY(!window_->Result());
    QVERIFY2(window_->Status().contains(QStringLiteral("outside")), qPrintable(window_->Status()));
  }

  // A refused setting discards the analysis started before it: no stale
  // table comes back, nothing can be used or saved, and a spin box analyses
  // when its editing ends, not at each keystroke.
  void refusedSettingDiscardsEarlierJobs() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    window_->SegmentsBox->setValue(10);  // a job for 5 rings and 10 segments
    QVERIFY(window_->Busy());
    QVERIFY(!window_->UseButton->isEnabled());
    QVERIFY(!window_->SaveButton->isEnabled());
    window_->RingsBox->setFocus();
    window_->RingsBox->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(window_->RingsBox, QStringLiteral("20"));
    QCOMPARE(window_->RingsBox->value(), 5);             // not yet: the editing goes on
    QTest::keyClick(window_->RingsBox, Qt::Key_Return);  // 200 cells: refused
    const QString refusal = window_->Status();
    QVERIFY2(refusal.contains(QStringLiteral("100")), qPrintable(refusal));
    QVERIFY(!window_->Busy());
    // The jobs run one after another: once this one is shown, the one for
    // 10 segments has ended, and it did not come back.
    QVERIFY(OpenAndWait(window_, kPhoto));
    QVERIFY(!window_->Result());
    QCOMPARE(window_->Status(), refusal);
    QCOMPARE(window_->Table->rowCount(), 0);
    QVERIFY(!window_->UseButton->isEnabled());
    QVERIFY(!window_->SaveButton->isEnabled());

    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    window_->RingsBox->setValue(4);
    QVERIFY(shown.wait(60000));
    QVERIFY(window_->Result());
    QCOMPARE(window_->Table->rowCount(), 4);
    QCOMPARE(window_->Table->columnCount(), 11);
    QVERIFY(window_->UseButton->isEnabled());
  }

  // While a large photo decodes on the worker, the window's events go on.
  void staysResponsiveWhileDecoding() {
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.png"));
    QImage image(4000, 3000, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
      uchar* line = image.scanLine(y);
      for (int x = 0; x < image.width() * 3; ++x) line[x] = static_cast<uchar>((x / 3 * 7 + y * 13) & 0xff);
    }
    QVERIFY(image.save(large, "PNG", 90));
    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    int ticks = 0, ticksWhileBusy = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      if (window_->Busy()) ++ticksWhileBusy;
    });
    timer.start(1);
    window_->OpenPhoto(large);
    QVERIFY(window_->Busy());
    QVERIFY(window_->BusyBar->isVisible());
    QVERIFY(shown.wait(120000));
    QVERIFY(!window_->Busy());
    QVERIFY(!window_->BusyBar->isVisible());
    QVERIFY2(ticksWhileBusy > 1, qPrintable(QString::number(ticksWhileBusy)));
    QCOMPARE(window_->PhotoPath(), large);
  }

  void f1OpensThePhotographTopic() {
    QVERIFY(Activate(window_));
    window_->Table->setFocus();
    HelpRequest(0, -1);
    QTest::keyClick(window_->windowHandle(), Qt::Key_F1);
    QCOMPARE(LastHelpRequest().Command, HELP_CONTEXT);
    QCOMPARE(LastHelpRequest().Data, kPhotographHelpContext);
  }
};

DURORIDU_WINDOW_TEST_MAIN(TestPhotoWindow)

#include "tst_photowindow.moc"
