#include "app/PhotoWindow.h"

#include <QCheckBox>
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
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

#include "app/Application.h"
#include "app/FitReport.h"
#include "app/Help.h"
#include "app/LatestJob.h"
#include "app/MessageBoxes.h"
#include "app/SaveDialog.h"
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
      Plane = std::make_shared<const ChannelPlane>(DecodePhotoFile(Path, Settings.Of));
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

// A number typed in a field (the user's decimal symbol) in the option form
// the settings parser reads.
std::string OptionNumber(const QLineEdit* field, const QString& what) {
  try {
    return FormatGeneral(
        RoundToDouble(ParseTypedNumber(field->text().trimmed().toStdString(), DecimalSeparator())), '.');
  } catch (const std::exception&) {
    throw PhotoError("the " + what.toStdString() + " \"" + field->text().toStdString() +
                     "\" is not a number");
  }
}

}  // namespace

// The reduced picture, scaled to the widget with its proportions kept, with
// the mask circle, the ring limits and the segment rays drawn over it.
class TPhotoView : public QWidget {
 public:
  explicit TPhotoView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setObjectName(QStringLiteral("PhotoView"));
  }

  void SetPicture(const QImage& image, int step, int width, int height) {
    image_ = image;
    step_ = step;
    width_ = width;
    height_ = height;
    update();
  }
  // The overlay in full-photo pixels; no result: none.
  void SetOverlay(const PhotoResult* result) {
    rings_.clear();
    segments_ = 0;
    if (result) {
      circle_ = result->Mask;
      const LensProjection lens(result->Settings);
      for (const RingLimits& ring : result->Rings) {
        rings_.push_back(lens.Radius(ring.From, circle_.Radius));
        rings_.push_back(lens.Radius(ring.To, circle_.Radius));
      }
      segments_ = result->Segments;
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (image_.isNull() || width_ <= 0) {
      painter.setPen(palette().color(QPalette::BrightText));
      painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Open a hemispherical photograph"));
      return;
    }
    const double scale =
        std::min(width() / static_cast<double>(width_), height() / static_cast<double>(height_));
    const QRectF target((width() - width_ * scale) / 2, (height() - height_ * scale) / 2,
                        image_.width() * step_ * scale, image_.height() * step_ * scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
    if (rings_.empty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    auto at = [&](double x, double y) {
      return QPointF(target.left() + x * scale, target.top() + y * scale);
    };
    const QPointF centre = at(circle_.X, circle_.Y);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 60, 60), 2));
    painter.drawEllipse(centre, circle_.Radius * scale, circle_.Radius * scale);
    const double inner = *std::min_element(rings_.begin(), rings_.end());
    const double outer = *std::max_element(rings_.begin(), rings_.end());
    // Yellow over a dark edge, seen on sky and on canopy alike.
    for (const QPen& pen : {QPen(QColor(0, 0, 0, 140), 3.2), QPen(QColor(255, 220, 0), 1.2)}) {
      painter.setPen(pen);
      for (double r : rings_) painter.drawEllipse(centre, r * scale, r * scale);
      // Segment j begins at azimuth 2 pi j / n from the top towards the left.
      for (int j = 0; j < segments_; ++j) {
        const double a = 2 * M_PI * j / segments_;
        const double dx = -std::sin(a), dy = -std::cos(a);
        painter.drawLine(at(circle_.X + inner * dx, circle_.Y + inner * dy),
                         at(circle_.X + outer * dx, circle_.Y + outer * dy));
      }
    }
    // Each segment's number beside the outer ring, in its middle.
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    const double label = outer * scale + QFontMetricsF(font).height();
    for (int j = 0; j < segments_ && segments_ <= 36; ++j) {
      const double a = 2 * M_PI * (j + 0.5) / segments_;
      const QPointF p = centre + QPointF(-std::sin(a) * label, -std::cos(a) * label);
      const QString number = QString::number(j + 1);
      const QFontMetricsF metrics(font);
      const double w = metrics.horizontalAdvance(number) + 6, h = metrics.height();
      const QRectF box(p.x() - w / 2, p.y() - h / 2, w, h);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, 170));
      painter.drawRoundedRect(box, 3, 3);
      painter.setPen(QColor(255, 220, 0));
      painter.drawText(box, Qt::AlignCenter, number);
    }
  }

 private:
  QImage image_;
  int step_ = 1, width_ = 0, height_ = 0;
  Circle circle_;
  std::vector<double> rings_;
  int segments_ = 0;
};

TPhotoWindow::TPhotoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Photograph"));
  setWindowTitle(QStringLiteral("Photograph"));
  setProperty("helpContext", kPhotographHelpContext);

  jobs_ = new TLatestJob(this);
  jobs_->Finished = [this](const TLatestJob::JobPtr& job, bool latest) {
    JobDone(static_cast<TPhotoJob&>(*job), latest);
  };
  view_ = new TPhotoView(this);
  name_ = new QLabel(this);
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  OpenButton = new QPushButton(QStringLiteral("&Open photo..."), this);

  ChannelBox = new QComboBox(this);
  for (const char* c : {"blue", "red", "green", "luma", "rgb", "gla", "2bg"})
    ChannelBox->addItem(QString::fromLatin1(c));
  GammaEdit = new QLineEdit(Number(2.2, 1), this);
  MaskBox = new QComboBox(this);
  MaskBox->addItems({QStringLiteral("centre"), QStringLiteral("auto"), QStringLiteral("none"),
                     QStringLiteral("typed X, Y, R")});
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
  LensBox->addItems({QStringLiteral("equidistant"), QStringLiteral("equisolid"),
                     QStringLiteral("stereographic"), QStringLiteral("orthographic")});
  for (const LensPreset& lens : LensPresets()) LensBox->addItem(QString::fromUtf8(lens.Name));
  LensBox->setToolTip(
      QStringLiteral("A projection, a lens, or poly:a1,a2,... (r/R per zenith angle in radians)"));
  MaxAngleEdit = new QLineEdit(Number(90, 0), this);
  FromEdit = new QLineEdit(Number(0, 0), this);
  ToEdit = new QLineEdit(Number(75, 0), this);
  RingsBox = new QSpinBox(this);
  RingsBox->setRange(0, 100);
  RingsBox->setValue(5);
  RingsBox->setSpecialValueText(QStringLiteral("analyser"));
  RingsBox->setToolTip(QStringLiteral("Rings equal in zenith angle; 0 gives the 5-ring analyser's rings"));
  SegmentsBox = new QSpinBox(this);
  SegmentsBox->setRange(1, 100);
  SegmentsBox->setValue(8);
  ThresholdBox = new QComboBox(this);
  ThresholdBox->addItems({QStringLiteral("otsu"), QStringLiteral("isodata"), QStringLiteral("manual")});
  ZonalBox = new QCheckBox(QStringLiteral("&Zonal (per quarter)"), this);
  ThresholdSlider = new QSlider(Qt::Horizontal, this);
  ThresholdSlider->setRange(0, 255);
  ThresholdSlider->setAccessibleName(QStringLiteral("Threshold"));
  ThresholdLabel = new QLabel(QStringLiteral("-"), this);
  ThresholdLabel->setMinimumWidth(
      QFontMetrics(font()).horizontalAdvance(QStringLiteral("000, 000, 000, 000")));
  ClassifiedBox = new QCheckBox(QStringLiteral("&Classified view (sky white, canopy black)"), this);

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
  row(QStringLiteral("C&hannel"), ChannelBox);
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
  range->addWidget(new QLabel(QStringLiteral("degrees"), this));
  row(QStringLiteral("Zenith &from"), FromEdit, range);
  row(QStringLiteral("&Rings"), RingsBox);
  row(QStringLiteral("&Segments"), SegmentsBox);
  auto* method = new QHBoxLayout;
  method->addWidget(ThresholdBox, 1);
  method->addWidget(ZonalBox);
  row(QStringLiteral("&Threshold"), ThresholdBox, method);
  auto* slider = new QHBoxLayout;
  slider->addWidget(ThresholdSlider, 1);
  slider->addWidget(ThresholdLabel);
  settings->addRow(QString(), slider);
  settings->addRow(QString(), ClassifiedBox);

  Table = new QTableWidget(this);
  Table->setObjectName(QStringLiteral("GapFractions"));
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Summary = new QLabel(this);
  Summary->setWordWrap(true);
  Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color: #b00000"));
  BusyBar = new QProgressBar(this);
  BusyBar->setRange(0, 0);
  BusyBar->setMaximumHeight(12);
  BusyBar->setTextVisible(false);
  BusyBar->setVisible(false);

  UseButton = new QPushButton(QStringLiteral("&Use for calculation"), this);
  UseButton->setToolTip(QStringLiteral("Makes the cells the main window's measurement table"));
  SaveButton = new QPushButton(QStringLiteral("Sa&ve measurement file..."), this);
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(UseButton);
  buttons->addWidget(SaveButton);
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);

  auto* left = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  top->addWidget(OpenButton);
  top->addWidget(name_, 1);
  left->addLayout(top);
  left->addWidget(view_, 1);
  left->addWidget(BusyBar);
  auto* right = new QVBoxLayout;
  right->addLayout(settings);
  right->addWidget(new QLabel(QStringLiteral("Gap fraction per ring (rows) and segment (columns):"), this));
  right->addWidget(Table, 1);
  right->addWidget(Summary);
  right->addWidget(status_);
  right->addLayout(buttons);
  auto* whole = new QHBoxLayout(this);
  whole->addLayout(left, 1);
  whole->addLayout(right, 1);

  const auto changed = [this] {
    if (!updating_) Reanalyse();
  };
  connect(OpenButton, &QPushButton::clicked, this, [this] { RunCommand([this] { OpenClick(); }); });
  connect(UseButton, &QPushButton::clicked, this, [this] { RunCommand([this] { UseClick(); }); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { RunCommand([this] { SaveClick(); }); });
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
  for (QComboBox* box : {ChannelBox, MaskBox, ThresholdBox})
    connect(box, &QComboBox::currentIndexChanged, this, changed);
  connect(LensBox->lineEdit(), &QLineEdit::editingFinished, this, changed);
  connect(LensBox, &QComboBox::activated, this, changed);
  for (QLineEdit* edit : {GammaEdit, MaskXEdit, MaskYEdit, MaskREdit, MaxAngleEdit, FromEdit, ToEdit})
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
  connect(ClassifiedBox, &QCheckBox::toggled, this, [this] { ShowResult(); });

  auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(helpKey, &QShortcut::activated, this,
          [] { RunCommand([] { ShowHelpTopic(kPhotographHelpContext); }); });
  auto* classify = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  connect(classify, &QShortcut::activated, ClassifiedBox, &QCheckBox::toggle);

  // Within the screen's free area.
  QSize size(1200, 720);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
  resize(size);
  ShowResult();
}

TPhotoWindow::~TPhotoWindow() {
  // A worker still decoding ends on its own; its outcome is no longer shown.
  jobs_->Finished = nullptr;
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
    path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open a hemispherical photograph"), QFileInfo(path_).absolutePath(),
        QStringLiteral("Photographs (*.jpg *.jpeg *.png *.tif *.tiff *.JPG *.JPEG *.PNG *.TIF *.TIFF);;"
                       "All files (*)"));
  }
  if (!path.isEmpty()) OpenPhoto(path);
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
    SetPhotoOption(s, "channel", ChannelBox->currentText().toStdString());
    SetPhotoOption(s, "gamma", OptionNumber(GammaEdit, QStringLiteral("gamma")));
    const int mask = MaskBox->currentIndex();
    const bool typed = mask == 3;
    for (QLineEdit* edit : {MaskXEdit, MaskYEdit, MaskREdit}) edit->setEnabled(typed);
    if (mask <= 2)
      SetPhotoOption(s, "mask", MaskBox->currentText().toStdString());
    else if (typed)
      SetPhotoOption(s, "mask",
                     OptionNumber(MaskXEdit, QStringLiteral("mask X")) + "," +
                         OptionNumber(MaskYEdit, QStringLiteral("mask Y")) + "," +
                         OptionNumber(MaskREdit, QStringLiteral("mask radius")));
    else
      SetPhotoOption(s, "camera", MaskBox->currentText().toStdString());
    SetPhotoOption(s, "lens", LensBox->currentText().trimmed().toStdString());
    SetPhotoOption(s, "max-angle", OptionNumber(MaxAngleEdit, QStringLiteral("max. angle")));
    SetPhotoOption(s, "from", OptionNumber(FromEdit, QStringLiteral("zenith angle from")));
    SetPhotoOption(s, "to", OptionNumber(ToEdit, QStringLiteral("zenith angle to")));
    SetPhotoOption(s, "rings", RingsBox->value() == 0 ? "analyser" : std::to_string(RingsBox->value()));
    SetPhotoOption(s, "segments", std::to_string(SegmentsBox->value()));
    SetPhotoOption(s, "threshold",
                   ThresholdBox->currentIndex() == 2 ? std::to_string(ThresholdSlider->value())
                                                     : ThresholdBox->currentText().toStdString());
    SetPhotoOption(s, "zonal", ZonalBox->isChecked() ? "true" : "false");
    ValidatePhotoSettings(s);
  } catch (const std::exception& e) {
    SetStatus(QString::fromStdString(e.what()));
    return std::nullopt;
  }
  return s;
}

void TPhotoWindow::Reanalyse() {
  // A typed circle starts from the circle on view.
  const PhotoResult* shown = result_ ? &*result_ : analysed_ ? &*analysed_ : nullptr;
  if (MaskBox->currentIndex() == 3 && shown && MaskXEdit->text().isEmpty() && MaskYEdit->text().isEmpty() &&
      MaskREdit->text().isEmpty()) {
    MaskXEdit->setText(Number(shown->Mask.X, 1));
    MaskYEdit->setText(Number(shown->Mask.Y, 1));
    MaskREdit->setText(Number(shown->Mask.Radius, 1));
  }
  if (!plane_) {
    if (SettingsFromControls()) SetStatus(QString());  // else it tells what is not accepted
    return;
  }
  const std::optional<PhotoSettings> settings = SettingsFromControls();
  if (!settings) {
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

void TPhotoWindow::Submit(std::shared_ptr<TPhotoJob> job) {
  jobs_->Submit(std::move(job));
  BusyBar->setVisible(true);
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
    // New settings made while this photo decoded were meant for the photo
    // on view, which this one now is.
    auto* waiting = static_cast<TPhotoJob*>(jobs_->Waiting().get());
    if (waiting && !waiting->Open) {
      waiting->Path = job.Path;
      waiting->Plane = plane_->Of == waiting->Settings.Of ? plane_ : nullptr;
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

void TPhotoWindow::ThresholdMoved(int value) {
  ThresholdLabel->setText(QString::number(value));
  if (!analysed_) return;
  updating_ = true;
  ThresholdBox->setCurrentIndex(2);  // the slider sets a manual threshold
  updating_ = false;
  try {
    result_ = Reclassify(*analysed_, value);
    SetStatus(QString());
  } catch (const std::exception& e) {
    result_.reset();
    SetStatus(QString::fromStdString(e.what()));
  }
  ShowResult();
}

void TPhotoWindow::ShowResult() {
  const PhotoResult* result = Result();
  UseButton->setEnabled(result != nullptr);
  SaveButton->setEnabled(result != nullptr);
  const PhotoResult* drawn = result ? result : (analysed_ ? &*analysed_ : nullptr);

  // The picture: the channel after gamma and stretch, or its classes.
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

  // The slider and its label show the threshold in use.
  updating_ = true;
  if (result && !result->Thresholds.empty()) {
    ThresholdSlider->setValue(result->Thresholds.front());
    QStringList values;
    for (int t : result->Thresholds) values << QString::number(t);
    ThresholdLabel->setText(values.join(QStringLiteral(", ")));
  }
  updating_ = false;

  Table->clear();
  if (!result) {
    Table->setRowCount(0);
    Table->setColumnCount(0);
    Summary->setText(plane_ ? QString() : QStringLiteral("No photograph open."));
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
      const int c = r * segments + s;
      auto* item = new QTableWidgetItem(Number(result->GapFractions[static_cast<std::size_t>(c)], 3));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setToolTip(QStringLiteral("%1 of %2 pixels sky")
                           .arg(result->SkyPixels[static_cast<std::size_t>(c)])
                           .arg(result->Pixels[static_cast<std::size_t>(c)]));
      if (result->SkyPixels[static_cast<std::size_t>(c)] == 0) {
        item->setBackground(QColor(255, 225, 200));
        item->setToolTip(
            item->toolTip() + QStringLiteral("; no sky: T set to ") +
            QString::fromStdString(FormatGeneral(result->Table[c + 1].Transmittance, DecimalSeparator())));
      }
      Table->setItem(r, s, item);
    }
    auto* ring = new QTableWidgetItem(Number(result->RingGapFractions[static_cast<std::size_t>(r)], 3));
    ring->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = ring->font();
    bold.setBold(true);
    ring->setFont(bold);
    Table->setItem(r, segments, ring);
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
    text += QStringLiteral(" %1 cell(s) without sky (shaded; their T is half a pixel).")
                .arg(result->Warnings.size());
  Summary->setText(text);
  QStringList warnings;
  for (const std::string& w : result->Warnings) warnings << QString::fromStdString(w);
  Summary->setToolTip(warnings.join(QLatin1Char('\n')));
}

void TPhotoWindow::UseClick() {
  if (!result_ || !UsePhoto) return;
  UsePhoto(*result_, path_);
}

void TPhotoWindow::SaveClick() {
  if (!result_) return;
  QString path;
  if (SaveChooser) {
    path = SaveChooser();
  } else {
    TSaveDialog dialog(this, QStringLiteral("Save measurement file"));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setDirectory(QFileInfo(path_).absolutePath());
    dialog.selectFile(QFileInfo(path_).completeBaseName() + QStringLiteral(".txt"));
    if (dialog.exec() != QDialog::Accepted) return;
    path = dialog.Chosen;
  }
  if (path.isEmpty()) return;
  const std::string text = MeasurementFileText(*result_);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    MessageDlg(QStringLiteral("%1 was not saved: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
               TMsgDlgType::Error, mbOK);
  }
}
