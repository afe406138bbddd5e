#include "app/PhotoLightPanel.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Application.h"
#include "app/FieldWords.h"
#include "app/LatestJob.h"
#include "app/PhotoView.h"
#include "app/ProgramSettings.h"
#include "light/PhotoLight.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

using namespace duroridu;

// One request to the worker: the sky grid of the photo (unless the one of
// an earlier request serves), the light of the period and the sun's tracks.
// The worker writes the outcome before it ends; the panel reads it only
// after.
struct TLightJob : TLatestJob::Job {
  void Run() override;

  std::shared_ptr<const photo::ChannelPlane> Plane;
  photo::PhotoSettings Grid;
  std::string Name;
  light::LightSettings Settings;
  std::shared_ptr<const light::PhotoSky> Sky;  // given, or analysed by the job
  std::optional<light::LightResult> Result;
  std::vector<photo::ImagePath> Tracks;
  std::string Error;
};

void TLightJob::Run() {
  const auto stop = [this] { return StopAsked(); };
  try {
    if (!Sky) {
      auto sky = std::make_shared<light::PhotoSky>(light::AnalyseSky(*Plane, Grid, Name, stop));
      if (StopAsked()) return;
      light::ValidateSkyMap(sky->map);
      Sky = std::move(sky);
    }
    light::LightResult result = light::ComputeLight(Sky->map, Settings, stop);
    if (StopAsked()) return;  // cut short
    Tracks = light::SunTrackPaths(Settings, light::SkyPositions(Grid, Sky->mask, Settings.north));
    Result = std::move(result);
  } catch (const photo::PhotoError& e) {
    Error = e.Path().empty() ? e.what() : e.Detail();
  } catch (const std::bad_alloc&) {
    Error = "not enough memory for the light of the photo";
  } catch (const std::exception& e) {
    Error = e.what();
  }
}

namespace {

// The sun's tracks drawn over the photo view, in the view's zoom: a child
// of the view as large as it, letting the mouse through.
class TSunTrackOverlay : public QWidget {
 public:
  TSunTrackOverlay(TPhotoView* view, const std::vector<photo::ImagePath>& tracks)
      : QWidget(view), view_(view), tracks_(tracks) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(view->rect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(255, 128, 0), 2);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (const photo::ImagePath& track : tracks_) {
      QPolygonF line;
      for (const auto& [x, y] : track) line << view_->WidgetPoint(QPointF(x, y));
      painter.drawPolyline(line);
    }
  }

 private:
  TPhotoView* view_;
  const std::vector<photo::ImagePath>& tracks_;
};

QString Fixed(double value, int digits) {
  return QString::fromStdString(
      FormatNumber(value == 0 ? 0.0 : value, {NumberFormat::Style::Fixed, digits, DecimalSeparator()}));
}

QString Full(double value) {
  return QString::fromStdString(FormatGeneral(value, DecimalSeparator()));
}

// The panel's fields: the light option each sets and its name in messages.
struct Field {
  const char* Option;
  const char* Label;
};
constexpr Field kFields[] = {{"latitude", "latitude"},   {"longitude", "longitude"},
                             {"elevation", "elevation"}, {"utc-offset", "UTC offset"},
                             {"from-date", "from date"}, {"to-date", "to date"},
                             {"north", "north"},         {"sky", "sky"}};

// A message of the light options' parser in the panel's words: "--latitude:
// ..." becomes "Latitude: ...", "--to-date=2024-05-01 is before
// --from-date=..." "To date 2024-05-01 is before from date ...".
std::string InPanelWords(const std::string& message) {
  std::vector<std::pair<std::string, std::string>> replacements;
  for (const Field& field : kFields) {
    replacements.emplace_back(std::string("--") + field.Option + "=", std::string(field.Label) + " ");
    replacements.emplace_back(std::string("--") + field.Option + ":", std::string(field.Label) + ":");
  }
  return InFieldWords(message, replacements);
}

// The figures' rows: a name and one value, or three (direct, diffuse,
// total) with the digits shown.
struct Row {
  QString Name;
  std::vector<double> Values;
  int Digits;
};

std::vector<Row> Rows(const light::LightResult& r, const light::LightSettings& s) {
  const auto par = [&s](const light::Radiation& radiation) {
    return std::vector<double>{light::ParMol(radiation.direct, s), light::ParMol(radiation.diffuse, s),
                               light::ParMol(radiation.total, s)};
  };
  const bool uniform = s.sky == light::SkyModel::Uniform;
  return {
      {QStringLiteral("Canopy openness"), {r.openness}, 4},
      {uniform ? QStringLiteral("ISF (uniform overcast sky)") : QStringLiteral("ISF (standard overcast sky)"),
       {uniform ? r.isfUoc : r.isfSoc},
       4},
      {QStringLiteral("DSF"), {r.dsf}, 4},
      {QStringLiteral("GSF"), {r.gsf}, 4},
      {QStringLiteral("Gap light index (%)"), {r.gli}, 2},
      {QStringLiteral("Above (MJ m-2)"), {r.above.direct, r.above.diffuse, r.above.total}, 2},
      {QStringLiteral("Below (MJ m-2)"), {r.below.direct, r.below.diffuse, r.below.total}, 2},
      {QStringLiteral("PAR above (mol m-2)"), par(r.above), 1},
      {QStringLiteral("PAR below (mol m-2)"), par(r.below), 1}};
}

const QStringList kRadiationColumns = {QStringLiteral("Direct"), QStringLiteral("Diffuse"),
                                       QStringLiteral("Total")};

// Kept with the Photograph window's settings.
const QString kKey = QStringLiteral("Photograph/light/");

}  // namespace

TPhotoLightPanel::TPhotoLightPanel(QWidget* parent, QWidget* view)
    : QGroupBox(QStringLiteral("Light under the canop&y"), parent), view_(view) {
  setObjectName(QStringLiteral("Light"));
  setCheckable(true);
  jobs_ = new TLatestJob(this);
  jobs_->Finished = [this](const TLatestJob::JobPtr& job, bool latest) {
    JobDone(static_cast<TLightJob&>(*job), latest);
  };
  if (auto* photoView = qobject_cast<TPhotoView*>(view)) {
    overlay_ = new TSunTrackOverlay(photoView, tracks_);
    overlay_->hide();
    view->installEventFilter(this);
  }
  Arrange();
  RestoreSettings();
  body_->setVisible(isChecked());
  connect(this, &QGroupBox::toggled, this, [this](bool open) {
    body_->setVisible(open);
    SaveSettings();
    if (open) {
      // Scrolled into view once laid out, where the window scrolls.
      QTimer::singleShot(0, this, [this] {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
          if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            // Down to its top, the columns left as they are.
            scroll->verticalScrollBar()->setValue(mapTo(scroll->widget(), QPoint(0, 0)).y());
            break;
          }
      });
      Recompute();
    } else {
      // Nothing is computed while the panel is closed.
      jobs_->Discard();
      ShowResult();
    }
  });
  const auto changed = [this] {
    if (updating_) return;
    SaveSettings();
    Recompute();
  };
  for (QLineEdit* edit :
       {LatitudeEdit, LongitudeEdit, ElevationEdit, OffsetEdit, FromDateEdit, ToDateEdit, NorthEdit})
    connect(edit, &QLineEdit::editingFinished, this, [edit, changed] {
      if (edit->isModified()) {
        edit->setModified(false);
        changed();
      }
    });
  connect(SkyBox, &QComboBox::currentIndexChanged, this, changed);
  connect(CopyButton, &QPushButton::clicked, this, &TPhotoLightPanel::Copy);
  Recompute();
}

TPhotoLightPanel::~TPhotoLightPanel() {
  jobs_->Finished = nullptr;
}

void TPhotoLightPanel::Arrange() {
  const auto edit = [this](const QString& hint, const QString& tip) {
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(hint);
    field->setToolTip(tip);
    return field;
  };
  LatitudeEdit = edit(QStringLiteral("degrees"), QStringLiteral("Latitude of the site, north positive"));
  LongitudeEdit = edit(QStringLiteral("degrees"), QStringLiteral("Longitude of the site, east positive"));
  ElevationEdit = edit(QStringLiteral("m"), QStringLiteral("Elevation of the site above sea level (m)"));
  OffsetEdit = edit(QStringLiteral("mean solar time"),
                    QStringLiteral("The clock of the days: +02:00, -07 or 5.5 hours; empty: the site's mean "
                                   "solar time"));
  FromDateEdit = edit(QStringLiteral("YYYY-MM-DD"), QStringLiteral("First day of the period"));
  ToDateEdit = edit(QStringLiteral("YYYY-MM-DD"), QStringLiteral("Last day of the period"));
  NorthEdit = edit(QStringLiteral("degrees"),
                   QStringLiteral("Azimuth of the image top in degrees, declination included: places the "
                                  "sun's tracks"));
  SkyBox = new QComboBox(this);
  SkyBox->addItem(QStringLiteral("uoc"));
  SkyBox->setItemData(0, QStringLiteral("Uniform overcast sky"), Qt::ToolTipRole);
  SkyBox->addItem(QStringLiteral("soc"));
  SkyBox->setItemData(1, QStringLiteral("Standard overcast sky (brighter towards the zenith)"),
                      Qt::ToolTipRole);
  SkyBox->setToolTip(
      QStringLiteral("The sky of the diffuse light: uniform (uoc) or standard (soc) overcast"));
  for (QLineEdit* field : {LatitudeEdit, LongitudeEdit, ElevationEdit, OffsetEdit, NorthEdit})
    field->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("mean solar time")) / 2);

  Table = new QTableWidget(this);
  Table->setObjectName(QStringLiteral("LightFigures"));
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setTabKeyNavigation(false);
  Table->setColumnCount(3);
  Table->horizontalHeader()->setVisible(false);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  Table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Table->installEventFilter(this);
  CopyButton = new QPushButton(QStringLiteral("Copy light"), this);
  CopyButton->setToolTip(
      QStringLiteral("Copies the figures as tab-separated text (also Ctrl+C in the table)"));
  status_ = new QLabel(this);
  status_->setWordWrap(true);

  body_ = new QWidget(this);
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  const auto pair = [this](const QString& first, QWidget* a, const QString& second, QWidget* b) {
    auto* row = new QHBoxLayout;
    row->addWidget(a, 1);
    auto* label = new QLabel(second, this);
    label->setBuddy(b);
    row->addWidget(label);
    row->addWidget(b, 1);
    auto* caption = new QLabel(first, this);
    caption->setBuddy(a);
    return std::make_pair(caption, row);
  };
  const auto add = [form](const std::pair<QLabel*, QHBoxLayout*>& row) {
    form->addRow(row.first, row.second);
  };
  add(pair(QStringLiteral("L&atitude"), LatitudeEdit, QStringLiteral("Longitude"), LongitudeEdit));
  add(pair(QStringLiteral("Elevation"), ElevationEdit, QStringLiteral("UTC offset"), OffsetEdit));
  add(pair(QStringLiteral("From date"), FromDateEdit, QStringLiteral("To date"), ToDateEdit));
  add(pair(QStringLiteral("North (image top)"), NorthEdit, QStringLiteral("S&ky"), SkyBox));
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(form);
  layout->addWidget(Table);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(CopyButton, 0, Qt::AlignTop);
  layout->addLayout(bottom);
  auto* whole = new QVBoxLayout(this);
  whole->addWidget(body_);
}

bool TPhotoLightPanel::Busy() const {
  return jobs_->Busy();
}

QString TPhotoLightPanel::Status() const {
  return status_->text();
}

void TPhotoLightPanel::SetStatus(const QString& text, bool error) {
  status_->setText(text);
  status_->setStyleSheet(error ? QStringLiteral("color: #b00000") : QString());
}

void TPhotoLightPanel::SetPhoto(std::shared_ptr<const photo::ChannelPlane> plane,
                                const photo::PhotoSettings* settings, const QString& path) {
  std::optional<photo::PhotoSettings> grid;
  std::string text;
  if (plane && settings) {
    // The sky grid of the photo's settings; the image top's azimuth is the
    // panel's, which places the sun over the grid.
    grid = light::SkyGridOf(*settings);
    grid->North = 0;
    text = photo::DescribePhotoSettings(*grid);
  }
  if (plane == plane_ && text == gridText_) return;
  plane_ = grid ? std::move(plane) : nullptr;
  grid_ = grid;
  gridText_ = text;
  name_ = QFile::encodeName(path).toStdString();
  Recompute();
}

std::optional<light::LightSettings> TPhotoLightPanel::SettingsFromFields() {
  light::LightSettings s;
  const std::pair<const char*, QLineEdit*> fields[] = {
      {"latitude", LatitudeEdit}, {"longitude", LongitudeEdit}, {"elevation", ElevationEdit},
      {"utc-offset", OffsetEdit}, {"from-date", FromDateEdit},  {"to-date", ToDateEdit},
      {"north", NorthEdit}};
  try {
    for (const auto& [name, edit] : fields) {
      std::string value = edit->text().trimmed().toStdString();
      if (value.empty()) continue;  // its default, or the parser says it is needed
      // A number as the user types it (the decimal symbol of the desktop).
      try {
        value = FormatGeneral(RoundToDouble(ParseTypedNumber(value, DecimalSeparator())), '.');
      } catch (const std::exception&) {
      }
      light::SetLightOption(s, name, value);
    }
    light::SetLightOption(s, "sky", SkyBox->currentText().toStdString());
    light::ValidateLightSettings(s);
  } catch (const light::LightError& e) {
    SetStatus(QString::fromStdString(InPanelWords(e.what())), true);
    return std::nullopt;
  }
  return s;
}

void TPhotoLightPanel::Recompute() {
  result_.reset();
  tracks_.clear();
  if (!isChecked()) {
    jobs_->Discard();
    ShowResult();
    return;
  }
  const std::optional<light::LightSettings> settings = SettingsFromFields();
  if (!settings || !grid_) {
    jobs_->Discard();
    if (settings)
      SetStatus(QStringLiteral("The light is computed for the photo on view once it is analysed."), false);
    ShowResult();
    emit Shown();
    return;
  }
  auto job = std::make_shared<TLightJob>();
  job->Plane = plane_;
  job->Grid = *grid_;
  job->Name = name_;
  job->Settings = *settings;
  // The sky grid of the last outcome serves when the photo and grid are
  // the same (another period, site or sky).
  job->Sky = sky_ && skyPlane_ == plane_ && skyText_ == gridText_ ? sky_ : nullptr;
  SetStatus(QStringLiteral("Computing the light..."), false);
  jobs_->Submit(std::move(job));
  ShowResult();
}

void TPhotoLightPanel::JobDone(TLightJob& job, bool latest) {
  if (job.Sky && job.Plane == plane_ && grid_ && photo::DescribePhotoSettings(job.Grid) == gridText_) {
    sky_ = job.Sky;
    skyPlane_ = job.Plane;
    skyText_ = gridText_;
  }
  if (!latest) return;
  if (job.Result) {
    result_ = std::move(job.Result);
    settings_ = job.Settings;
    tracks_ = std::move(job.Tracks);
    // What the figures rest on that the user should know: no sun, and the
    // sky map's warnings (cells that took their band's mean, doubts about
    // the file).
    QStringList notes;
    if (result_->noSun)
      notes << QStringLiteral(
          "The sun stays below the horizon all the period: DSF and the direct light are 0.");
    if (job.Sky)
      for (const std::string& warning : job.Sky->warnings)
        notes << QString::fromStdString(Capitalised(warning)) + QLatin1Char('.');
    SetStatus(notes.join(QLatin1Char(' ')), false);
  } else {
    SetStatus(QString::fromStdString(Capitalised(job.Error)), true);
  }
  ShowResult();
  emit Shown();
}

void TPhotoLightPanel::ShowResult() {
  const light::LightResult* result = Result();
  CopyButton->setEnabled(result != nullptr);
  if (overlay_) {
    overlay_->setVisible(isChecked() && result != nullptr && !tracks_.empty());
    overlay_->update();
  }
  Table->clearContents();
  if (!result) {
    Table->setRowCount(0);
    return;
  }
  const std::vector<Row> rows = Rows(*result, settings_);
  Table->setRowCount(static_cast<int>(rows.size()) + 1);
  QStringList names;
  int at = 0;
  const auto cell = [this, &at](int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Table->setItem(at, column, item);
    return item;
  };
  for (const Row& row : rows) {
    if (row.Values.size() == 3 && names.size() == 5) {
      // The radiation's columns, once before its first row.
      names << QString();
      for (int c = 0; c < 3; ++c) {
        QTableWidgetItem* item = cell(c, kRadiationColumns[c]);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      ++at;
    }
    names << row.Name;
    for (std::size_t c = 0; c < row.Values.size(); ++c)
      cell(static_cast<int>(c), Fixed(row.Values[c], row.Digits))->setToolTip(Full(row.Values[c]));
    ++at;
  }
  Table->setVerticalHeaderLabels(names);
  int height = 2 * Table->frameWidth();
  for (int r = 0; r < Table->rowCount(); ++r) height += Table->verticalHeader()->sectionSize(r);
  Table->setFixedHeight(height);
}

// The figures and the radiation's columns, each value in full.
QString TPhotoLightPanel::ResultText() const {
  const light::LightResult* result = Result();
  if (!result) return {};
  QString text;
  bool columns = false;
  for (const Row& row : Rows(*result, settings_)) {
    if (row.Values.size() == 3 && !columns) {
      text += QLatin1Char('\t') + kRadiationColumns.join(QLatin1Char('\t')) + QLatin1Char('\n');
      columns = true;
    }
    text += row.Name;
    for (double value : row.Values) text += QLatin1Char('\t') + Full(value);
    text += QLatin1Char('\n');
  }
  return text;
}

void TPhotoLightPanel::Copy() {
  const QString text = ResultText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// Ctrl+C in the table copies every figure; the overlay follows the view's
// size.
bool TPhotoLightPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Table && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    if (event->type() == QEvent::KeyPress) Copy();
    event->accept();
    return true;
  }
  if (watched == view_ && overlay_ && event->type() == QEvent::Resize) overlay_->setGeometry(view_->rect());
  return QGroupBox::eventFilter(watched, event);
}

// ---- Remembered between runs ------------------------------------------------

namespace {

const std::pair<const char*, QLineEdit * TPhotoLightPanel::*> kKept[] = {
    {"latitude", &TPhotoLightPanel::LatitudeEdit},   {"longitude", &TPhotoLightPanel::LongitudeEdit},
    {"elevation", &TPhotoLightPanel::ElevationEdit}, {"utc-offset", &TPhotoLightPanel::OffsetEdit},
    {"from-date", &TPhotoLightPanel::FromDateEdit},  {"to-date", &TPhotoLightPanel::ToDateEdit},
    {"north", &TPhotoLightPanel::NorthEdit}};

}  // namespace

void TPhotoLightPanel::SaveSettings() const {
  QSettings settings = ProgramSettings();
  for (const auto& [name, field] : kKept)
    settings.setValue(kKey + QLatin1String(name), (this->*field)->text());
  settings.setValue(kKey + QStringLiteral("sky"), SkyBox->currentText());
  settings.setValue(kKey + QStringLiteral("open"), isChecked());
}

void TPhotoLightPanel::RestoreSettings() {
  updating_ = true;
  RestoreDefaults();
  QSettings settings = ProgramSettings();
  for (const auto& [name, field] : kKept)
    if (settings.contains(kKey + QLatin1String(name)))
      (this->*field)->setText(settings.value(kKey + QLatin1String(name)).toString());
  const int sky = SkyBox->findText(settings.value(kKey + QStringLiteral("sky")).toString());
  if (sky >= 0) SkyBox->setCurrentIndex(sky);
  setChecked(settings.value(kKey + QStringLiteral("open"), false).toBool());
  updating_ = false;
}

void TPhotoLightPanel::RestoreDefaults() {
  const bool was = updating_;
  updating_ = true;
  for (const auto& [name, field] : kKept)
    (this->*field)->setText(QString::fromStdString(light::LightOptionDefault(name)));
  SkyBox->setCurrentText(QString::fromStdString(light::LightOptionDefault("sky")));
  updating_ = was;
  if (!updating_) {
    SaveSettings();
    Recompute();
  }
}
