#include "app/FitReport.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "analysis/AnalysisOptionCheck.h"
#include "app/Application.h"
#include "app/FitPlot.h"
#include "app/Help.h"
#include "app/MessageBoxes.h"
#include "app/ProgramSettings.h"
#include "app/ReportExport.h"
#include "app/SaveDialog.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlotSource.h"
#include "util/NumberText.h"

using namespace duroridu;

// A run of Monte Carlo draws on a worker thread (TLatestJob: a run for
// newer settings stops it). Cancel stops it as well, but its report, without
// the interval, is still the one for the settings on view. The window reads
// how far it got.
struct TFitReport::DrawJob : TLatestJob::Job, AnalysisProgress {
  MeasurementSource Source;  // the worker's own copies
  AnalysisOptions Options;
  std::atomic<bool> Cancelled{false};
  std::atomic<int> Done{0};
  int Total = 0;
  std::optional<CanopyReport> Result;  // written by the worker before it ends
  bool Continue(int drawsDone, int /*drawsTotal*/) override {
    Done.store(drawsDone, std::memory_order_relaxed);
    return !StopAsked() && !Cancelled.load(std::memory_order_relaxed);
  }
  void Run() override;
};

namespace {

// The plots' size in files: logical pixels at 96 per inch (8.5 × 3.5 in).
constexpr int kPlotWidth = 816;
constexpr int kPlotHeight = 336;
constexpr double kPngDotsPerInch = 300;
// Draws that take longer than this show their progress.
constexpr int kProgressDelayMs = 300;

QChar Separator() {
  return QLatin1Char(DecimalSeparator());
}

// A figure for reading: four significant digits.
QString Short(double value) {
  return NumberText(value, 4, Separator());
}
// A figure with a fixed number of decimals, so that figures of one kind
// line up ("51.21 to 61.80").
QString Fixed(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2) text.remove(0, 1);
  return text.replace(QLatin1Char('.'), Separator());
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

// The cautions of the analysis (one or two view angles, a third column that
// cannot be SDs, lack of fit), each in a box of its own at the top.
QString Cautions(const CanopyReport& r) {
  QString html;
  for (const std::string& caution : r.Cautions)
    html += QStringLiteral(
                "<table width='100%' cellpadding='4' style='background-color:#fff3cd; margin-bottom:4px'>"
                "<tr><td style='color:#8b0000'><b>Caution:</b> %1.</td></tr></table>")
                .arg(Escaped(caution));
  return html;
}

// X, LAI and MLA as the calculation gives them; X and MLA marked when the
// records do not determine X.
QString TripleRows(const CanopyReport& r) {
  QString html;
  const std::pair<const char*, double> triple[] = {
      {"X", r.Triple->X}, {"LAI", r.Triple->LAI}, {"MLA", r.Triple->MLA}};
  for (const auto& [name, value] : triple) {
    const QString text = Escaped(QString::fromStdString(FormatFixed(value, DecimalSeparator())).trimmed());
    const bool marked = !r.XDetermined() && std::string(name) != "LAI";
    html +=
        Row(QLatin1String(name),
            marked ? QStringLiteral("<i>%1</i> &nbsp; (the calculation gives %2)").arg(Escaped(r.XWhy), text)
                   : QStringLiteral("<b>%1</b> &nbsp; (%2)").arg(text, Full(value)));
  }
  html += Row(QStringLiteral("Exact mean leaf angle"),
              r.MlaExact.Value
                  ? Fixed(*r.MlaExact.Value, 2) + QStringLiteral("° (the MLA above is an approximation)")
                  : Absent(r.MlaExact.Why));
  return html;
}

// A photo's (or a plot's) log-average fit beside the ring-mean triple above it.
QString LogAverageRow(const std::optional<TResultTriple>& logAverage) {
  const QString name = QStringLiteral("Log-average fit");
  if (!logAverage) return Row(name, Absent("no result"));
  const TResultTriple& t = *logAverage;
  return Row(name, QStringLiteral("X %1, LAI %2, MLA %3 (clumping-corrected; the X, LAI and MLA above fit "
                                  "the ring means)")
                       .arg(Short(t.X), Short(t.LAI), Short(t.MLA)));
}

// The joint fit at the returned X.
QString FitRows(const CanopyReport& r) {
  QString html;
  html += Row(QStringLiteral("LAI at the returned X"),
              r.LAIStar.Value ? Fixed(*r.LAIStar.Value, 3) : Absent(r.LAIStar.Why));
  html += Row(QStringLiteral("RMSE of ln T"),
              r.RmseLogT.Value ? Fixed(*r.RmseLogT.Value, 4) : Absent(r.RmseLogT.Why));
  html += Row(QStringLiteral("SE of LAI (joint fit)"),
              r.SeLAI.Value ? Fixed(*r.SeLAI.Value, 3) : Absent(r.SeLAI.Why));
  html +=
      Row(QStringLiteral("SE of X (joint fit)"), r.SeX.Value ? Fixed(*r.SeX.Value, 3) : Absent(r.SeX.Why));
  return html;
}

// Miller's LAI, LAI at 57.5°, DIFN and clumping.
QString RingRows(const CanopyReport& r) {
  QString html;
  const char* weights = r.Weights == RingWeights::Current   ? "the current manual's ring weights"
                        : r.Weights == RingWeights::Earlier ? "the earlier manual's ring weights"
                                                            : "weights from the ring angles";
  html += Row(QStringLiteral("Miller's LAI"),
              r.MillerLAI.Value
                  ? Fixed(*r.MillerLAI.Value, 3) + QStringLiteral(" (%1)").arg(QLatin1String(weights))
                  : Absent(r.MillerLAI.Why));
  QString hinge = Absent(r.LAI57.Why);
  if (const auto& l = r.LAI57.Value) {
    hinge = l->Method == HingeMethod::Ring
                ? QStringLiteral("%1 (ring at %2°)").arg(Fixed(l->LAI, 3), Short(l->Angles[0]))
                : QStringLiteral("%1 (interpolated between the rings at %2° and %3°)")
                      .arg(Fixed(l->LAI, 3), Short(l->Angles[0]), Short(l->Angles[1]));
  }
  html += Row(QStringLiteral("LAI at 57.5°"), hinge);
  html += Row(QStringLiteral("DIFN"), r.Difn.Value ? Fixed(*r.Difn.Value, 3) : Absent(r.Difn.Why));
  html += Row(QStringLiteral("Clumping Ω"),
              r.Omega.Value ? QStringLiteral("%1 (L<sub>eff</sub> %2, L<sub>LX</sub> %3)")
                                  .arg(Fixed(r.Omega.Value->Omega, 3), Fixed(r.Omega.Value->LAIEffective, 3),
                                       Fixed(r.Omega.Value->LAILX, 3))
                            : Absent(r.Omega.Why));
  return html;
}

// The interval (or that it is being computed) and the weighted fit.
QString UncertaintyRows(const CanopyReport& r, bool busy, int draws) {
  QString html;
  if (busy) {
    html += Row(QStringLiteral("95% interval"),
                QStringLiteral("<i>computing (%1 Monte Carlo draws)…</i>").arg(draws));
  } else if (const auto& interval = r.Uncertainty.Value) {
    html += Row(QStringLiteral("95% interval"),
                QStringLiteral("X %1 to %2; LAI %3 to %4; MLA %5 to %6 (%7 Monte Carlo draws; measurement "
                               "noise only, not lack of fit)")
                    .arg(Fixed(interval->X[0], 3), Fixed(interval->X[1], 3), Fixed(interval->LAI[0], 3),
                         Fixed(interval->LAI[1], 3), Fixed(interval->MLA[0], 2), Fixed(interval->MLA[1], 2))
                    .arg(interval->Draws));
  } else {
    html += Row(QStringLiteral("95% interval"), Absent(r.Uncertainty.Why));
  }
  if (!r.ThirdColumnNote.empty())
    html += Row(QStringLiteral("Third column"), QStringLiteral("<i>%1</i>").arg(Escaped(r.ThirdColumnNote)));
  QString weighted = Absent(r.Weighted.Why);
  if (const auto& w = r.Weighted.Value) {
    const auto se = [](const std::optional<double>& v) { return v ? Fixed(*v, 3) : QStringLiteral("–"); };
    weighted = QStringLiteral("X %1 (SE %2), LAI %3 (SE %4); χ² %5 on %6 df, p %7")
                   .arg(Fixed(w->X, 3), se(w->SeX), Fixed(w->LAI, 3), se(w->SeLAI), Short(w->ChiSquare))
                   .arg(w->DegreesOfFreedom)
                   .arg(w->PValue ? Short(*w->PValue) : QStringLiteral("–"));
  }
  html += Row(QStringLiteral("Weighted fit"), weighted);
  return html;
}

// A field's label without its mnemonic: "Angles &from" -> "Angles from".
QString FieldName(const QLineEdit* field) {
  if (const auto* label = qobject_cast<const QLabel*>(field->property("label").value<QObject*>()))
    return label->text().remove(QLatin1Char('&'));
  return field->objectName();
}

std::optional<double> AngleFrom(const QLineEdit* field) {
  const QString text = field->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  try {
    return RoundToDouble(ParseTypedNumber(text.toStdString(), DecimalSeparator()));
  } catch (const CommandError&) {
    throw CommandError(FieldName(field).toStdString() + ": '" + text.toStdString() + "' is not a number");
  }
}

// The width of `characters` digits in a field of `widget`'s font, with the
// field's frame and margins.
int FieldWidth(const QWidget* widget, int characters) {
  return widget->fontMetrics().horizontalAdvance(QString(characters, QLatin1Char('0'))) + 16;
}

}  // namespace

QRect PlaceBeside(const QRect& owner, const QSize& size, const QSize& minimum, const QRect& available) {
  QRect placed(QPoint(), size.boundedTo(available.size()));
  const int top = std::clamp(owner.top(), available.top(), available.bottom() + 1 - placed.height());
  const int roomRight = available.right() - owner.right();
  const int roomLeft = owner.left() - available.left();
  if (roomRight >= minimum.width() || roomLeft >= minimum.width()) {
    // Beside it, narrower when that is what there is room for.
    if (roomRight >= placed.width() || (roomRight >= roomLeft && roomLeft < placed.width())) {
      placed.setWidth(std::min(placed.width(), roomRight));
      placed.moveTopLeft(QPoint(owner.right() + 1, top));
    } else {
      placed.setWidth(std::min(placed.width(), roomLeft));
      placed.moveTopLeft(QPoint(owner.left() - placed.width(), top));
    }
  } else {  // over the main window, at the screen's right edge
    placed.moveTopLeft(QPoint(available.right() + 1 - placed.width(), top));
  }
  // Wholly on the screen.
  placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() + 1 - placed.width()));
  placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() + 1 - placed.height()));
  return placed;
}

TFitReport::TFitReport(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FitReport"));
  setWindowTitle(QStringLiteral("Fit report"));
  setProperty("helpContext", kFitReportHelpContext);

  CreateSummary();
  QLayout* settings = CreateSettings();
  CreatePlotAndTable();
  QLayout* buttons = CreateButtons();
  CreateProgressRow();
  Arrange(settings, buttons);
  Connect();
  SetCalculation(nullptr);
}

TFitReport::~TFitReport() {
  SaveWindowPlace(this, QStringLiteral("FitReport"));
  // Workers still drawing stop at their next draw (well within 0.1 s); the
  // window waits for them, so that none outlives the program.
  draws_->Finished = nullptr;
  delete draws_;
}

void TFitReport::CreateSummary() {
  Summary = new QTextBrowser(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  Summary->setOpenLinks(false);
  Summary->setMinimumHeight(90);
}

QLayout* TFitReport::CreateSettings() {
  auto field = [this](const char* name, const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setMinimumWidth(FieldWidth(edit, 8));
    edit->setMaximumWidth(FieldWidth(edit, 12));
    return edit;
  };
  MinAngleEdit = field("MinAngleEdit", QStringLiteral("any"));
  MaxAngleEdit = field("MaxAngleEdit", QStringLiteral("any"));
  DropRingsEdit = field("DropRingsEdit", QStringLiteral("none"));
  DropRingsEdit->setToolTip(
      QStringLiteral("Ring numbers, 1 for the smallest angle, separated by blanks or commas"));
  DrawsSpin = new QSpinBox(this);
  DrawsSpin->setObjectName(QStringLiteral("DrawsSpin"));
  DrawsSpin->setRange(0, kMaxDraws);
  DrawsSpin->setValue(1000);
  DrawsSpin->setKeyboardTracking(false);
  DrawsSpin->setToolTip(QStringLiteral("Monte Carlo draws for the interval; 0 switches it off"));
  EarlierWeightsCheck = new QCheckBox(QStringLiteral("&Earlier ring weights"), this);
  EarlierWeightsCheck->setObjectName(QStringLiteral("EarlierWeightsCheck"));
  ThirdColumnBox = new QComboBox(this);
  ThirdColumnBox->setObjectName(QStringLiteral("ThirdColumnBox"));
  ThirdColumnBox->addItem(QStringLiteral("SD of one reading"), QLatin1String(SdKindName(SdKind::Sd)));
  ThirdColumnBox->addItem(QStringLiteral("SE of the record"), QLatin1String(SdKindName(SdKind::Se)));
  ThirdColumnBox->setToolTip(
      QStringLiteral("What the third column holds: the SD of a single reading, or the SE of a record that is "
                     "the mean of N readings (SD/√N)"));

  // Two rows, so that the fields keep their width in a narrow window.
  auto* rows = new QVBoxLayout;
  auto* ring = new QHBoxLayout;
  auto* draws = new QHBoxLayout;
  auto addLabel = [this](QHBoxLayout* row, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    buddy->setProperty("label", QVariant::fromValue<QObject*>(label));
    row->addWidget(label);
    row->addWidget(buddy);
  };
  addLabel(ring, QStringLiteral("Angles &from"), MinAngleEdit);
  addLabel(ring, QStringLiteral("&to"), MaxAngleEdit);
  ring->addSpacing(12);
  addLabel(ring, QStringLiteral("&Drop rings"), DropRingsEdit);
  ring->addStretch(1);
  addLabel(draws, QStringLiteral("Monte Carlo d&raws"), DrawsSpin);
  draws->addSpacing(12);
  addLabel(draws, QStringLiteral("T&hird column"), ThirdColumnBox);
  draws->addSpacing(12);
  draws->addWidget(EarlierWeightsCheck);
  draws->addStretch(1);
  rows->addLayout(ring);
  rows->addLayout(draws);
  return rows;
}

void TFitReport::CreatePlotAndTable() {
  Plot = new TFitPlot(this);

  Table = new QTableWidget(this);
  Table->setObjectName(QStringLiteral("Table"));
  Table->setColumnCount(static_cast<int>(ReportColumns().size()));
  Table->setHorizontalHeaderLabels(ReportColumns());
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->verticalHeader()->setVisible(false);
  // Columns at least as wide as their header and cells (FitColumns); a
  // narrow window scrolls rather than cut a header.
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Table->viewport()->installEventFilter(this);
  Table->setMinimumHeight(90);
  // One stop of the Tab key: the arrows move within the table.
  Table->setTabKeyNavigation(false);
}

QLayout* TFitReport::CreateButtons() {
  CopyTableButton = new QPushButton(QStringLiteral("&Copy table"), this);
  SaveCsvButton = new QPushButton(QStringLiteral("&Save CSV..."), this);
  SavePlotButton = new QPushButton(QStringLiteral("Save &plot..."), this);
  CloseButton = new QPushButton(QStringLiteral("C&lose"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CopyTableButton);
  buttons->addWidget(SaveCsvButton);
  buttons->addWidget(SavePlotButton);
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  return buttons;
}

void TFitReport::CreateProgressRow() {
  ProgressRow = new QWidget(this);
  ProgressRow->setObjectName(QStringLiteral("ProgressRow"));
  auto* row = new QHBoxLayout(ProgressRow);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("Monte Carlo draws:"), ProgressRow);
  Progress = new QProgressBar(ProgressRow);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setFormat(QStringLiteral("%v of %m"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), ProgressRow);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  row->addWidget(label);
  row->addWidget(Progress, 1);
  row->addWidget(CancelButton);
  ProgressRow->hide();
  draws_ = new TLatestJob(this);
  draws_->Finished = [this](const TLatestJob::JobPtr& ended, bool latest) { DrawEnded(ended, latest); };
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);
}

void TFitReport::Arrange(QLayout* settings, QLayout* buttons) {
  // Everything above the buttons scrolls when the screen is lower than the
  // report's least height (a laptop screen at 200 %); the buttons stay in view.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(Summary, 2);
  column->addLayout(settings);
  column->addWidget(ProgressRow);
  column->addWidget(Plot, 3);
  column->addWidget(Table, 2);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("ReportScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  auto* window = new QVBoxLayout(this);
  window->addWidget(scroll, 1);
  window->addLayout(buttons);
  resize(900, 820);
  // Tab goes through the settings, the plot-free table and the buttons.
  QWidget* order[] = {Summary,        MinAngleEdit,        MaxAngleEdit, DropRingsEdit, DrawsSpin,
                      ThirdColumnBox, EarlierWeightsCheck, CancelButton, Table,         CopyTableButton,
                      SaveCsvButton,  SavePlotButton,      CloseButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TFitReport::Connect() {
  for (QLineEdit* field : {MinAngleEdit, MaxAngleEdit, DropRingsEdit})
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
      if (field->isModified()) {
        field->setModified(false);
        Recompute();
      }
    });
  connect(DrawsSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { Recompute(); });
  connect(EarlierWeightsCheck, &QCheckBox::toggled, this, [this] { Recompute(); });
  connect(ThirdColumnBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { Recompute(); });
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
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelDraws(); });
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });

  auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(helpKey, &QShortcut::activated, this,
          [] { RunCommand([] { ShowHelpTopic(kFitReportHelpContext); }); });
  auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

// Each column as wide as its header and cells, the width that is left
// shared out among them.
void TFitReport::FitColumns() {
  QHeaderView* header = Table->horizontalHeader();
  const int columns = header->count();
  std::vector<int> widths(static_cast<std::size_t>(columns));
  int total = 0;
  for (int column = 0; column < columns; ++column) {
    const int cells = static_cast<QAbstractItemView*>(Table)->sizeHintForColumn(column);
    widths[static_cast<std::size_t>(column)] = std::max(cells, header->sectionSizeHint(column));
    total += widths[static_cast<std::size_t>(column)];
  }
  const int spare = std::max(0, Table->viewport()->width() - total);
  for (int column = 0; column < columns; ++column)
    header->resizeSection(column, widths[static_cast<std::size_t>(column)] + spare / columns +
                                      (column < spare % columns ? 1 : 0));
}

bool TFitReport::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Table->viewport() && event->type() == QEvent::Resize) FitColumns();
  return QWidget::eventFilter(watched, event);
}

void TFitReport::hideEvent(QHideEvent* event) {
  SaveWindowPlace(this, QStringLiteral("FitReport"));
  QWidget::hideEvent(event);
}

void TFitReport::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused button, as space does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    if (auto* push = qobject_cast<QPushButton*>(focusWidget())) {
      push->animateClick();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TFitReport::Place(const QWidget* owner) {
  if (placed_) return;  // where the user left it, while the program runs
  placed_ = true;
  if (RestoreWindowPlace(this, QStringLiteral("FitReport"))) return;  // where the last run left it
  const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The window frame as the main window's, when it has one.
  QMargins frame;
  if (owner && owner->isVisible()) {
    const QRect outer = owner->frameGeometry(), inner = owner->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  const QSize wanted = QSize(900, 820).expandedTo(minimumSizeHint()).grownBy(frame);
  const QRect ownerFrame = owner ? owner->frameGeometry() : QRect(available.topLeft(), QSize(0, 0));
  const QRect outer =
      PlaceBeside(ownerFrame, wanted, minimumSizeHint().grownBy(frame).expandedTo(QSize(700, 0)), available);
  const QRect inner = outer.marginsRemoved(frame);
  resize(inner.size().expandedTo(minimumSizeHint()));
  move(outer.topLeft());
}

AnalysisOptions TFitReport::Options() const {
  AnalysisOptions options;
  options.MinAngle = AngleFrom(MinAngleEdit);
  options.MaxAngle = AngleFrom(MaxAngleEdit);
  // The core's check of the ring list, as for the command line.
  std::string error;
  const std::optional<std::vector<int>> rings =
      ParseRingList(DropRingsEdit->text().toStdString(), OptionSpelling::Label, error);
  if (!rings) throw CommandError(error);
  options.DropRings = *rings;
  options.EarlierWeights = EarlierWeightsCheck->isChecked();
  options.Draws = DrawsSpin->value();
  options.ThirdColumn =
      SdKindFromName(ThirdColumnBox->currentData().toString().toStdString()).value_or(SdKind::Sd);
  options.TextSeparator = DecimalSeparator();
  return options;
}

void TFitReport::SetCalculation(const TCalculation* calculation) {
  if (calculation)
    calculation_ = *calculation;
  else
    calculation_.reset();
  Recompute();
}

namespace {

// The report of the pipeline's analysis of `source`; throws CommandError
// with the pipeline's message when there is none.
CanopyReport Analyse(const MeasurementSource& source, const AnalysisOptions& options) {
  PipelineOptions run;
  run.Stage = PipelineStage::Analyse;
  run.Analysis = options;
  PipelineOutcome outcome = RunPipeline(source, run);
  if (!outcome.Report) throw CommandError(outcome.Message);
  return std::move(*outcome.Report);
}

}  // namespace

void TFitReport::DrawJob::Run() {
  AnalysisOptions withProgress = Options;
  withProgress.Progress = this;
  try {
    Result = Analyse(Source, withProgress);
  } catch (const std::exception&) {
    // The exact fit on view told of the error already; the interval stays absent.
  }
}

// The exact fit and the figures without draws take a moment and are shown
// at once; the draws follow on a worker thread.
void TFitReport::Recompute() {
  draws_->Discard();  // a worker of earlier settings stops at its next draw
  job_.reset();       // its result, when it comes, is for other settings
  progressTimer_->stop();
  ProgressRow->hide();
  report_.reset();
  if (calculation_) {
    RunCommand([this] {
      const AnalysisOptions options = Options();
      AnalysisOptions quick = options;
      quick.Draws = 0;
      MeasurementSource source = calculation_->Source();  // a copy of the photo's cells: made once
      report_ = Analyse(source, quick);
      if (options.Draws > 0 && report_->Triple) StartDraws(options, std::move(source));
    });
  }
  ShowReport();
}

bool TFitReport::Busy() const {
  return job_ != nullptr;
}

void TFitReport::CancelDraws() {
  if (job_) job_->Cancelled = true;
}

void TFitReport::StartDraws(const AnalysisOptions& options, MeasurementSource source) {
  auto job = std::make_shared<DrawJob>();
  job->Total = options.Draws;
  job->Source = std::move(source);
  job->Options = options;
  job_ = job;
  draws_->Submit(job);
  Progress->setRange(0, job->Total);
  Progress->setValue(0);
  progressTimer_->start();
  QTimer::singleShot(kProgressDelayMs, this, [this, job] {
    if (job == job_) ProgressRow->show();
  });
}

void TFitReport::ShowProgress() {
  if (job_) Progress->setValue(job_->Done.load(std::memory_order_relaxed));
}

void TFitReport::DrawEnded(const TLatestJob::JobPtr& ended, bool latest) {
  if (!latest || ended != job_) return;  // settings or calculation changed meanwhile
  if (job_->Result) report_ = std::move(job_->Result);
  DrawsFinished();
}

void TFitReport::DrawsFinished() {
  job_.reset();
  progressTimer_->stop();
  ProgressRow->hide();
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
  SaveCsvButton->setEnabled(report_.has_value() && !Busy());  // not without the interval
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
  // Warnings of the reader are listed at the end; a line at the top says so.
  if (!read.Warnings.empty()) {
    const int count = static_cast<int>(read.Warnings.size());
    html += QStringLiteral("<p style='color:#8b0000'><b>%1 %2 — see below</b></p>")
                .arg(count)
                .arg(count == 1 ? QStringLiteral("warning") : QStringLiteral("warnings"));
  }
  html += QStringLiteral("<p><b>File:</b> %1</p>")
              .arg(read.FileName.isEmpty() ? QStringLiteral("(none)") : Escaped(read.FileName));
  if (calculation_->Photo) {
    // How the photo was analysed, so that a saved report says it, and its
    // cover figures; a figure without a value (FIPAR without a sun) is left
    // out of the line.
    QStringList settings;
    for (const auto& [name, value] : PhotoSettingRows(*calculation_->Photo))
      if (!value.isEmpty())
        settings << Escaped(name.mid(name.indexOf(QLatin1Char('.')) + 1) + QStringLiteral(" ") + value);
    html += QStringLiteral("<p><b>Photo:</b> %1</p>").arg(settings.join(QStringLiteral(", ")));
  }
  if (const PlotResult* plot = calculation_->Plot.get()) {
    // The photos the plot pooled, each with its threshold.
    QStringList photos;
    for (std::size_t m = 0; m < plot->Members.size(); ++m) {
      if (!plot->Used[m] || !plot->Members[m].Photo) continue;
      QStringList thresholds;
      for (int t : plot->Members[m].Photo->Thresholds) thresholds << QString::number(t);
      photos << Escaped(QFileInfo(QString::fromStdString(plot->MemberNames[m])).fileName()) +
                    QStringLiteral(" (threshold ") + thresholds.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    html += QStringLiteral("<p><b>Plot:</b> the ring means of %1 photos: %2</p>")
                .arg(photos.size())
                .arg(photos.join(QStringLiteral(", ")));
  }
  if (!report_) {
    html += QStringLiteral("<p>The options above give no report.</p>");
    Summary->setHtml(html);
    return;
  }
  const CanopyReport& r = *report_;
  html += Cautions(r);
  // "15 records: 14 used, 1 ignored (zero transmittance)"
  const int records = r.RecordsRead + read.Ignored;
  QString counts = QStringLiteral("<b>%1 %2:</b> %3 used")
                       .arg(records)
                       .arg(records == 1 ? QStringLiteral("record") : QStringLiteral("records"))
                       .arg(r.UsedSlots.size());
  if (!r.Selection.empty() && r.Selection != "all records")
    counts += QStringLiteral(" (%1)").arg(Escaped(r.Selection));
  if (read.Ignored > 0) counts += QStringLiteral(", %1 ignored (zero transmittance)").arg(read.Ignored);
  if (read.CorrectedZeros > 0)
    counts += QStringLiteral(", %1 zero %2 corrected")
                  .arg(read.CorrectedZeros)
                  .arg(read.CorrectedZeros == 1 ? QStringLiteral("transmittance")
                                                : QStringLiteral("transmittances"));
  html += QStringLiteral("<p>%1</p>").arg(counts);
  if (r.Error)
    html += QStringLiteral("<p style='color:#8b0000'><b>No result:</b> %1</p>").arg(Escaped(*r.Error));
  if (r.Triple) {
    if (r.XAtBound)
      html += QStringLiteral(
          "<p style='color:#8b0000'><b>Warning:</b> X ran into the edge of the search interval (0.1 to 10). "
          "The data ask for a leaf angle distribution the fit cannot reach, so X, LAI and MLA are not "
          "to be trusted.</p>");
    html += QStringLiteral("<table>");
    html += TripleRows(r);
    if (calculation_->Photo) html += LogAverageRow(calculation_->Photo->LogAverage);
    if (calculation_->Plot) html += LogAverageRow(calculation_->Plot->LogAverage.Triple);
    html += FitRows(r);
    html += RingRows(r);
    html += UncertaintyRows(r, Busy(), DrawsSpin->value());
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
  FitColumns();
}

void TFitReport::CopyTable() {
  if (report_) QApplication::clipboard()->setText(TableTsv(*report_));
}

bool TFitReport::SaveCsv(const QString& path) {
  if (!report_ || !calculation_) return false;
  QString error;
  if (SaveFileAtomically(
          path, ReportCsv(*report_, calculation_->Read, calculation_->Photo.get(), calculation_->Plot.get()),
          &error))
    return true;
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

QString TypedSavePath(const QString& typed, const QString& folder, const QString& suffix, QString* error) {
  QString name = typed;
  if (name.trimmed().isEmpty()) {
    *error = QStringLiteral("Type a file name.");
    return QString();
  }
  if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
    name = QDir::homePath() + name.mid(1);
  QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
  const QFileInfo info(path);
  if (info.isDir()) return path;  // the dialog goes into it
  if (name.endsWith(QLatin1Char('/'))) {
    *error = QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(path));
    return QString();
  }
  if (!suffix.isEmpty() && info.suffix().isEmpty()) path += QLatin1Char('.') + suffix;
  const QFileInfo file(path);
  if (file.fileName().toUtf8().size() > 255) {
    *error = QStringLiteral("The name %1 is too long for a file name.").arg(file.fileName());
    return QString();
  }
  if (!file.absoluteDir().exists()) {
    *error =
        QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(file.absolutePath()));
    return QString();
  }
  return path;
}

QString TFitReport::ChooseFile(const QString& caption, const QString& filters) {
  if (FileChooser) return FileChooser(caption, filters);
  TSaveDialog dialog(this, caption);
  dialog.setObjectName(QStringLiteral("SaveDialog"));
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
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.Chosen;
}
