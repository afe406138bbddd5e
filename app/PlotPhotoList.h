// The photos of one plot in the Photograph window: the list (added,
// removed, one of them on view), each photo's own figures, and the plot's
// pooled rings and figures. The core pools the photos (pipeline/PlotSource.h)
// on a worker, the latest request winning; a photo that fails is listed
// with its message and the plot goes on without it. With one photo in the
// list nothing is pooled: the window works on that photo alone.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "photo/PhotoSettings.h"
#include "pipeline/Pipeline.h"

class QLabel;
class QPushButton;
class QTableWidget;
class TLatestJob;

class TPlotPhotoList : public QWidget {
  Q_OBJECT

 public:
  explicit TPlotPhotoList(QWidget* parent = nullptr);
  ~TPlotPhotoList() override;

  // The full paths of the plot's photos, in the list's order.
  QStringList Paths() const { return paths_; }
  int Count() const { return static_cast<int>(paths_.size()); }
  // True when the plot is pooled: more than one photo in the list.
  bool IsPlot() const { return paths_.size() > 1; }
  // The name the plot's outputs carry: the folder of its first photo.
  QString PlotName() const;

  // The photo now on view: a photo outside the list makes the list that
  // photo alone (a photo opened on its own); one of the list becomes its
  // current row.
  void PhotoOnView(const QString& path);
  // Adds photos (full paths) not yet in the list.
  void AddPhotos(const QStringList& paths);
  // Removes the selected photos (Delete in the list).
  void RemoveSelected();
  // Pools every photo of the list with `settings` on the worker; refused
  // settings (nothing) or a single photo show no plot.
  void Analyse(const std::optional<duroridu::photo::PhotoSettings>& settings);

  // True until the latest request to the worker is done.
  bool Busy() const;
  // The plot of the latest request, once done; nullptr while one is under
  // way, with one photo, and with refused settings.
  const duroridu::PipelineOutcome* Outcome() const { return outcome_.get(); }
  // True when the plot on view can be used or saved: it gave ring records.
  bool Usable() const;

  // Stand-in for the file dialog of "Add photos..." (tests).
  std::function<QStringList()> AddChooser;
  // The folder the file dialog starts in.
  std::function<QString()> StartFolder;

  QTableWidget* Photos = nullptr;  // a row per photo: name, X, LAI, MLA, threshold, note
  // Shown for one photo too, where the window puts it beside "Open
  // photo..."; the list itself shows only for a plot.
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QTableWidget* Rings = nullptr;  // the plot's rings
  QLabel* Figures = nullptr;      // the plot's figures

 signals:
  // The user chose a photo of the list to look at.
  void PhotoChosen(const QString& path);
  // Photos were added or removed: the plot wants a new analysis.
  void ListChanged();
  // An outcome (or the lack of one) is on view.
  void Shown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddClick();
  void ShowList();
  void ShowOutcome();
  void ShowPhotoRow(int row);

  QStringList paths_;
  QString onView_;
  QString asked_;  // the photo the list last asked the window to show
  std::shared_ptr<const duroridu::PipelineOutcome> outcome_;
  TLatestJob* jobs_ = nullptr;
  QLabel* caption_ = nullptr;
  QWidget* pooled_ = nullptr;  // the rings and figures, shown for a plot
  bool updating_ = false;
};
