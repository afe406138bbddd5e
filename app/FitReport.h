// The fit report window: the last calculation's records, fit and figures,
// its two plots and table, the ring selection and Monte Carlo draws, and the
// export to the clipboard, CSV, SVG and PNG. It computes nothing itself: it
// shows what AnalyseCanopy returns for the table of the last calculation.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "analysis/CanopyAnalysis.h"
#include "app/Calculation.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTextBrowser;

namespace duroridu {
class TFitPlot;
}

// The help context number of the fit report's topic.
constexpr int kFitReportHelpContext = 3;

class TFitReport : public QWidget {
  Q_OBJECT

 public:
  explicit TFitReport(QWidget* parent = nullptr);

  // The calculation to show (copied), or nullptr for "No calculation yet".
  void SetCalculation(const duroridu::TCalculation* calculation);

  // The report on view, when there is a calculation.
  const std::optional<duroridu::CanopyReport>& Report() const { return report_; }
  // The options the window's controls give.
  duroridu::AnalysisOptions Options() const;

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
  duroridu::TFitPlot* Plot = nullptr;
  QTableWidget* Table = nullptr;
  QPushButton* CopyTableButton = nullptr;
  QPushButton* SaveCsvButton = nullptr;
  QPushButton* SavePlotButton = nullptr;
  QPushButton* CloseButton = nullptr;

  // The plots as an SVG document, and as a PNG picture at 300 dots per inch.
  QByteArray PlotSvg() const;
  QByteArray PlotPng() const;

 private:
  void Recompute();
  void ShowReport();
  void ShowSummary();
  void ShowTable();
  QString ChooseFile(const QString& caption, const QString& filters);

  std::optional<duroridu::TCalculation> calculation_;
  std::optional<duroridu::CanopyReport> report_;
};
