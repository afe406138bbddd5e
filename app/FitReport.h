// The fit report window: the last calculation's records, fit and figures,
// its two plots and table, the ring selection and Monte Carlo draws, and the
// export to the clipboard, CSV, SVG and PNG. It computes nothing itself: it
// shows what AnalyseCanopy returns for the table of the last calculation.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "app/Calculation.h"
#include "app/LatestJob.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QSpinBox;
class QTableWidget;
class QTextBrowser;

namespace duroridu {
class TFitPlot;
}

// The help context number of the fit report's topic.
constexpr int kFitReportHelpContext = 3;

// Where a window of `size` (its frame included) opens beside `owner` (the
// main window's frame) within `available` (the screen less its panels): to
// the right of it when there is room, else to its left, narrowed down to
// `minimum` when need be, else over it; always wholly within `available`,
// shrunk to it when larger.
QRect PlaceBeside(const QRect& owner, const QSize& size, const QSize& minimum, const QRect& available);

// The file a name typed into a save dialog stands for: one name, commas,
// quotes and blanks included, relative to `folder`, with `suffix` added when
// it has none; a folder as it is. Empty, with the reason in `error`, when
// it cannot be used (no name, a folder that does not exist, too long).
QString TypedSavePath(const QString& typed, const QString& folder, const QString& suffix, QString* error);

class TFitReport : public QWidget {
  Q_OBJECT

 public:
  explicit TFitReport(QWidget* parent = nullptr);
  ~TFitReport() override;

  // Puts the window where it opens: beside `owner` the first time, then
  // where the user left it. The program keeps no settings, so a new run
  // starts beside the main window again.
  void Place(const QWidget* owner);

  // The calculation to show (copied), or nullptr for "No calculation yet".
  void SetCalculation(const duroridu::TCalculation* calculation);

  // The report on view, when there is a calculation.
  const std::optional<duroridu::CanopyReport>& Report() const { return report_; }
  // The options the window's controls give; throws CommandError naming the
  // field that holds no usable value.
  duroridu::AnalysisOptions Options() const;

  // Monte Carlo draws run on a worker thread; the figures of the exact fit
  // are on view at once, the interval when the draws are through. Busy
  // while they run; Cancel stops them (the interval is then absent).
  bool Busy() const;
  void CancelDraws();

  // Export. Each returns false after telling the user why it failed.
  void CopyTable();
  bool SaveCsv(const QString& path);
  // SVG when the name ends in ".svg", else PNG at 300 dots per inch.
  bool SavePlot(const QString& path);

  // Asks for a file name to save to (caption, filters); an empty name
  // cancels. Tests put their own in place of the file dialog.
  std::function<QString(const QString& caption, const QString& filters)> FileChooser;

  QTextBrowser* Summary = nullptr;
  QLineEdit* MinAngleEdit = nullptr;
  QLineEdit* MaxAngleEdit = nullptr;
  QLineEdit* DropRingsEdit = nullptr;
  QSpinBox* DrawsSpin = nullptr;
  QCheckBox* EarlierWeightsCheck = nullptr;
  QComboBox* ThirdColumnBox = nullptr;  // the SD of one reading or the SE of each record
  duroridu::TFitPlot* Plot = nullptr;
  QTableWidget* Table = nullptr;
  QPushButton* CopyTableButton = nullptr;
  QPushButton* SaveCsvButton = nullptr;
  QPushButton* SavePlotButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QWidget* ProgressRow = nullptr;  // shown when the draws take longer than a moment
  QProgressBar* Progress = nullptr;
  QPushButton* CancelButton = nullptr;

  // The plots as an SVG document, and as a PNG picture at 300 dots per inch.
  QByteArray PlotSvg() const;
  QByteArray PlotPng() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct DrawJob;

  // The window's parts, made in this order.
  void CreateSummary();
  QLayout* CreateSettings();
  void CreatePlotAndTable();
  QLayout* CreateButtons();
  void CreateProgressRow();
  void Arrange(QLayout* settings, QLayout* buttons);
  void Connect();

  void Recompute();
  void StartDraws(const duroridu::AnalysisOptions& options, duroridu::MeasurementSource source);
  void DrawEnded(const TLatestJob::JobPtr& ended, bool latest);
  void DrawsFinished();
  void ShowProgress();
  void ShowReport();
  void ShowSummary();
  void ShowTable();
  QString ChooseFile(const QString& caption, const QString& filters);

  void FitColumns();

  std::optional<duroridu::TCalculation> calculation_;
  std::optional<duroridu::CanopyReport> report_;
  // The draws under way, and the timer that shows
  // their progress.
  std::shared_ptr<DrawJob> job_;
  TLatestJob* draws_ = nullptr;  // the worker of the draws
  QTimer* progressTimer_ = nullptr;
  bool placed_ = false;
};
