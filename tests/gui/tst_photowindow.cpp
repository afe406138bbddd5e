// Window tests of the Photograph window: it shows what the photo library
// computes for the photo, a new threshold follows at once, its cells give
// the main window the same calculation as the measurement file it saves,
// a bad image is told plainly, a refused setting leaves nothing stale, the
// window answers while a large photo decodes, the table is copied whole, the
// classified image is exported, the circle is drawn with the mouse, and the
// settings are remembered.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "PhotoWindowTestSupport.h"
#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "app/PhotoHistogram.h"
#include "app/PhotoView.h"
#include "app/PhotoWindow.h"
#include "app/ProgramSettings.h"
#include "app/Zelm2.h"
#include "photo/ClassifiedImage.h"
#include "photo/PhotoAnalysis.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace windowtest;

namespace {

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
  // The settings the window remembers go to a test folder, empty at each test.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() {
    ProgramSettings().clear();
    QVERIFY((window_ = OpenPhotoWindow()));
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

    QCOMPARE(ReadAndCalculate(saved), 1);  // no question about the header line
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
    window_->SegmentsBox->setValue(73);  // more segments than a photo takes
    QVERIFY(!window_->Result());
    QVERIFY2(window_->Status().contains(QStringLiteral("72")), qPrintable(window_->Status()));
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
    QTest::keyClicks(window_->RingsBox, QStringLiteral("91"));
    QCOMPARE(window_->RingsBox->value(), 5);             // not yet: the editing goes on
    QTest::keyClick(window_->RingsBox, Qt::Key_Return);  // more rings than a photo takes: refused
    const QString refusal = window_->Status();
    QVERIFY2(refusal.contains(QStringLiteral("90")), qPrintable(refusal));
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

  // Refusals name the window's fields and the value whole, never an option.
  void messagesInTheWindowsWords() {
    struct Case {
      QLineEdit* field;
      QString text;
      QString expected;
    };
    const QList<Case> cases = {
        {window_->GammaEdit, QStringLiteral("0"), QStringLiteral("Gamma takes a number from 0.1 to 10")},
        {window_->NorthEdit, QStringLiteral("400"),
         QStringLiteral("North takes an azimuth from -360 to 360 degrees")},
        {window_->GammaEdit, QStringLiteral("abc"), QStringLiteral("Gamma: \"abc\" is not a number")},
        {window_->LensBox->lineEdit(), QStringLiteral("poly:junk"), QStringLiteral("\"poly:junk\"")},
        {window_->FromEdit, QStringLiteral("80"),
         QStringLiteral("Zenith from 80 must be below zenith to 75")},
    };
    for (const Case& c : cases) {
      window_->RestoreDefaults();
      c.field->setFocus();
      c.field->selectAll();
      QTest::keyClicks(c.field, c.text);
      QTest::keyClick(c.field, Qt::Key_Return);
      QVERIFY2(window_->Status().contains(c.expected), qPrintable(window_->Status()));
      QVERIFY2(!window_->Status().contains(QStringLiteral("--")), qPrintable(window_->Status()));
    }
  }

  // The analyser's rings set the zenith range: its fields are disabled and
  // the window says why.
  void analyserRingsDisableTheZenithRange() {
    window_->ToEdit->setText(QStringLiteral("junk"));  // not read with those rings
    window_->RingsBox->setValue(0);
    QVERIFY(!window_->FromEdit->isEnabled());
    QVERIFY(!window_->ToEdit->isEnabled());
    QVERIFY(window_->RangeNote->text().contains(QStringLiteral("analyser")));
    QVERIFY2(window_->Status().isEmpty(), qPrintable(window_->Status()));
    window_->RingsBox->setValue(3);
    QVERIFY(window_->FromEdit->isEnabled());
    QVERIFY(window_->Status().contains(QStringLiteral("junk")));
  }

  // The table is one Tab stop; Ctrl+C in it and "Copy table" copy it whole.
  void tableIsCopiedWhole() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    const QString expected = window_->TableText();
    const QStringList lines = expected.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.first().startsWith(QStringLiteral("Zenith angle\tSegment 1\t")));
    QCOMPARE(lines[1].split(QLatin1Char('\t')).size(), 10);
    QVERIFY(Activate(window_));
    QGuiApplication::clipboard()->clear();
    window_->Table->setFocus();
    window_->Table->setCurrentCell(2, 3);
    QTest::keyClick(window_->Table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QGuiApplication::clipboard()->clear();
    window_->CopyButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    window_->Table->setFocus();
    QTest::keyClick(window_->Table, Qt::Key_Tab);
    QVERIFY(!window_->Table->hasFocus());
  }

  // The exported PNG is the library's classified picture of the photo at
  // full size, with the settings on view.
  void exportsTheClassifiedImage() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    window_->SegmentsBox->setValue(6);
    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    QVERIFY(shown.wait(60000));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("classified.png"));
    window_->ExportChooser = [&] { return path; };
    window_->ExportButton->click();
    const std::string file = QFile::encodeName(kPhoto).toStdString();
    const photo::PhotoResult& result = *window_->Result();
    const photo::RgbImage expected =
        photo::ClassifiedImage(photo::DecodePhotoFile(file, result.Settings.Of), 1, result);
    const photo::ChannelPlane green =
        photo::DecodePhotoFile(QFile::encodeName(path).toStdString(), photo::Channel::Green);
    QCOMPARE(green.Width, expected.Width);
    QCOMPARE(green.Height, expected.Height);
    for (std::size_t i = 0; i < green.Codes.size(); ++i) QCOMPARE(green.Codes[i], expected.Pixels[i * 3 + 1]);

    ModalDriver driver({Key(Qt::Key_Return)});
    window_->ExportChooser = [&] { return dir.filePath(QStringLiteral("none/classified.png")); };
    window_->ExportButton->click();
    QCOMPARE(driver.Seen.size(), 1);
    QVERIFY2(driver.Seen.first().contains(QStringLiteral("was not saved")), qPrintable(driver.Seen.first()));
  }

  // Dragging the circle's edge makes it the typed circle, analysed at once;
  // the readout tells the zenith angle under the pointer.
  void circleDraggedWithTheMouse() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    TPhotoView* view = window_->findChild<TPhotoView*>();
    QVERIFY(view);
    const photo::Circle before = window_->Result()->Mask;
    const QPointF centre = view->WidgetPoint(QPointF(before.X, before.Y));
    QMouseEvent move(QEvent::MouseMove, centre, view->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QVERIFY2(window_->Readout->text().contains(QStringLiteral("zenith 0.")),
             qPrintable(window_->Readout->text()));

    const QPointF edge = view->WidgetPoint(QPointF(before.X, before.Y - before.Radius));
    const QPointF inward = view->WidgetPoint(QPointF(before.X, before.Y - before.Radius * 0.8));
    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(QEvent::MouseMove, inward, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inward, Qt::NoButton);
    QVERIFY(shown.wait(60000));
    QCOMPARE(window_->MaskBox->currentIndex(), 3);
    QVERIFY(window_->Result());
    QCOMPARE(window_->Result()->MaskHow, std::string("given"));
    QVERIFY2(std::abs(window_->Result()->Mask.Radius - before.Radius * 0.8) < 2,
             qPrintable(QString::number(window_->Result()->Mask.Radius)));
  }

  // The settings come back in the next run; "Restore defaults" sets the
  // library's defaults.
  void settingsAreRemembered() {
    window_->GammaEdit->setText(QStringLiteral("1.5"));
    window_->GammaEdit->setModified(true);
    emit window_->GammaEdit->editingFinished();
    window_->SegmentsBox->setValue(12);
    window_->ZonalBox->setChecked(true);
    window_->setGeometry(QRect(QPoint(30, 20), QSize(700, 500)));
    DestroyProgramWindows();
    QVERIFY(CreateProgramWindows());
    Form1->Photograph1->trigger();
    window_ = Form1->PhotoWindow();
    QCOMPARE(window_->GammaEdit->text(), QStringLiteral("1.5"));
    QCOMPARE(window_->SegmentsBox->value(), 12);
    QVERIFY(window_->ZonalBox->isChecked());
    QCOMPARE(window_->geometry(), QRect(QPoint(30, 20), QSize(700, 500)));
    window_->DefaultsButton->click();
    QCOMPARE(window_->GammaEdit->text(), QStringLiteral("2.2"));
    QCOMPARE(window_->SegmentsBox->value(), 8);
    QVERIFY(!window_->ZonalBox->isChecked());
    QCOMPARE(ProgramSettings().value(QStringLiteral("Photograph/segments")).toInt(), 8);
  }

  // With zonal each quarter's threshold is set on its own, by the slider
  // with the quarter chosen or by a click in the quarter's histogram: the
  // same as a new analysis with those four thresholds; another setting and
  // the next run keep them.
  void quarterThresholdsSetOnTheirOwn() {
    window_->ZonalBox->setChecked(true);
    QVERIFY(OpenAndWait(window_, kPhoto));
    QVERIFY2(window_->Result(), qPrintable(window_->Status()));
    std::vector<int> expected = window_->Result()->Thresholds;
    QCOMPARE(expected.size(), std::size_t{4});
    window_->QuarterBox->setCurrentIndex(3);  // the third quarter
    window_->ThresholdSlider->setValue(200);
    expected[2] = 200;
    QCOMPARE(window_->Result()->Thresholds, expected);
    // A click in the first quarter's panel, at the bin under the pointer.
    const QSize size = window_->Histogram->size();
    int zone = -1, bin = -1;
    QPoint at;
    for (int x = 0; x < size.width() && !(zone == 0 && bin >= 30); ++x) {
      at = QPoint(x, size.height() / 2);
      if (!window_->Histogram->BinAt(at, zone, bin)) zone = -1;
    }
    QCOMPARE(zone, 0);
    QTest::mouseClick(window_->Histogram, Qt::LeftButton, {}, at);
    expected[0] = bin;
    QCOMPARE(window_->QuarterBox->currentIndex(), 1);
    QCOMPARE(window_->ThresholdSlider->value(), bin);
    QCOMPARE(window_->Result()->Thresholds, expected);
    photo::PhotoSettings settings;
    photo::SetPhotoOption(settings, "zonal", "true");
    photo::SetPhotoOption(settings, "threshold",
                          std::to_string(expected[0]) + "," + std::to_string(expected[1]) + "," +
                              std::to_string(expected[2]) + "," + std::to_string(expected[3]));
    const photo::PhotoResult fresh = photo::AnalysePhoto(QFile::encodeName(kPhoto).toStdString(), settings);
    QCOMPARE(window_->Result()->GapFractions, fresh.GapFractions);

    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    window_->SegmentsBox->setValue(6);
    QVERIFY(shown.wait(60000));
    QVERIFY(window_->Result());
    QCOMPARE(window_->Result()->Thresholds, expected);
    DestroyProgramWindows();
    QVERIFY(CreateProgramWindows());
    Form1->Photograph1->trigger();
    window_ = Form1->PhotoWindow();
    QVERIFY(OpenAndWait(window_, kPhoto));
    QVERIFY(window_->Result());
    QCOMPARE(window_->Result()->Thresholds, expected);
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
