#include "app/PlotPhotoList.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Application.h"
#include "app/LatestJob.h"
#include "photo/PhotoAnalysis.h"
#include "photo/PhotoImage.h"
#include "pipeline/PlotSource.h"
#include "util/NumberText.h"

using namespace duroridu;

namespace {

// One request: every photo of the list with one set of settings, pooled by
// the core as `duroridu-cli plot` pools them.
struct TPlotJob : TLatestJob::Job {
  void Run() override {
    std::vector<MeasurementSource> members;
    for (const std::string& path : Paths) members.push_back(MeasurementSource::Photo(path, Settings));
    PipelineOptions options;
    options.Stage = PipelineStage::Analyse;
    options.Analysis.Draws = 0;  // the window shows no interval
    options.Analysis.TextSeparator = Separator;
    options.Stop = [this] { return StopAsked(); };
    // Every core: the window waits for nothing else.
    RunPipeline(MeasurementSource::Plot(Name, std::move(members), 0), options, *Outcome);
  }

  std::vector<std::string> Paths;  // encoded for the file system
  std::string Name;
  photo::PhotoSettings Settings;
  char Separator = '.';
  std::shared_ptr<PipelineOutcome> Outcome = std::make_shared<PipelineOutcome>();
};

QString Fixed(double value, int digits) {
  return QString::fromStdString(
      FormatNumber(value, {NumberFormat::Style::Fixed, digits, DecimalSeparator()}));
}

QString Fixed(const std::optional<double>& value, int digits) {
  return value ? Fixed(*value, digits) : QString();
}

QTableWidgetItem* NumberItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

QTableWidget* MakeTable(QWidget* parent, const QStringList& columns) {
  auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
  table->setHorizontalHeaderLabels(columns);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setTabKeyNavigation(false);  // one Tab stop; the arrows move within
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

}  // namespace

TPlotPhotoList::TPlotPhotoList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlotPhotos"));
  jobs_ = new TLatestJob(this);
  jobs_->Finished = [this](const TLatestJob::JobPtr& job, bool latest) {
    if (!latest) return;
    outcome_ = static_cast<TPlotJob&>(*job).Outcome;
    ShowOutcome();
    emit Shown();
  };

  caption_ = new QLabel(this);
  // Cut at the panel's edge rather than widening it (the whole text in its tip).
  caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AddButton = new QPushButton(QStringLiteral("&Add photos..."), this);
  AddButton->setToolTip(QStringLiteral("Adds photos of the same plot, analysed with the same settings"));
  RemoveButton = new QPushButton(QStringLiteral("Remove"), this);
  RemoveButton->setToolTip(
      QStringLiteral("Removes the selected photos from the plot (also Delete in the list)"));
  Photos = MakeTable(this, {QStringLiteral("Photo"), QStringLiteral("X"), QStringLiteral("LAI"),
                            QStringLiteral("MLA"), QStringLiteral("Threshold"), QStringLiteral("Note")});
  Photos->setObjectName(QStringLiteral("PlotPhotoTable"));
  Photos->setAccessibleName(QStringLiteral("Photos of the plot"));
  Photos->setSelectionBehavior(QAbstractItemView::SelectRows);
  Photos->installEventFilter(this);
  Photos->setMinimumHeight(90);

  pooled_ = new QWidget(this);
  Rings = MakeTable(
      pooled_, {QStringLiteral("Angle"), QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("T"),
                QStringLiteral("SE"), QStringLiteral("Photos"), QStringLiteral("Log-average T")});
  Rings->setObjectName(QStringLiteral("PlotRings"));
  Rings->horizontalHeader()->setStretchLastSection(false);
  Rings->setAccessibleName(QStringLiteral("Rings of the plot"));
  Rings->setMinimumHeight(90);
  Figures = new QLabel(pooled_);
  Figures->setWordWrap(true);
  Figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* pooledLayout = new QVBoxLayout(pooled_);
  pooledLayout->setContentsMargins(0, 0, 0, 0);
  pooledLayout->addWidget(
      new QLabel(QStringLiteral("The plot's rings (mean of the photos' ring means):"), pooled_));
  pooledLayout->addWidget(Rings);
  pooledLayout->addWidget(Figures);

  auto* top = new QHBoxLayout;
  top->addWidget(caption_, 1);
  top->addWidget(RemoveButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(Photos);
  layout->addWidget(pooled_);

  connect(AddButton, &QPushButton::clicked, this, [this] { RunCommand([this] { AddClick(); }); });
  connect(RemoveButton, &QPushButton::clicked, this, &TPlotPhotoList::RemoveSelected);
  connect(Photos, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (updating_ || row < 0 || row >= Count() || paths_[row] == onView_) return;
    asked_ = paths_[row];
    emit PhotoChosen(asked_);
  });
  ShowList();
  ShowOutcome();
}

TPlotPhotoList::~TPlotPhotoList() {
  // A plot still under way ends on its own; its outcome is no longer shown.
  jobs_->Finished = nullptr;
}

QString TPlotPhotoList::PlotName() const {
  if (paths_.isEmpty()) return {};
  return QFileInfo(paths_.first()).absoluteDir().dirName();
}

bool TPlotPhotoList::Busy() const {
  return jobs_->Busy();
}

bool TPlotPhotoList::Usable() const {
  return IsPlot() && outcome_ && outcome_->Ok() && outcome_->Plot && !Busy();
}

void TPlotPhotoList::PhotoOnView(const QString& path) {
  if (!paths_.contains(path) && path == asked_ && !paths_.isEmpty()) {
    // Chosen in the list and removed from it while it decoded: the list's
    // current photo is shown instead.
    asked_.clear();
    emit PhotoChosen(paths_[std::max(0, Photos->currentRow())]);
    return;
  }
  onView_ = path;
  if (!paths_.contains(path)) {
    const bool was = IsPlot();
    paths_ = QStringList{path};
    ShowList();
    if (was) emit ListChanged();
    return;
  }
  ShowList();
}

void TPlotPhotoList::AddPhotos(const QStringList& paths) {
  const int before = Count();
  for (const QString& path : paths) {
    const QString full = QFileInfo(path).absoluteFilePath();
    if (!paths_.contains(full)) paths_ << full;
  }
  if (Count() == before) return;
  ShowList();
  emit ListChanged();
  // The list comes into view where the window scrolls, once the layout
  // has made room for it.
  QTimer::singleShot(0, this, [this] {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        area->ensureWidgetVisible(Photos);
        break;
      }
  });
}

void TPlotPhotoList::RemoveSelected() {
  if (Count() < 2) return;  // the photo on view stays
  QList<int> rows;
  for (const QModelIndex& index : Photos->selectionModel()->selectedRows()) rows << index.row();
  if (rows.isEmpty() && Photos->currentRow() >= 0) rows << Photos->currentRow();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // One photo stays: the list is never empty while a photo is on view.
  if (rows.size() >= Count()) rows.removeFirst();
  const int current = Photos->currentRow();
  for (auto row = rows.crbegin(); row != rows.crend(); ++row)
    if (*row < Count()) paths_.removeAt(*row);
  const bool viewGone = !paths_.contains(onView_);
  ShowList();
  emit ListChanged();
  // The photo on view went with the others: its neighbour is shown.
  if (viewGone) {
    asked_ = paths_[std::clamp(current, 0, Count() - 1)];
    emit PhotoChosen(asked_);
  }
}

void TPlotPhotoList::Analyse(const std::optional<photo::PhotoSettings>& settings) {
  if (!settings || !IsPlot()) {
    jobs_->Discard();
    outcome_.reset();
    ShowOutcome();
    emit Shown();
    return;
  }
  auto job = std::make_shared<TPlotJob>();
  for (const QString& path : paths_) job->Paths.push_back(QFile::encodeName(path).toStdString());
  job->Name = PlotName().toStdString();
  job->Settings = *settings;
  job->Separator = DecimalSeparator();
  outcome_.reset();
  jobs_->Submit(std::move(job));
  ShowOutcome();
}

void TPlotPhotoList::AddClick() {
  QStringList paths;
  if (AddChooser) {
    paths = AddChooser();
  } else {
    paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Add photos of the plot"), StartFolder ? StartFolder() : QString(),
        QStringLiteral("Photographs (") + QString::fromStdString(photo::ImageFilePatterns()) +
            QStringLiteral(");;All files (*)"));
  }
  AddPhotos(paths);
}

bool TPlotPhotoList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Photos && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveSelected();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The rows of the list; each photo's figures once the plot is analysed.
void TPlotPhotoList::ShowList() {
  updating_ = true;
  Photos->setRowCount(Count());
  for (int row = 0; row < Count(); ++row) {
    auto* name = new QTableWidgetItem(QFileInfo(paths_[row]).fileName());
    name->setToolTip(QDir::toNativeSeparators(paths_[row]));
    Photos->setItem(row, 0, name);
    for (int column = 1; column < Photos->columnCount(); ++column)
      Photos->setItem(row, column, new QTableWidgetItem);
    ShowPhotoRow(row);
  }
  const int onView = static_cast<int>(paths_.indexOf(onView_));
  if (onView >= 0 && Photos->currentRow() != onView) Photos->setCurrentCell(onView, 0);
  updating_ = false;
  // One photo: no list; the window is that photo's.
  setVisible(IsPlot());
  caption_->setText(
      IsPlot() ? QStringLiteral("Photos of the plot (%1), pooled with the settings above:").arg(Count())
               : QStringLiteral("One photo; add photos of the same plot to pool them:"));
  caption_->setToolTip(caption_->text());
}

void TPlotPhotoList::ShowPhotoRow(int row) {
  const PlotResult* plot = outcome_ ? outcome_->Plot.get() : nullptr;
  if (!plot || row >= static_cast<int>(plot->Members.size())) return;
  const PipelineOutcome& member = plot->Members[static_cast<std::size_t>(row)];
  const bool used = plot->Used[static_cast<std::size_t>(row)];
  if (member.Triple) {
    Photos->setItem(row, 1, NumberItem(Fixed(member.Triple->X, 3)));
    Photos->setItem(row, 2, NumberItem(Fixed(member.Triple->LAI, 3)));
    Photos->setItem(row, 3, NumberItem(Fixed(member.Triple->MLA, 3)));
  }
  if (member.Photo) {
    QStringList thresholds;
    for (int t : member.Photo->Thresholds) thresholds << QString::number(t);
    Photos->setItem(row, 4, NumberItem(thresholds.join(QStringLiteral(", "))));
  }
  QString note;
  if (!used)
    note = QStringLiteral("left out: ") +
           QString::fromStdString(member.Message.empty() ? "its rings differ" : member.Message);
  else if (!member.Ok())
    note = QString::fromStdString(member.Message);
  else if (!member.Warnings.empty())
    note = QStringLiteral("%1 warning(s)").arg(member.Warnings.size());
  auto* item = new QTableWidgetItem(note);
  QStringList tips;
  for (const ReaderWarning& w : member.Warnings) tips << QString::fromStdString(w.Text);
  if (!member.Ok()) tips.prepend(QString::fromStdString(member.Message));
  item->setToolTip(tips.join(QLatin1Char('\n')));
  if (!used) item->setForeground(QColor(176, 0, 0));
  Photos->setItem(row, 5, item);
}

// The plot's rings and figures, or why there are none.
void TPlotPhotoList::ShowOutcome() {
  pooled_->setVisible(IsPlot());
  Rings->setRowCount(0);
  Figures->setToolTip(QString());
  for (int row = 0; row < Count(); ++row) {
    for (int column = 1; column < Photos->columnCount(); ++column)
      Photos->setItem(row, column, new QTableWidgetItem);
    ShowPhotoRow(row);
  }
  if (!IsPlot()) {
    Figures->clear();
    return;
  }
  if (!outcome_) {
    Figures->setText(Busy() ? QStringLiteral("Analysing %1 photos...").arg(Count())
                            : QStringLiteral("No plot: the settings are not accepted."));
    return;
  }
  const PlotResult* plot = outcome_->Plot.get();
  if (plot) {
    Rings->setRowCount(static_cast<int>(plot->Rings.size()));
    for (int r = 0; r < Rings->rowCount(); ++r) {
      const PlotRing& ring = plot->Rings[static_cast<std::size_t>(r)];
      const QStringList cells{Fixed(ring.Angle, 2),
                              Fixed(ring.From, 2),
                              Fixed(ring.To, 2),
                              Fixed(ring.MeanT, 4),
                              Fixed(ring.Se, 4),
                              QString::number(ring.Photos),
                              ring.LogAverageT > 0 ? Fixed(ring.LogAverageT, 4) : QString()};
      for (int c = 0; c < cells.size(); ++c) Rings->setItem(r, c, NumberItem(cells[c]));
    }
  }
  QString text;
  if (outcome_->Ok() && outcome_->Triple) {
    text = QStringLiteral("Plot: X %1, LAI %2, MLA %3 from %4 of %5 photos.")
               .arg(Fixed(outcome_->Triple->X, 3), Fixed(outcome_->Triple->LAI, 3),
                    Fixed(outcome_->Triple->MLA, 3))
               .arg(plot ? plot->PhotosUsed : 0)
               .arg(Count());
    if (plot && plot->LogAverage.Triple)
      text += QStringLiteral(" Log-average: X %1, LAI %2, MLA %3.")
                  .arg(Fixed(plot->LogAverage.Triple->X, 3), Fixed(plot->LogAverage.Triple->LAI, 3),
                       Fixed(plot->LogAverage.Triple->MLA, 3));
    if (plot && plot->Omega) text += QStringLiteral(" Clumping index %1.").arg(Fixed(*plot->Omega, 3));
  } else {
    text = QStringLiteral("No plot: ") + QString::fromStdString(outcome_->Message);
  }
  QStringList warnings;
  for (const ReaderWarning& w : outcome_->Warnings) warnings << QString::fromStdString(w.Text);
  if (!warnings.isEmpty()) text += QStringLiteral(" %1 warning(s): see the tooltip.").arg(warnings.size());
  Figures->setText(text);
  Figures->setToolTip(warnings.join(QLatin1Char('\n')));
}
