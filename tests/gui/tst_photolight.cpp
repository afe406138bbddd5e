// Window tests of the Photograph window's light panel and of its stretch and
// exclude settings: the panel's figures are those of `duroridu-cli light`
// for the same photo and settings, a season is computed on the worker with
// the latest request winning, refused fields are told in the panel's words,
// the sun's tracks lie over the photo and go into the exported image, the
// figures are copied whole, and everything is remembered and restored.
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "PhotoWindowTestSupport.h"
#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "app/PhotoLightPanel.h"
#include "app/PhotoView.h"
#include "app/PhotoWindow.h"
#include "app/ProgramSettings.h"
#include "app/ReportExport.h"
#include "app/Zelm2.h"
#include "photo/PhotoAnalysis.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace windowtest;

namespace {

// Types `text` into `field` and ends the editing as the user does.
void Type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  if (text.isEmpty())
    QTest::keyClick(field, Qt::Key_Delete);
  else
    QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

// Fills the panel's fields and waits for its outcome.
bool FillAndWait(TPhotoLightPanel* panel, const std::vector<std::pair<QLineEdit*, QString>>& fields) {
  QSignalSpy shown(panel, &TPhotoLightPanel::Shown);
  for (const auto& [field, text] : fields) Type(field, text);
  return QTest::qWaitFor([&] { return !panel->Busy() && shown.count() > 0; }, 120000);
}

// The object of `duroridu-cli light --format=json` for the photo.
nlohmann::json CliLight(const QStringList& options) {
  QProcess cli;
  cli.start(QStringLiteral(DURORIDU_CLI),
            QStringList{QStringLiteral("light"), QStringLiteral("--format=json")} << options << kPhoto);
  if (!cli.waitForFinished(120000) || cli.exitCode() != 0) return nullptr;
  return nlohmann::json::parse(cli.readAllStandardOutput().toStdString()).at(0).at("light");
}

// The same number to the last bit (QCOMPARE of doubles is fuzzy).
bool Same(double shown, const nlohmann::json& expected) {
  const double value = expected.get<double>();
  if (shown == value) return true;
  qWarning("%s != %s", FormatRoundTrip(shown).c_str(), FormatRoundTrip(value).c_str());
  return false;
}

int OrangePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == qRgb(255, 128, 0);
  return count;
}

}  // namespace

class TestPhotoLight : public QObject {
  Q_OBJECT

 private:
  TPhotoWindow* window_ = nullptr;
  TPhotoLightPanel* panel_ = nullptr;

  void OpenWindow() {
    QVERIFY((window_ = OpenPhotoWindow()));
    panel_ = window_->Light;
    QVERIFY(panel_);
  }

  // The panel open over the photo with a site and a period in June.
  void OpenJune() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    panel_->setChecked(true);
    QVERIFY(FillAndWait(panel_, {{panel_->LatitudeEdit, QStringLiteral("47.5")},
                                 {panel_->LongitudeEdit, QStringLiteral("8.7")},
                                 {panel_->FromDateEdit, QStringLiteral("2024-06-01")},
                                 {panel_->ToDateEdit, QStringLiteral("2024-06-30")}}));
    QVERIFY2(panel_->Result(), qPrintable(panel_->Status()));
  }

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() {
    ProgramSettings().clear();
    OpenWindow();
  }
  void cleanup() { DestroyProgramWindows(); }

  // The figures shown are those of the command line for the same photo,
  // photo settings and light settings, to the last bit; the table shows
  // them rounded.
  void figuresEqualTheCommandLine() {
    panel_->setChecked(true);
    window_->GammaEdit->setText(QStringLiteral("1.8"));
    window_->StretchBox->setCurrentText(QStringLiteral("percentile:2,98"));
    // Wide enough to empty whole cells of the sky grid, which then take
    // their band's mean, as on the command line, and the panel says so.
    window_->ExcludeEdit->setText(QStringLiteral("150:170"));
    window_->NorthEdit->setText(QStringLiteral("20"));  // the grid's own north is the panel's
    Type(panel_->NorthEdit, QStringLiteral("30"));
    Type(panel_->ElevationEdit, QStringLiteral("420"));
    Type(panel_->OffsetEdit, QStringLiteral("+02:00"));
    panel_->SkyBox->setCurrentText(QStringLiteral("soc"));
    OpenJune();
    const nlohmann::json cli = CliLight(
        {QStringLiteral("--gamma=1.8"), QStringLiteral("--stretch=percentile:2,98"),
         QStringLiteral("--exclude=150:170"), QStringLiteral("--north=30"), QStringLiteral("--elevation=420"),
         QStringLiteral("--utc-offset=+02:00"), QStringLiteral("--sky=soc"),
         QStringLiteral("--latitude=47.5"), QStringLiteral("--longitude=8.7"),
         QStringLiteral("--from-date=2024-06-01"), QStringLiteral("--to-date=2024-06-30")});
    QVERIFY(!cli.is_null());
    QVERIFY2(panel_->Status().contains(QStringLiteral(" cells of the sky grid hold no pixel (excluded")),
             qPrintable(panel_->Status()));
    const light::LightResult& r = *panel_->Result();
    QVERIFY(Same(r.openness, cli["openness"]));
    QVERIFY(Same(r.isfSoc, cli["isf_soc"]));
    QVERIFY(Same(r.dsf, cli["dsf"]));
    QVERIFY(Same(r.gsf, cli["gsf"]));
    QVERIFY(Same(r.gli, cli["gli"]));
    const auto& above = cli["above"];
    const auto& below = cli["below"];
    const char* components[] = {"direct", "diffuse", "total"};
    const auto part = [](const light::Radiation& radiation, int c) {
      return c == 0 ? radiation.direct : c == 1 ? radiation.diffuse : radiation.total;
    };
    for (int c = 0; c < 3; ++c) {
      QVERIFY(Same(part(r.above, c), above[components[c]]));
      QVERIFY(Same(part(r.below, c), below[components[c]]));
    }
    // The table: five figures, the radiation's header, then above and below
    // in MJ and in mol of PAR, each rounded from the command line's number.
    QTableWidget* table = panel_->Table;
    QCOMPARE(table->rowCount(), 10);
    const auto fixed = [](const nlohmann::json& value, int digits) {
      return QString::fromStdString(
          FormatNumber(value.get<double>(), {NumberFormat::Style::Fixed, digits, DecimalSeparator()}));
    };
    const char* keys[] = {"openness", "isf_soc", "dsf", "gsf"};
    for (int row = 0; row < 4; ++row) QCOMPARE(table->item(row, 0)->text(), fixed(cli[keys[row]], 4));
    QCOMPARE(table->item(4, 0)->text(), fixed(cli["gli"], 2));
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("ISF (standard overcast sky)"));
    QCOMPARE(table->item(5, 2)->text(), QStringLiteral("Total"));
    for (int c = 0; c < 3; ++c) {
      QCOMPARE(table->item(6, c)->text(), fixed(above[components[c]], 2));
      QCOMPARE(table->item(7, c)->text(), fixed(below[components[c]], 2));
      QCOMPARE(table->item(8, c)->text(), fixed(above["par_mol"][components[c]], 1));
      QCOMPARE(table->item(9, c)->text(), fixed(below["par_mol"][components[c]], 1));
    }
  }

  // A season of 2-minute steps runs on the worker: the window answers
  // meanwhile, and a newer request (another latitude) is the one shown.
  void seasonRunsOnTheWorker() {
    OpenJune();
    int ticksWhileBusy = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ticksWhileBusy += panel_->Busy(); });
    timer.start(1);
    QSignalSpy shown(panel_, &TPhotoLightPanel::Shown);
    Type(panel_->FromDateEdit, QStringLiteral("2024-04-01"));
    Type(panel_->ToDateEdit, QStringLiteral("2024-09-30"));
    QVERIFY(panel_->Busy());
    QVERIFY(!panel_->Result());  // nothing stale on view meanwhile
    Type(panel_->LatitudeEdit, QStringLiteral("10"));
    QVERIFY(QTest::qWaitFor([&] { return !panel_->Busy(); }, 120000));
    QVERIFY2(panel_->Result(), qPrintable(panel_->Status()));
    QCOMPARE(panel_->Settings().site.latitude, 10.0);
    QCOMPARE(panel_->Result()->days, 183);
    QVERIFY2(ticksWhileBusy > 1, qPrintable(QString::number(ticksWhileBusy)));
  }

  // Refusals name the panel's fields, never an option; nothing is shown
  // meanwhile, and the next accepted fields compute again.
  void refusalsInThePanelsWords() {
    OpenJune();
    struct Case {
      QLineEdit* field;
      QString text;
      QString expected;
    };
    const QList<Case> cases = {
        {panel_->LatitudeEdit, QStringLiteral("100"),
         QStringLiteral("Latitude: '100' is not a latitude from -90")},
        {panel_->LatitudeEdit, QString(), QStringLiteral("Latitude: the site's latitude is needed")},
        {panel_->LongitudeEdit, QStringLiteral("east"), QStringLiteral("Longitude: 'east' is not a number")},
        {panel_->ToDateEdit, QStringLiteral("2024-05-01"),
         QStringLiteral("To date 2024-05-01 is before from date 2024-06-01")},
        {panel_->FromDateEdit, QStringLiteral("2024-13-01"), QStringLiteral("From date: ")},
        {panel_->OffsetEdit, QStringLiteral("+25:00"), QStringLiteral("UTC offset: ")},
        {panel_->NorthEdit, QStringLiteral("400"), QStringLiteral("North: '400' is not an azimuth")},
    };
    for (const Case& c : cases) {
      const QString before = c.field->text();
      Type(c.field, c.text);
      QVERIFY2(panel_->Status().contains(c.expected), qPrintable(panel_->Status()));
      QVERIFY2(!panel_->Status().contains(QStringLiteral("--")), qPrintable(panel_->Status()));
      QVERIFY(!panel_->Result());
      QVERIFY(!panel_->CopyButton->isEnabled());
      QVERIFY(FillAndWait(panel_, {{c.field, before}}));
      QVERIFY2(panel_->Result(), qPrintable(panel_->Status()));
    }
  }

  // The tracks of the first, middle and last day lie inside the circle, are
  // drawn over the view and go into the exported image while the panel is
  // open; closed, neither.
  void tracksOverThePhotoAndInTheExport() {
    OpenJune();
    QCOMPARE(panel_->Tracks().size(), std::size_t{3});
    const photo::Circle& mask = window_->Result()->Mask;
    for (const photo::ImagePath& track : panel_->Tracks())
      for (const auto& [x, y] : track) QVERIFY(std::hypot(x - mask.X, y - mask.Y) <= mask.Radius + 1e-6);
    auto* view = window_->findChild<TPhotoView*>();
    QVERIFY(view);
    const QImage shot = view->grab().toImage();
    int orange = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        orange += c.red() > 230 && c.green() > 100 && c.green() < 160 && c.blue() < 40;
      }
    QVERIFY2(orange > 50, qPrintable(QString::number(orange)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("classified.png"));
    window_->ExportChooser = [&] { return path; };
    window_->ExportButton->click();
    QVERIFY(OrangePixels(QImage(path)) > 100);
    panel_->setChecked(false);
    window_->ExportButton->click();
    QCOMPARE(OrangePixels(QImage(path)), 0);
  }

  // Ctrl+C in the figures and "Copy light" copy every figure in full.
  void figuresAreCopiedWhole() {
    OpenJune();
    const QString text = panel_->ResultText();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0],
             QStringLiteral("Canopy openness\t") +
                 QString::fromStdString(FormatGeneral(panel_->Result()->openness, DecimalSeparator())));
    QCOMPARE(lines[5], QStringLiteral("\tDirect\tDiffuse\tTotal"));
    QCOMPARE(lines[9].split(QLatin1Char('\t')).size(), 4);
    QVERIFY(Activate(window_));
    QGuiApplication::clipboard()->clear();
    panel_->Table->setFocus();
    panel_->Table->setCurrentCell(2, 0);
    QTest::keyClick(panel_->Table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QGuiApplication::clipboard()->clear();
    panel_->CopyButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
  }

  // Stretch and exclude go into the analysis, its measurement file and the
  // report's settings; a refused one is told in the window's words.
  void stretchAndExcludeReachTheAnalysis() {
    QVERIFY(OpenAndWait(window_, kPhoto));
    QSignalSpy shown(window_, &TPhotoWindow::Shown);
    window_->StretchBox->setCurrentText(QStringLiteral("percentile:2,98"));
    window_->ExcludeEdit->setText(QStringLiteral("zenith:60:75"));
    window_->ExcludeEdit->setModified(true);
    emit window_->ExcludeEdit->editingFinished();
    QVERIFY(shown.wait(60000));
    QVERIFY2(window_->Result(), qPrintable(window_->Status()));
    photo::PhotoSettings expected;
    photo::SetPhotoOption(expected, "stretch", "percentile:2,98");
    photo::SetPhotoOption(expected, "exclude", "zenith:60:75");
    const photo::PhotoResult fresh = photo::AnalysePhoto(QFile::encodeName(kPhoto).toStdString(), expected);
    const std::string file = photo::MeasurementFileText(*window_->Result());
    QCOMPARE(QString::fromStdString(file), QString::fromStdString(photo::MeasurementFileText(fresh)));
    QVERIFY(file.find(" stretch=percentile:2,98 exclude=zenith:60:75") != std::string::npos);
    QStringList rows;
    for (const auto& [name, value] : PhotoSettingRows(*window_->Result()))
      rows << name + QLatin1Char('=') + value;
    QVERIFY2(rows.contains(QStringLiteral("photo.stretch=percentile:2,98")), qPrintable(rows.join(' ')));
    QVERIFY2(rows.contains(QStringLiteral("photo.exclude=zenith:60:75")), qPrintable(rows.join(' ')));

    const std::vector<std::tuple<QLineEdit*, QString, QString>> refusals = {
        {window_->StretchBox->lineEdit(), QStringLiteral("percentile:9"),
         QStringLiteral("Stretch takes minmax, none or percentile")},
        {window_->ExcludeEdit, QStringLiteral("10:10"), QStringLiteral("Exclude takes none, AZ1:AZ2")}};
    for (const auto& [field, text, message] : refusals) {
      window_->RestoreDefaults();
      Type(field, text);
      QVERIFY2(window_->Status().contains(message), qPrintable(window_->Status()));
      QVERIFY2(window_->Status().contains(QStringLiteral("not \"") + text + QLatin1Char('"')),
               qPrintable(window_->Status()));
      QVERIFY(!window_->Result());
    }
  }

  // The panel's fields, its being open, the stretch and exclude come back
  // in the next run; "Restore defaults" empties the site and period and
  // sets the rest to the defaults.
  void settingsAreRemembered() {
    panel_->setChecked(true);
    Type(panel_->LatitudeEdit, QStringLiteral("-33.9"));
    Type(panel_->FromDateEdit, QStringLiteral("2025-01-01"));
    Type(panel_->NorthEdit, QStringLiteral("12"));
    panel_->SkyBox->setCurrentText(QStringLiteral("soc"));
    window_->StretchBox->setCurrentText(QStringLiteral("none"));
    emit window_->StretchBox->activated(window_->StretchBox->currentIndex());
    Type(window_->ExcludeEdit, QStringLiteral("350:10"));
    DestroyProgramWindows();
    OpenWindow();
    QVERIFY(panel_->isChecked());
    QCOMPARE(panel_->LatitudeEdit->text(), QStringLiteral("-33.9"));
    QCOMPARE(panel_->FromDateEdit->text(), QStringLiteral("2025-01-01"));
    QCOMPARE(panel_->NorthEdit->text(), QStringLiteral("12"));
    QCOMPARE(panel_->SkyBox->currentText(), QStringLiteral("soc"));
    QCOMPARE(window_->StretchBox->currentText(), QStringLiteral("none"));
    QCOMPARE(window_->ExcludeEdit->text(), QStringLiteral("350:10"));
    window_->DefaultsButton->click();
    QVERIFY(panel_->LatitudeEdit->text().isEmpty());
    QVERIFY(panel_->FromDateEdit->text().isEmpty());
    QCOMPARE(panel_->NorthEdit->text(), QStringLiteral("0"));
    QCOMPARE(panel_->ElevationEdit->text(), QStringLiteral("0"));
    QCOMPARE(panel_->SkyBox->currentText(), QStringLiteral("uoc"));
    QCOMPARE(window_->StretchBox->currentText(), QStringLiteral("minmax"));
    QCOMPARE(window_->ExcludeEdit->text(), QStringLiteral("none"));
    QCOMPARE(ProgramSettings().value(QStringLiteral("Photograph/light/latitude")).toString(), QString());
  }
};

DURORIDU_WINDOW_TEST_MAIN(TestPhotoLight)

#include "tst_photolight.moc"
