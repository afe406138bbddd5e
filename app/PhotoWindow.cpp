#include "app/PhotoWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/Application.h"
#include "app/FieldWords.h"
#include "app/FitReport.h"
#include "app/Help.h"
#include "app/LatestJob.h"
#include "app/MessageBoxes.h"
#include "app/PhotoHistogram.h"
#include "app/PhotoLightPanel.h"
#include "app/PhotoView.h"
#include "app/PlotPhotoList.h"
#include "app/ProgramSettings.h"
#include "app/SaveDialog.h"
#include "photo/ClassifiedImage.h"
#include "pipeline/PlotReport.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace duroridu::photo;

// One request to the worker: what to decode and analyse, and what came of
// it. The worker writes the outcome before it ends; the window reads it
// only after.
struct TPhotoJob : TLatestJob::Job {
  void Run() override;

  std::string Path;  // the photo, encoded for the file system
  PhotoSettings Settings;
  std::shared_ptr<const ChannelPlane> Plane;  // given, or decoded by the job
  bool Open = false;                          // a photo the user chose, not new settings
  bool Analyse = true;                        // false: the settings are not usable, only decode
  bool Decoded = false;
  ChannelPlane Reduced;
  int Step = 1;
  std::optional<PhotoResult> Result;
  std::string DecodeError, AnalysisError;
};

namespace {

// The longest side of the picture kept for showing.
constexpr int kShownSide = 1200;

}  // namespace

void TPhotoJob::Run() {
  try {
    if (!Plane) {
      Plane = std::make_shared<const ChannelPlane>(DecodePlane(Path, Settings));
      Decoded = true;
      Step = ReducePlane(*Plane, kShownSide, Reduced);
    }
  } catch (const std::bad_alloc&) {
    DecodeError = Path + ": not enough memory to decode the photo";
    return;
  } catch (const std::exception& e) {
    DecodeError = e.what();
    return;
  }
  if (!Analyse) return;
  try {
    Result = AnalysePlane(*Plane, Settings, Path);
  } catch (const std::exception& e) {
    AnalysisError = e.what();
  }
}

namespace {

QString Number(double value, int digits) {
  return QString::fromStdString(
      FormatNumber(value, {NumberFormat::Style::Fixed, digits, DecimalSeparator()}));
}

QString General(double value) {
  return QString::fromStdString(FormatGeneral(value, DecimalSeparator()));
}

// The window's names of the settings, for its messages.
const std::vector<std::pair<std::string, std::string>>& FieldNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"channel", "channel"},   {"gamma", "gamma"},         {"mask", "mask"},
      {"camera", "camera"},     {"lens", "lens"},           {"max-angle", "max. angle"},
      {"from", "zenith from"},  {"to", "zenith to"},        {"rings", "rings"},
      {"segments", "segments"}, {"threshold", "threshold"}, {"zonal", "zonal"},
      {"north", "north"},       {"facing", "facing"},       {"stretch", "stretch"},
      {"exclude", "exclude"}};
  return names;
}

std::string FieldName(const std::string& option) {
  for (const auto& [name, field] : FieldNames())
    if (name == option) return field;
  return option;
}

// A message of the settings parser in the window's words: the fields'
// names in place of the options ("--from=80 must be below --to=75" becomes
// "Zenith from 80 must be below zenith to 75").
std::string InWindowWords(const std::string& message) {
  std::vector<std::pair<std::string, std::string>> replacements = {
      {"--rings=analyser", "the analyser's rings"}};
  for (const auto& [name, field] : FieldNames()) replacements.emplace_back("--" + name + "=", field + " ");
  return InFieldWords(message, replacements);
}

// One setting from its field; a refusal names the field and the value
// whole: "Gamma takes a number from 0.1 to 10 (1 = none), not "0"".
void SetFromField(PhotoSettings& settings, const std::string& name, const std::string& value) {
  try {
    SetPhotoOption(settings, name, value);
  } catch (const PhotoError& e) {
    // "--lens=junk: takes ..." for the value poly:junk: the part refused is
    // the option's text, the value is named whole.
    const std::string message = e.what();
    const std::size_t takes = message.find(": takes ");
    if (message.rfind("--" + name + "=", 0) != 0 || takes == std::string::npos)
      throw PhotoError(InWindowWords(message));
    throw PhotoError(Capitalised(FieldName(name)) + " " + message.substr(takes + 2) + ", not \"" + value +
                     "\"");
  }
}

// A number typed in a field (the user's decimal symbol) in the option form
// the settings parser reads.
std::string OptionNumber(const QLineEdit* field, const QString& what) {
  try {
    return FormatGeneral(
        RoundToDouble(ParseTypedNumber(field->text().trimmed().toStdString(), DecimalSeparator())), '.');
  } catch (const std::exception&) {
    throw PhotoError(Capitalised(what.toStdString()) + ": \"" + field->text().toStdString() +
                     "\" is not a number");
  }
}

// Under the photo while the pointer is elsewhere.
const QString kViewHint = QStringLiteral(
    "Wheel or + - 0: zoom; drag: pan; drag the red circle's edge or centre: resize or move it.");

// The window's geometry and settings in the program's settings file.
const QString kGroup = QStringLiteral("Photograph");

}  // namespace

TPhotoWindow::TPhotoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Photograph"));
  setWindowTitle(QStringLiteral("Photograph"));
  setProperty("helpContext", kPhotographHelpContext);
  jobs_ = new TLatestJob(this);
  jobs_->Finished = [this](const TLatestJob::JobPtr& job, bool latest) {
    JobDone(static_cast<TPhotoJob&>(*job), latest);
  };

  CreateView();
  CreateSettingControls();
  QLayout* settings = ArrangeSettings();
  CreateTable();
  QLayout* buttons = CreateButtons();
  Arrange(settings, buttons);
  Connect();
  RestoreSettings();
  ShowResult();
}

void TPhotoWindow::CreateView() {
  view_ = new TPhotoView(this);
  name_ = new QLabel(this);
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  OpenButton = new QPushButton(QStringLiteral("&Open photo..."), this);
  Readout = new QLabel(this);
  Readout->setObjectName(QStringLiteral("Readout"));
  Readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Readout->setText(kViewHint);
  // Long names and readouts are cut at the window's edge, not widening it.
  for (QLabel* label : {name_, Readout}) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  BusyBar = new QProgressBar(this);
  BusyBar->setRange(0, 0);
  BusyBar->setMaximumHeight(12);
  BusyBar->setTextVisible(false);
  BusyBar->setVisible(false);
}

void TPhotoWindow::CreateSettingControls() {
  ChannelBox = new QComboBox(this);
  // The choices of the option tables (photo/PhotoSettings.h).
  const auto choices = [](const char* option) {
    QStringList names;
    for (const std::string& name : FindPhotoOption(option)->Choices()) names << QString::fromStdString(name);
    return names;
  };
  ChannelBox->addItems(choices("channel"));
  GammaEdit = new QLineEdit(this);
  StretchBox = new QComboBox(this);
  StretchBox->setEditable(true);
  StretchBox->setInsertPolicy(QComboBox::NoInsert);
  StretchBox->addItems({QStringLiteral("minmax"), QStringLiteral("none"), QStringLiteral("percentile:1,99")});
  StretchBox->setToolTip(
      QStringLiteral("How the channel's values are spread over 0..255 before the threshold: minmax, none, or "
                     "percentile:P1,P2 (percent of the pixels in the circle)"));
  MaskBox = new QComboBox(this);
  MaskBox->addItems(choices("mask") << QStringLiteral("typed X, Y, R"));
  for (const CameraPreset& camera : CameraPresets()) MaskBox->addItem(QString::fromUtf8(camera.Name));
  MaskXEdit = new QLineEdit(this);
  MaskYEdit = new QLineEdit(this);
  MaskREdit = new QLineEdit(this);
  for (QLineEdit* edit : {MaskXEdit, MaskYEdit, MaskREdit}) edit->setMaximumWidth(80);
  MaskXEdit->setPlaceholderText(QStringLiteral("X"));
  MaskYEdit->setPlaceholderText(QStringLiteral("Y"));
  MaskREdit->setPlaceholderText(QStringLiteral("R"));
  LensBox = new QComboBox(this);
  LensBox->setEditable(true);
  for (const LensPreset& lens : LensProjections()) LensBox->addItem(QString::fromUtf8(lens.Name));
  LensBox->setToolTip(
      QStringLiteral("A projection, a lens, or poly:a1,a2,... (r/R per zenith angle in radians)"));
  MaxAngleEdit = new QLineEdit(this);
  FromEdit = new QLineEdit(this);
  ToEdit = new QLineEdit(this);
  RangeNote = new QLabel(this);
  RingsBox = new QSpinBox(this);
  RingsBox->setRange(0, 100);
  RingsBox->setKeyboardTracking(false);  // analysed when the editing ends, not per keystroke
  RingsBox->setSpecialValueText(QStringLiteral("analyser"));
  RingsBox->setToolTip(QStringLiteral("Rings equal in zenith angle; 0 gives the 5-ring analyser's rings"));
  SegmentsBox = new QSpinBox(this);
  SegmentsBox->setRange(1, 100);
  SegmentsBox->setKeyboardTracking(false);
  NorthEdit = new QLineEdit(this);
  NorthEdit->setMaximumWidth(80);
  NorthEdit->setToolTip(QStringLiteral("Azimuth of the image top in degrees, declination included"));
  FacingBox = new QComboBox(this);
  FacingBox->addItems(choices("facing"));
  FacingBox->setToolTip(
      QStringLiteral("down: a photo of the ground; the gap is what is not green vegetation"));
  ExcludeEdit = new QLineEdit(this);
  ExcludeEdit->setPlaceholderText(QStringLiteral("none, AZ1:AZ2 or zenith:Z1:Z2"));
  ExcludeEdit->setToolTip(QStringLiteral(
      "Left out of every cell (the operator, a mast): none, an azimuth sector AZ1:AZ2 in degrees from "
      "north through east, or a zenith band zenith:Z1:Z2"));
  CreateThresholdControls();
  SetDefaults();
}

// The threshold method, the slider with its quarter, the histogram and the
// classified view.
void TPhotoWindow::CreateThresholdControls() {
  ThresholdBox = new QComboBox(this);
  for (const auto& method : ThresholdMethods()) {
    ThresholdBox->addItem(QString::fromLatin1(method.Name));
    ThresholdBox->setItemData(
        ThresholdBox->count() - 1,
        QString::fromUtf8(method.Title) + QStringLiteral(": ") + QString::fromUtf8(method.Reference),
        Qt::ToolTipRole);
  }
  ZonalBox = new QCheckBox(QStringLiteral("&Zonal (per quarter)"), this);
  ThresholdSlider = new QSlider(Qt::Horizontal, this);
  ThresholdSlider->setRange(0, 254);  // a manual threshold leaves bin 255 sky
  ThresholdSlider->setAccessibleName(QStringLiteral("Threshold"));
  QuarterBox = new QComboBox(this);
  QuarterBox->setAccessibleName(QStringLiteral("Quarter"));
  QuarterBox->addItem(QStringLiteral("all quarters"));
  for (const char* zone : kZoneNames) QuarterBox->addItem(QString::fromUtf8(zone));
  QuarterBox->setToolTip(
      QStringLiteral("With zonal: the quarter whose threshold the slider sets (or click its histogram)"));
  ThresholdLabel = new QLabel(QStringLiteral("-"), this);
  ThresholdLabel->setMinimumWidth(
      QFontMetrics(font()).horizontalAdvance(QStringLiteral("000, 000, 000, 000")));
  Histogram = new TPhotoHistogram(this);
  ClassifiedBox = new QCheckBox(QStringLiteral("&Classified view (sky white, canopy black)"), this);
  ExportButton = new QPushButton(QStringLiteral("&Export classified image..."), this);
  ExportButton->setToolTip(
      QStringLiteral("Saves the classified photo at full size with the circle, rings and segments as PNG"));
}

// The settings' defaults are those of the photo library.
void TPhotoWindow::SetDefaults() {
  const PhotoSettings defaults;
  const bool was = updating_;
  updating_ = true;
  ChannelBox->setCurrentText(QString::fromLatin1(ChannelName(defaults.Of)));
  GammaEdit->setText(General(defaults.Gamma));
  StretchBox->setCurrentText(QString::fromStdString(StretchText(defaults)));
  ExcludeEdit->setText(QString::fromStdString(ExcludeText(defaults)));
  MaskBox->setCurrentIndex(0);
  for (QLineEdit* edit : {MaskXEdit, MaskYEdit, MaskREdit}) edit->clear();
  LensBox->setCurrentText(QString::fromStdString(defaults.Lens));
  MaxAngleEdit->setText(General(defaults.MaxAngle));
  FromEdit->setText(General(defaults.From));
  ToEdit->setText(General(defaults.To));
  RingsBox->setValue(defaults.Rings);
  SegmentsBox->setValue(defaults.Segments);
  NorthEdit->setText(General(defaults.North));
  FacingBox->setCurrentIndex(defaults.FacingDown ? 1 : 0);
  ThresholdBox->setCurrentText(QString::fromStdString(defaults.Threshold));
  ZonalBox->setChecked(defaults.Zonal);
  QuarterBox->setCurrentIndex(0);
  quarters_.clear();
  ClassifiedBox->setChecked(false);
  updating_ = was;
  ShowFieldsInUse();
}

QLayout* TPhotoWindow::ArrangeSettings() {
  auto* settings = new QFormLayout;
  // A caption whose access key moves to `buddy`.
  const auto row = [this, settings](const QString& caption, QWidget* buddy, QLayout* layout = nullptr) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(buddy);
    if (layout)
      settings->addRow(label, layout);
    else
      settings->addRow(label, buddy);
  };
  auto* channel = new QHBoxLayout;
  channel->addWidget(ChannelBox, 1);
  auto* stretchLabel = new QLabel(QStringLiteral("Stretch"), this);
  stretchLabel->setBuddy(StretchBox);
  channel->addWidget(stretchLabel);
  channel->addWidget(StretchBox, 1);
  row(QStringLiteral("C&hannel"), ChannelBox, channel);
  row(QStringLiteral("&Gamma"), GammaEdit);
  auto* maskRow = new QHBoxLayout;
  maskRow->addWidget(MaskBox, 1);
  maskRow->addWidget(MaskXEdit);
  maskRow->addWidget(MaskYEdit);
  maskRow->addWidget(MaskREdit);
  row(QStringLiteral("&Mask"), MaskBox, maskRow);
  row(QStringLiteral("&Lens"), LensBox);
  row(QStringLiteral("Ma&x. angle"), MaxAngleEdit);
  auto* range = new QHBoxLayout;
  range->addWidget(FromEdit);
  range->addWidget(new QLabel(QStringLiteral("to"), this));
  range->addWidget(ToEdit);
  range->addWidget(RangeNote, 1);
  row(QStringLiteral("Zenith &from"), FromEdit, range);
  row(QStringLiteral("&Rings"), RingsBox);
  auto* compass = new QHBoxLayout;
  compass->addWidget(SegmentsBox, 1);
  auto* northLabel = new QLabel(QStringLiteral("&North"), this);
  northLabel->setBuddy(NorthEdit);
  compass->addWidget(northLabel);
  compass->addWidget(NorthEdit);
  auto* facingLabel = new QLabel(QStringLiteral("Fac&ing"), this);
  facingLabel->setBuddy(FacingBox);
  compass->addWidget(facingLabel);
  compass->addWidget(FacingBox);
  row(QStringLiteral("&Segments"), SegmentsBox, compass);
  row(QStringLiteral("Exclude"), ExcludeEdit);
  auto* method = new QHBoxLayout;
  method->addWidget(ThresholdBox, 1);
  method->addWidget(ZonalBox);
  row(QStringLiteral("&Threshold"), ThresholdBox, method);
  auto* slider = new QHBoxLayout;
  slider->addWidget(ThresholdSlider, 1);
  slider->addWidget(QuarterBox);
  slider->addWidget(ThresholdLabel);
  settings->addRow(QString(), slider);
  settings->addRow(QString(), Histogram);
  auto* classified = new QHBoxLayout;
  classified->addWidget(ClassifiedBox, 1);
  classified->addWidget(ExportButton);
  settings->addRow(QString(), classified);
  return settings;
}

void TPhotoWindow::CreateTable() {
  Table = new QTableWidget(this);
  Table->setObjectName(QStringLiteral("GapFractions"));
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setTabKeyNavigation(false);  // one Tab stop; the arrows move within
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Table->installEventFilter(this);
  CopyButton = new QPushButton(QStringLiteral("Co&py table"), this);
  CopyButton->setToolTip(
      QStringLiteral("Copies the whole table as tab-separated text (also Ctrl+C in the table)"));
  Plot = new TPlotPhotoList(this);
  Summary = new QLabel(this);
  Summary->setWordWrap(true);
  Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color: #b00000"));
}

QLayout* TPhotoWindow::CreateButtons() {
  UseButton = new QPushButton(QStringLiteral("&Use for calculation"), this);
  UseButton->setToolTip(QStringLiteral("Makes the cells the main window's measurement table"));
  SaveButton = new QPushButton(QStringLiteral("Sa&ve measurement file..."), this);
  DefaultsButton = new QPushButton(QStringLiteral("Restore &defaults"), this);
  DefaultsButton->setToolTip(QStringLiteral("Sets every setting of the photo analysis to its default"));
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(UseButton);
  buttons->addWidget(SaveButton);
  buttons->addStretch(1);
  buttons->addWidget(DefaultsButton);
  buttons->addWidget(CloseButton);
  return buttons;
}

void TPhotoWindow::Arrange(QLayout* settings, QLayout* buttons) {
  auto* left = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  top->addWidget(OpenButton);
  top->addWidget(Plot->AddButton);
  setTabOrder(OpenButton, Plot->AddButton);
  top->addWidget(name_, 1);
  left->addLayout(top);
  left->addWidget(view_, 1);
  left->addWidget(Readout);
  left->addWidget(BusyBar);
  // The settings and the table scroll when the screen is too small for
  // them (a large scale factor on a small screen).
  auto* panel = new QWidget(this);
  auto* right = new QVBoxLayout(panel);
  right->setContentsMargins(0, 0, 0, 0);
  right->addLayout(settings);
  auto* caption = new QHBoxLayout;
  caption->addWidget(new QLabel(QStringLiteral("Gap fraction per ring (rows) and segment (columns):"), this),
                     1);
  caption->addWidget(CopyButton);
  right->addLayout(caption);
  right->addWidget(Table, 1);
  Light = new TPhotoLightPanel(this, view_);
  right->addWidget(Light);
  right->addWidget(Summary);
  right->addWidget(Plot);
  right->addWidget(status_);
  right->addLayout(buttons);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(panel);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* whole = new QHBoxLayout(this);
  whole->addLayout(left, 1);
  whole->addWidget(scroll, 1);
}

void TPhotoWindow::Connect() {
  const auto changed = [this] {
    if (!updating_) Reanalyse();
  };
  connect(OpenButton, &QPushButton::clicked, this, [this] { RunCommand([this] { OpenClick(); }); });
  connect(UseButton, &QPushButton::clicked, this, [this] { RunCommand([this] { UseClick(); }); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { RunCommand([this] { SaveClick(); }); });
  connect(ExportButton, &QPushButton::clicked, this, [this] { RunCommand([this] { ExportClick(); }); });
  connect(CopyButton, &QPushButton::clicked, this, &TPhotoWindow::CopyTable);
  connect(DefaultsButton, &QPushButton::clicked, this, &TPhotoWindow::RestoreDefaults);
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
  for (QComboBox* box : {ChannelBox, ThresholdBox})
    connect(box, &QComboBox::currentIndexChanged, this, changed);
  // A camera or lens chosen from its list fills in what its preset gives:
  // the camera's lens, and the max. angle of the camera's circle or of the
  // lens's field of view.
  const auto presetFields = [this](bool camera) {
    if (updating_ || (camera && MaskBox->currentIndex() <= 3)) return;
    PhotoSettings preset;
    try {
      if (MaskBox->currentIndex() > 3) SetPhotoOption(preset, "camera", MaskBox->currentText().toStdString());
      if (!camera) SetPhotoOption(preset, "lens", LensBox->currentText().trimmed().toStdString());
    } catch (const PhotoError&) {
      return;
    }
    if (camera) LensBox->setCurrentText(QString::fromStdString(preset.Lens));
    MaxAngleEdit->setText(General(preset.MaxAngle));
  };
  connect(MaskBox, &QComboBox::currentIndexChanged, this, [presetFields] { presetFields(true); });
  connect(LensBox, &QComboBox::activated, this, [presetFields] { presetFields(false); });
  connect(MaskBox, &QComboBox::currentIndexChanged, this, [this] {
    if (!updating_) MaskChosen();
  });
  connect(LensBox->lineEdit(), &QLineEdit::editingFinished, this, changed);
  connect(LensBox, &QComboBox::activated, this, changed);
  connect(FacingBox, &QComboBox::activated, this, changed);
  connect(StretchBox, &QComboBox::activated, this, changed);
  for (QLineEdit* edit : {GammaEdit, StretchBox->lineEdit(), MaskXEdit, MaskYEdit, MaskREdit, MaxAngleEdit,
                          FromEdit, ToEdit, NorthEdit, ExcludeEdit})
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, changed] {
      if (edit->isModified()) {
        edit->setModified(false);
        changed();
      }
    });
  for (QSpinBox* box : {RingsBox, SegmentsBox}) connect(box, &QSpinBox::valueChanged, this, changed);
  connect(ZonalBox, &QCheckBox::toggled, this, changed);
  connect(ThresholdSlider, &QSlider::valueChanged, this, [this](int value) {
    if (!updating_) ThresholdMoved(value);
  });
  connect(QuarterBox, &QComboBox::currentIndexChanged, this, [this] { ShowThreshold(Result()); });
  Histogram->Picked = [this](int zone, int threshold) { QuarterPicked(zone, threshold); };
  connect(ClassifiedBox, &QCheckBox::toggled, this, [this] { ShowResult(); });
  connect(view_, &TPhotoView::PointerAt, this, &TPhotoWindow::ShowReadout);
  connect(view_, &TPhotoView::PointerLeft, this, [this] { Readout->setText(kViewHint); });
  connect(view_, &TPhotoView::CircleDrawn, this, &TPhotoWindow::CircleDrawn);
  connect(Plot, &TPlotPhotoList::PhotoChosen, this, &TPhotoWindow::OpenPhoto);
  connect(Plot, &TPlotPhotoList::ListChanged, this, &TPhotoWindow::AnalysePlot);
  connect(Plot, &TPlotPhotoList::Shown, this, &TPhotoWindow::ShowButtons);
  Plot->StartFolder = [this] { return LastFolder(); };

  auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(helpKey, &QShortcut::activated, this,
          [] { RunCommand([] { ShowHelpTopic(kPhotographHelpContext); }); });
  auto* classify = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  connect(classify, &QShortcut::activated, ClassifiedBox, &QCheckBox::toggle);
}

TPhotoWindow::~TPhotoWindow() {
  // A worker still decoding ends on its own; its outcome is no longer shown.
  jobs_->Finished = nullptr;
  SaveGeometry();
}

bool TPhotoWindow::Busy() const {
  return jobs_->Busy();
}

QString TPhotoWindow::Status() const {
  return status_->text();
}

void TPhotoWindow::SetStatus(const QString& text) {
  status_->setText(text);
}

void TPhotoWindow::hideEvent(QHideEvent* event) {
  SaveGeometry();
  SaveSettings();
  QWidget::hideEvent(event);
}

// Ctrl+C in the table copies the whole table, not only the current cell.
bool TPhotoWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Table && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    if (event->type() == QEvent::KeyPress) CopyTable();
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TPhotoWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPhotoWindow::OpenClick() {
  QString path;
  if (OpenChooser) {
    path = OpenChooser();
  } else {
    path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a hemispherical photograph"), LastFolder(),
                                        QStringLiteral("Photographs (") +
                                            QString::fromStdString(ImageFilePatterns()) +
                                            QStringLiteral(");;All files (*)"));
  }
  if (path.isEmpty()) return;
  RememberFolder(path);
  OpenPhoto(path);
}

void TPhotoWindow::OpenPhoto(const QString& path) {
  const std::optional<PhotoSettings> settings = SettingsFromControls();
  auto job = std::make_shared<TPhotoJob>();
  job->Path = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  job->Open = true;
  // Settings not usable: the photo is shown, and analysed once they are.
  job->Analyse = settings.has_value();
  if (settings)
    job->Settings = *settings;
  else
    job->Settings.Of = ChannelFromName(ChannelBox->currentText().toStdString());
  Submit(std::move(job));
}

std::optional<PhotoSettings> TPhotoWindow::SettingsFromControls() {
  PhotoSettings s;
  try {
    SetFromField(s, "channel", ChannelBox->currentText().toStdString());
    SetFromField(s, "gamma", OptionNumber(GammaEdit, QStringLiteral("gamma")));
    SetFromField(s, "stretch", StretchBox->currentText().trimmed().toStdString());
    const int mask = MaskBox->currentIndex();
    if (mask <= 2)
      SetFromField(s, "mask", MaskBox->currentText().toStdString());
    else if (mask == 3)
      SetFromField(s, "mask",
                   OptionNumber(MaskXEdit, QStringLiteral("mask X")) + "," +
                       OptionNumber(MaskYEdit, QStringLiteral("mask Y")) + "," +
                       OptionNumber(MaskREdit, QStringLiteral("mask R")));
    else
      SetFromField(s, "camera", MaskBox->currentText().toStdString());
    SetFromField(s, "lens", LensBox->currentText().trimmed().toStdString());
    SetFromField(s, "max-angle", OptionNumber(MaxAngleEdit, QStringLiteral("max. angle")));
    if (RingsBox->value() == 0) {
      SetFromField(s, "rings", "analyser");  // its own zenith range: the fields are not read
    } else {
      SetFromField(s, "from", OptionNumber(FromEdit, QStringLiteral("zenith from")));
      SetFromField(s, "to", OptionNumber(ToEdit, QStringLiteral("zenith to")));
      SetFromField(s, "rings", std::to_string(RingsBox->value()));
    }
    SetFromField(s, "segments", std::to_string(SegmentsBox->value()));
    SetFromField(s, "north", OptionNumber(NorthEdit, QStringLiteral("north")));
    SetFromField(s, "facing", FacingBox->currentText().toStdString());
    const QString exclude = ExcludeEdit->text().trimmed();
    SetFromField(s, "exclude", exclude.isEmpty() ? std::string("none") : exclude.toStdString());
    std::string manual;
    for (int t : ManualThresholds()) manual += (manual.empty() ? "" : ",") + std::to_string(t);
    SetFromField(s, "threshold",
                 ThresholdBox->currentText() == QLatin1String(kManualThreshold)
                     ? manual
                     : ThresholdBox->currentText().toStdString());
    SetFromField(s, "zonal", ZonalBox->isChecked() ? "true" : "false");
    try {
      ValidatePhotoSettings(s);
    } catch (const PhotoError& e) {
      throw PhotoError(InWindowWords(e.what()));
    }
  } catch (const std::exception& e) {
    SetStatus(QString::fromStdString(e.what()));
    return std::nullopt;
  }
  return s;
}

// The fields the settings read are enabled, the others not, and the zenith
// range says when the analyser's rings set it.
void TPhotoWindow::ShowFieldsInUse() {
  const bool typed = MaskBox->currentIndex() == 3;
  for (QLineEdit* edit : {MaskXEdit, MaskYEdit, MaskREdit}) edit->setEnabled(typed);
  const bool analyser = RingsBox->value() == 0;
  FromEdit->setEnabled(!analyser);
  ToEdit->setEnabled(!analyser);
  QuarterBox->setEnabled(ZonalBox->isChecked());
  Histogram->SetSelected(ZonalBox->isChecked() ? QuarterBox->currentIndex() - 1 : -1);
  RangeNote->setText(analyser ? QStringLiteral("set by the analyser's rings") : QStringLiteral("degrees"));
}

// A typed circle starts from the circle on view.
void TPhotoWindow::MaskChosen() {
  const PhotoResult* shown = result_ ? &*result_ : analysed_ ? &*analysed_ : nullptr;
  if (MaskBox->currentIndex() == 3 && shown) {
    MaskXEdit->setText(Number(shown->Mask.X, 1));
    MaskYEdit->setText(Number(shown->Mask.Y, 1));
    MaskREdit->setText(Number(shown->Mask.Radius, 1));
  }
  Reanalyse();
}

// The circle moved or resized on the photo becomes the typed circle.
void TPhotoWindow::CircleDrawn(const Circle& circle) {
  updating_ = true;
  MaskBox->setCurrentIndex(3);
  updating_ = false;
  MaskXEdit->setText(Number(circle.X, 1));
  MaskYEdit->setText(Number(circle.Y, 1));
  MaskREdit->setText(Number(circle.Radius, 1));
  Reanalyse();
}

void TPhotoWindow::Reanalyse() {
  ShowFieldsInUse();
  SaveSettings();
  AnalysePlot();
  if (!plane_) {
    if (SettingsFromControls()) SetStatus(QString());  // else it tells what is not accepted
    return;
  }
  const std::optional<PhotoSettings> settings = SettingsFromControls();
  if (!settings) {
    // Nothing started for earlier settings may show once these are refused.
    jobs_->Discard();
    BusyBar->setVisible(false);
    result_.reset();
    analysed_.reset();
    ShowResult();
    return;
  }
  auto job = std::make_shared<TPhotoJob>();
  job->Path = QFile::encodeName(path_).toStdString();
  job->Settings = *settings;
  // Another channel is another decode.
  if (plane_->Of == settings->Of) job->Plane = plane_;
  Submit(std::move(job));
}

void TPhotoWindow::AnalysePlot() {
  Plot->Analyse(Plot->IsPlot() ? SettingsFromControls() : std::nullopt);
  ShowButtons();
}

void TPhotoWindow::Submit(std::shared_ptr<TPhotoJob> job) {
  jobs_->Submit(std::move(job));
  BusyBar->setVisible(true);
  ShowButtons();
}

// The cells can be used or saved only when they are those of the settings
// on view: not while a request for other settings is under way.
void TPhotoWindow::ShowButtons() {
  const bool current = Plot->IsPlot() ? Plot->Usable() : Result() != nullptr && !jobs_->Busy();
  UseButton->setEnabled(current);
  SaveButton->setEnabled(current);
}

void TPhotoWindow::JobDone(TPhotoJob& job, bool latest) {
  BusyBar->setVisible(jobs_->Busy());
  if (!job.DecodeError.empty()) {
    if (job.Open) {
      // A photo that cannot be read: the photo on view stays. The box is
      // shown once the worker has gone on with what waits.
      QMetaObject::invokeMethod(
          this,
          [this, message = QString::fromStdString(job.DecodeError)] {
            MessageDlg(message, TMsgDlgType::Error, mbOK);
            emit Shown();
          },
          Qt::QueuedConnection);
      return;
    }
    // The photo on view in another channel: that channel is not usable.
    if (latest) {
      analysed_.reset();
      result_.reset();
      SetStatus(QString::fromStdString(job.DecodeError));
    }
    ShowResult();
    if (latest) emit Shown();
    return;
  }
  if (job.Decoded) {
    plane_ = job.Plane;
    reduced_ = std::move(job.Reduced);
    step_ = job.Step;
    path_ = QFile::decodeName(job.Path.c_str());
    name_->setText(QDir::toNativeSeparators(path_));
    name_->setToolTip(name_->text());
    Plot->PhotoOnView(path_);
    // New settings made while this photo decoded were meant for the photo
    // on view, which this one now is.
    auto* waiting = static_cast<TPhotoJob*>(jobs_->Waiting().get());
    if (waiting && !waiting->Open) {
      waiting->Path = job.Path;
      waiting->Plane = PlaneServes(*plane_, waiting->Settings) ? plane_ : nullptr;
    }
  }
  if (latest) {
    analysed_ = job.Result;
    result_ = job.Result;
    if (job.Analyse) SetStatus(QString::fromStdString(job.AnalysisError));
  }
  ShowResult();
  if (latest) emit Shown();
}

// The slider sets the threshold of the quarter chosen, or of all of them.
void TPhotoWindow::ThresholdMoved(int value) {
  const int quarter = ZonalBox->isChecked() ? QuarterBox->currentIndex() - 1 : -1;
  if (quarter < 0) {
    quarters_.clear();
  } else {
    if (quarters_.size() != 4 || ThresholdBox->currentText() != QLatin1String(kManualThreshold)) {
      // The other quarters keep the thresholds on view.
      const PhotoResult* shown = Result();
      quarters_ = shown && shown->Thresholds.size() == 4 ? shown->Thresholds : std::vector<int>(4, value);
    }
    quarters_[static_cast<std::size_t>(quarter)] = value;
  }
  QStringList values;
  for (int t : ManualThresholds()) values << QString::number(t);
  ThresholdLabel->setText(values.join(QStringLiteral(", ")));
  if (!analysed_) return;
  updating_ = true;
  ThresholdBox->setCurrentText(QLatin1String(kManualThreshold));  // the slider sets a manual threshold
  updating_ = false;
  if (jobs_->Busy() || analysed_->Settings.Zonal != ZonalBox->isChecked()) {
    // The histograms on view are of earlier settings: the threshold goes
    // with the request under way.
    Reanalyse();
    return;
  }
  try {
    result_ = Reclassify(*analysed_, ManualThresholds());
    SetStatus(QString());
  } catch (const std::exception& e) {
    result_.reset();
    SetStatus(QString::fromStdString(e.what()));
  }
  AnalysePlot();
  ShowResult();
}

std::vector<int> TPhotoWindow::ManualThresholds() const {
  if (ZonalBox->isChecked() && quarters_.size() == 4) return quarters_;
  return {ThresholdSlider->value()};
}

void TPhotoWindow::QuarterPicked(int zone, int threshold) {
  if (ZonalBox->isChecked() && QuarterBox->currentIndex() != zone + 1) {
    updating_ = true;
    QuarterBox->setCurrentIndex(zone + 1);
    updating_ = false;
    Histogram->SetSelected(zone);
  }
  if (ThresholdSlider->value() == threshold)
    ThresholdMoved(threshold);  // the slider sends nothing for its own value
  else
    ThresholdSlider->setValue(threshold);
}

// The slider and its label show the threshold in use: the chosen
// quarter's, or the first.
void TPhotoWindow::ShowThreshold(const PhotoResult* result) {
  const int quarter = ZonalBox->isChecked() ? QuarterBox->currentIndex() - 1 : -1;
  Histogram->SetSelected(quarter);
  if (!result || result->Thresholds.empty()) return;
  const std::size_t shown =
      quarter >= 0 && result->Thresholds.size() == 4 ? static_cast<std::size_t>(quarter) : 0;
  updating_ = true;
  ThresholdSlider->setValue(std::min(result->Thresholds[shown], ThresholdSlider->maximum()));
  updating_ = false;
  QStringList values;
  for (int t : result->Thresholds) values << QString::number(t);
  ThresholdLabel->setText(values.join(QStringLiteral(", ")));
}

void TPhotoWindow::ShowResult() {
  const PhotoResult* result = Result();
  ShowButtons();
  const PhotoResult* drawn = result ? result : (analysed_ ? &*analysed_ : nullptr);
  ShowPicture(drawn);
  ShowThreshold(result);
  if (result)
    Histogram->SetHistograms(ZoneHistograms(*result), result->Thresholds);
  else
    Histogram->SetHistograms({}, {});
  ShowTable(result);
  ShowSummary(result);
  Light->SetPhoto(plane_, result ? &result->Settings : nullptr, path_);
}

// The picture: the channel after gamma and stretch, or its classes.
void TPhotoWindow::ShowPicture(const PhotoResult* drawn) {
  if (plane_ && reduced_.Width > 0) {
    QImage image(reduced_.Width, reduced_.Height, QImage::Format_Grayscale8);
    classes_ = drawn ? ClassifyReduced(reduced_, step_, *drawn) : std::vector<std::uint8_t>();
    const bool classified = ClassifiedBox->isChecked() && !classes_.empty();
    std::size_t i = 0;
    for (int y = 0; y < reduced_.Height; ++y) {
      uchar* line = image.scanLine(y);
      for (int x = 0; x < reduced_.Width; ++x, ++i) {
        const std::uint16_t code = reduced_.Codes[i];
        int grey = drawn && code < drawn->BinOfCode.size()
                       ? drawn->BinOfCode[code]
                       : static_cast<int>(code * 255 / std::max<int>(1, reduced_.CodeMax));
        if (classified)
          grey = classes_[i] == 2 ? 255 : classes_[i] == 1 ? 0 : 96;
        else if (!classes_.empty() && classes_[i] == 0)
          grey /= 3;  // outside the mask
        line[x] = static_cast<uchar>(grey);
      }
    }
    view_->SetPicture(image, step_, plane_->Width, plane_->Height);
  }
  view_->SetOverlay(drawn);
}

void TPhotoWindow::ShowTable(const PhotoResult* result) {
  Table->clear();
  CopyButton->setEnabled(result != nullptr);
  if (!result) {
    Table->setRowCount(0);
    Table->setColumnCount(0);
    return;
  }
  const int rings = static_cast<int>(result->Rings.size()), segments = result->Segments;
  Table->setRowCount(rings);
  Table->setColumnCount(segments + 1);
  QStringList columns;
  for (int s = 1; s <= segments; ++s) columns << QString::number(s);
  columns << QStringLiteral("Ring");
  Table->setHorizontalHeaderLabels(columns);
  QStringList rows;
  for (const RingLimits& ring : result->Rings) rows << Number(ring.Angle, 1) + QStringLiteral("\u00B0");
  Table->setVerticalHeaderLabels(rows);
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const auto c = static_cast<std::size_t>(r * segments + s);
      auto* item = new QTableWidgetItem(Number(result->GapFractions[c], 3));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setToolTip(
          QStringLiteral("%1 of %2 pixels sky").arg(result->SkyPixels[c]).arg(result->Pixels[c]));
      if (c < result->CellUsed.size() && !result->CellUsed[c]) {
        item->setForeground(QColor(128, 128, 128));
        item->setToolTip(item->toolTip() + QStringLiteral("; left out: only %1 of the cell lies in the image")
                                               .arg(Number(result->Coverage[c], 2)));
      } else if (result->SkyPixels[c] == 0) {
        item->setBackground(QColor(255, 225, 200));
        item->setToolTip(item->toolTip() + QStringLiteral("; no sky: T set to ") +
                         General(result->CellValues[c]));
      }
      Table->setItem(r, s, item);
    }
    // The ring's record: the mean of its segments, with its SE.
    const SegmentMean& mean = result->RingMeans[static_cast<std::size_t>(r)].Gap;
    auto* ring = new QTableWidgetItem(Number(mean.Mean, 3));
    ring->setToolTip(QStringLiteral("Mean of %1 segments, SE %2").arg(mean.Count).arg(General(mean.SE)));
    ring->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = ring->font();
    bold.setBold(true);
    ring->setFont(bold);
    Table->setItem(r, segments, ring);
  }
}

void TPhotoWindow::ShowSummary(const PhotoResult* result) {
  if (!result) {
    Summary->setText(plane_ ? QString() : QStringLiteral("No photograph open."));
    Summary->setToolTip(QString());
    return;
  }
  const Circle& m = result->Mask;
  QString text =
      QStringLiteral(
          "%1\u00D7%2, %3-bit. Circle %4, %5, %6 (%7). Threshold %8 (%9). "
          "Openness %10, LXG1 %11, LXG2 %12.")
          .arg(result->Width)
          .arg(result->Height)
          .arg(result->BitDepth)
          .arg(Number(m.X, 1), Number(m.Y, 1), Number(m.Radius, 1), QString::fromStdString(result->MaskHow),
               ThresholdLabel->text(), ThresholdBox->currentText(), Number(result->Openness, 4))
          .arg(Number(result->LXG1, 3), Number(result->LXG2, 3));
  if (!result->Warnings.empty())
    text += QStringLiteral(" %1 warning(s): see the tooltip.").arg(result->Warnings.size());
  Summary->setText(text);
  QStringList warnings;
  for (const std::string& w : result->Warnings) warnings << QString::fromStdString(w);
  Summary->setToolTip(warnings.join(QLatin1Char('\n')));
}

// Where the pointer is on the photo, and what the channel holds there.
void TPhotoWindow::ShowReadout(double x, double y) {
  if (!plane_) return;
  const int px = std::clamp(static_cast<int>(x), 0, plane_->Width - 1);
  const int py = std::clamp(static_cast<int>(y), 0, plane_->Height - 1);
  const std::uint16_t code = plane_->At(px, py);
  QString text = QStringLiteral("x %1, y %2").arg(px).arg(py);
  const PhotoResult* drawn = result_ ? &*result_ : analysed_ ? &*analysed_ : nullptr;
  if (drawn) {
    // The place of the pixel's centre, as the analysis takes it.
    const SkyPlace place = PlaceInSky(*drawn, px + 0.5, py + 0.5);
    if (place.InMask)
      text += QStringLiteral("; zenith %1\u00B0, azimuth %2\u00B0")
                  .arg(Number(place.Zenith, 1), Number(place.Azimuth, 1));
    else
      text += QStringLiteral("; outside the circle");
  }
  text += QStringLiteral("; value %1").arg(code);
  if (drawn && code < drawn->BinOfCode.size())
    text += QStringLiteral(" (%1 after gamma and stretch)").arg(drawn->BinOfCode[code]);
  Readout->setText(text);
}

// The whole table as tab-separated text: a header of the segments, then
// each ring's angle, its cells and the ring's gap fraction, in full.
QString TPhotoWindow::TableText() const {
  const PhotoResult* result = Result();
  if (!result) return {};
  QString text = QStringLiteral("Zenith angle");
  for (int s = 1; s <= result->Segments; ++s) text += QStringLiteral("\tSegment %1").arg(s);
  text += QStringLiteral("\tRing\n");
  for (std::size_t r = 0; r < result->Rings.size(); ++r) {
    text += General(result->Rings[r].Angle);
    for (int s = 0; s < result->Segments; ++s)
      text +=
          QLatin1Char('\t') + General(result->GapFractions[r * static_cast<std::size_t>(result->Segments) +
                                                           static_cast<std::size_t>(s)]);
    // The ring's record: the mean of its segments.
    text += QLatin1Char('\t') + General(result->RingMeans[r].Gap.Mean) + QLatin1Char('\n');
  }
  return text;
}

void TPhotoWindow::CopyTable() {
  const QString text = TableText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TPhotoWindow::UseClick() {
  if (Plot->IsPlot()) {
    if (Plot->Usable() && UsePlot) UsePlot(*Plot->Outcome(), Plot->PlotName());
    return;
  }
  if (!result_ || jobs_->Busy() || !UsePhoto) return;
  UsePhoto(*result_, path_);
}

// The file to write: from the test's chooser, or the save dialog in the
// last folder with `name` proposed. Empty when cancelled.
QString TPhotoWindow::ChooseFileToWrite(const std::function<QString()>& chooser, const QString& caption,
                                        const QString& filter, const QString& name) {
  QString path;
  if (chooser) {
    path = chooser();
  } else {
    TSaveDialog dialog(this, caption);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({filter, QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QFileInfo(name).suffix());
    dialog.setDirectory(LastFolder());
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted) return {};
    path = dialog.Chosen;
  }
  if (!path.isEmpty()) RememberFolder(path);
  return path;
}

void TPhotoWindow::SaveClick() {
  const bool plot = Plot->IsPlot();
  if (plot ? !Plot->Usable() : !result_ || jobs_->Busy()) return;
  const QString path = ChooseFileToWrite(
      SaveChooser, QStringLiteral("Save measurement file"), QStringLiteral("Text files (*.txt)"),
      (plot ? Plot->PlotName() : QFileInfo(path_).completeBaseName()) + QStringLiteral(".txt"));
  if (path.isEmpty()) return;
  // The plot's ring records, or the photo's.
  const std::string text = plot ? PlotMeasurementFileText(Plot->PlotName().toStdString(), *Plot->Outcome())
                                : MeasurementFileText(*result_);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    MessageDlg(QStringLiteral("%1 was not saved: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
               TMsgDlgType::Error, mbOK);
  }
}

void TPhotoWindow::ExportClick() {
  if (!result_ || jobs_->Busy() || !plane_) return;
  const QString path = ChooseFileToWrite(
      ExportChooser, QStringLiteral("Export classified image"), QStringLiteral("PNG images (*.png)"),
      QFileInfo(path_).completeBaseName() + QStringLiteral("-classified.png"));
  if (path.isEmpty()) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    RgbImage image = ClassifiedImage(*plane_, 1, *result_);
    if (Light->Open()) DrawSunTracks(image, 1, Light->Tracks());
    WriteRgbPng(image, QFile::encodeName(path).toStdString());
    QGuiApplication::restoreOverrideCursor();
  } catch (const std::exception& e) {
    QGuiApplication::restoreOverrideCursor();
    MessageDlg(QStringLiteral("%1 was not saved: %2")
                   .arg(QDir::toNativeSeparators(path),
                        QString::fromStdString(e.what()).section(QStringLiteral(": "), -1)),
               TMsgDlgType::Error, mbOK);
  }
}

// ---- Remembered between runs ------------------------------------------------

QString TPhotoWindow::LastFolder() const {
  QSettings settings = ProgramSettings();
  const QString folder = settings.value(kGroup + QStringLiteral("/folder")).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
}

void TPhotoWindow::RememberFolder(const QString& file) {
  QSettings settings = ProgramSettings();
  settings.setValue(kGroup + QStringLiteral("/folder"), QFileInfo(file).absolutePath());
}

void TPhotoWindow::SaveSettings() {
  QSettings settings = ProgramSettings();
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("channel"), ChannelBox->currentText());
  settings.setValue(QStringLiteral("gamma"), GammaEdit->text());
  settings.setValue(QStringLiteral("stretch"), StretchBox->currentText());
  settings.setValue(QStringLiteral("exclude"), ExcludeEdit->text());
  settings.setValue(QStringLiteral("mask"), MaskBox->currentText());
  settings.setValue(QStringLiteral("mask-x"), MaskXEdit->text());
  settings.setValue(QStringLiteral("mask-y"), MaskYEdit->text());
  settings.setValue(QStringLiteral("mask-r"), MaskREdit->text());
  settings.setValue(QStringLiteral("lens"), LensBox->currentText());
  settings.setValue(QStringLiteral("max-angle"), MaxAngleEdit->text());
  settings.setValue(QStringLiteral("from"), FromEdit->text());
  settings.setValue(QStringLiteral("to"), ToEdit->text());
  settings.setValue(QStringLiteral("rings"), RingsBox->value());
  settings.setValue(QStringLiteral("segments"), SegmentsBox->value());
  settings.setValue(QStringLiteral("north"), NorthEdit->text());
  settings.setValue(QStringLiteral("facing"), FacingBox->currentText());
  settings.setValue(QStringLiteral("threshold"), ThresholdBox->currentText());
  settings.setValue(QStringLiteral("manual-threshold"), ThresholdSlider->value());
  QStringList quarters;
  for (int t : quarters_) quarters << QString::number(t);
  settings.setValue(QStringLiteral("quarter-thresholds"), quarters.join(QLatin1Char(',')));
  settings.setValue(QStringLiteral("zonal"), ZonalBox->isChecked());
}

void TPhotoWindow::SaveGeometry() {
  SaveWindowPlace(this, kGroup);
}

// The settings of the last run; each one that is not known (an older or
// edited file) keeps its default. Then the window's size and place, within
// the screen.
void TPhotoWindow::RestoreSettings() {
  QSettings settings = ProgramSettings();
  settings.beginGroup(kGroup);
  updating_ = true;
  const auto choose = [&settings](QComboBox* box, const QString& key) {
    const int index = box->findText(settings.value(key).toString());
    if (index >= 0) box->setCurrentIndex(index);
  };
  const auto text = [&settings](QLineEdit* edit, const QString& key) {
    if (settings.contains(key)) edit->setText(settings.value(key).toString());
  };
  const auto number = [&settings](QAbstractSlider* slider, QSpinBox* box, const QString& key) {
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    if (!ok) return;
    if (slider) slider->setValue(value);
    if (box) box->setValue(value);
  };
  choose(ChannelBox, QStringLiteral("channel"));
  text(GammaEdit, QStringLiteral("gamma"));
  if (settings.contains(QStringLiteral("stretch")))
    StretchBox->setCurrentText(settings.value(QStringLiteral("stretch")).toString());
  text(ExcludeEdit, QStringLiteral("exclude"));
  choose(MaskBox, QStringLiteral("mask"));
  text(MaskXEdit, QStringLiteral("mask-x"));
  text(MaskYEdit, QStringLiteral("mask-y"));
  text(MaskREdit, QStringLiteral("mask-r"));
  if (settings.contains(QStringLiteral("lens")))
    LensBox->setCurrentText(settings.value(QStringLiteral("lens")).toString());
  text(MaxAngleEdit, QStringLiteral("max-angle"));
  text(FromEdit, QStringLiteral("from"));
  text(ToEdit, QStringLiteral("to"));
  number(nullptr, RingsBox, QStringLiteral("rings"));
  number(nullptr, SegmentsBox, QStringLiteral("segments"));
  text(NorthEdit, QStringLiteral("north"));
  choose(FacingBox, QStringLiteral("facing"));
  number(ThresholdSlider, nullptr, QStringLiteral("manual-threshold"));
  choose(ThresholdBox, QStringLiteral("threshold"));
  ZonalBox->setChecked(settings.value(QStringLiteral("zonal"), ZonalBox->isChecked()).toBool());
  quarters_.clear();
  for (const QString& t :
       settings.value(QStringLiteral("quarter-thresholds")).toString().split(QLatin1Char(','))) {
    bool ok = false;
    const int value = t.toInt(&ok);
    if (ok && value >= 0 && value <= ThresholdSlider->maximum()) quarters_.push_back(value);
  }
  if (quarters_.size() != 4) quarters_.clear();
  updating_ = false;
  ShowFieldsInUse();
  if (SettingsFromControls()) SetStatus(QString());  // else it tells what is not accepted
  settings.endGroup();
  if (RestoreWindowPlace(this, kGroup)) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1240, 780);
  resize(QSize(1200, 720).boundedTo(free.size() - QSize(40, 60)));
}

void TPhotoWindow::RestoreDefaults() {
  SetDefaults();
  Light->RestoreDefaults();
  Reanalyse();
}
