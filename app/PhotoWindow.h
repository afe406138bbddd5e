// The Photograph window: one hemispherical photograph with its mask circle,
// rings and segments drawn over it (zoomed and panned, the circle dragged),
// its classified view (sky and canopy) and the histogram under the
// threshold, the settings of the analysis (remembered between runs), the
// gap fraction of every ring and segment, and the cells handed to the main
// window, saved as a measurement file or copied; the classified view is
// exported as PNG. Several photos of one plot, listed under the table
// (app/PlotPhotoList.h), are pooled with the same settings, and then the
// plot's ring records are what is handed over or saved.
// It computes nothing itself: the photo library decodes and analyses on a
// worker thread, and a new threshold is applied from the histograms the
// analysis kept, so the slider's view follows at once.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/Measurements.h"
#include "photo/PhotoAnalysis.h"
#include "pipeline/Pipeline.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QThread;
class TPhotoHistogram;

// The help context number of the topic "Hemispherical photographs".
constexpr int kPhotographHelpContext = 4;

class TLatestJob;
class TPhotoLightPanel;
class TPhotoView;
class TPlotPhotoList;
struct TPhotoJob;

class TPhotoWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TPhotoWindow(QWidget* parent = nullptr);
  ~TPhotoWindow() override;

  // Decodes and analyses the photo at `path` on a worker; the window shows
  // it when done (or tells why it cannot).
  void OpenPhoto(const QString& path);
  // True until the latest request to the worker (decode or analysis) is done.
  bool Busy() const;
  // The analysis on view; nullptr before the first and while the settings
  // give none (the status line tells why).
  const duroridu::photo::PhotoResult* Result() const { return result_ ? &*result_ : nullptr; }
  // The full path of the photo on view, or empty.
  QString PhotoPath() const { return path_; }
  // The status line: what went wrong with the settings or the photo.
  QString Status() const;
  // The class of every pixel of the reduced picture on view (0 outside the
  // mask, 1 canopy, 2 sky).
  const std::vector<std::uint8_t>& Classes() const { return classes_; }

  // Stand-ins for the file dialogs (tests): return the chosen path, or an
  // empty string for a cancelled dialog.
  std::function<QString()> OpenChooser;
  std::function<QString()> SaveChooser;
  std::function<QString()> ExportChooser;
  // "Use for calculation" hands the photo's result (its cells, ring limits
  // and settings) and its path here.
  std::function<void(const duroridu::photo::PhotoResult&, const QString&)> UsePhoto;
  // With several photos in the plot's list, "Use for calculation" hands the
  // pooled plot (its outcome, members included) and the plot's name here.
  std::function<void(const duroridu::PipelineOutcome&, const QString&)> UsePlot;

  QPushButton* OpenButton = nullptr;
  QComboBox* ChannelBox = nullptr;
  QComboBox* StretchBox = nullptr;  // editable: minmax, none or percentile:P1,P2
  QLineEdit* GammaEdit = nullptr;
  QComboBox* MaskBox = nullptr;  // centre, auto, none, typed, then the cameras
  QLineEdit* MaskXEdit = nullptr;
  QLineEdit* MaskYEdit = nullptr;
  QLineEdit* MaskREdit = nullptr;
  QComboBox* LensBox = nullptr;  // editable: a name or poly:a1,a2,...
  QLineEdit* MaxAngleEdit = nullptr;
  QLineEdit* FromEdit = nullptr;
  QLineEdit* ToEdit = nullptr;
  QSpinBox* RingsBox = nullptr;  // 0 stands for the analyser's rings
  QSpinBox* SegmentsBox = nullptr;
  QLineEdit* NorthEdit = nullptr;
  QComboBox* FacingBox = nullptr;
  QLineEdit* ExcludeEdit = nullptr;   // none, AZ1:AZ2 or zenith:Z1:Z2
  QComboBox* ThresholdBox = nullptr;  // ThresholdMethods(), manual last
  QCheckBox* ZonalBox = nullptr;
  QSlider* ThresholdSlider = nullptr;
  QComboBox* QuarterBox = nullptr;  // with zonal: all quarters, or the one the slider sets
  QLabel* ThresholdLabel = nullptr;
  TPhotoHistogram* Histogram = nullptr;
  QCheckBox* ClassifiedBox = nullptr;
  QPushButton* ExportButton = nullptr;
  QLabel* RangeNote = nullptr;  // "degrees", or that the analyser's rings set the range
  QLabel* Readout = nullptr;    // the pixel under the pointer
  QTableWidget* Table = nullptr;
  QPushButton* CopyButton = nullptr;
  QLabel* Summary = nullptr;
  QPushButton* UseButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* DefaultsButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QProgressBar* BusyBar = nullptr;
  TPhotoLightPanel* Light = nullptr;  // the light under the canopy of the photo on view
  TPlotPhotoList* Plot = nullptr;     // the photos of the plot (app/PlotPhotoList.h)

  // The gap fraction table as the clipboard receives it.
  QString TableText() const;
  // "Restore defaults": every setting of the analysis to its default, and
  // the photo analysed with them.
  void RestoreDefaults();

 signals:
  // A worker's outcome is on view (tests wait for it).
  void Shown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's parts, made in this order.
  void CreateView();
  void CreateSettingControls();
  void CreateThresholdControls();
  QLayout* ArrangeSettings();
  void CreateTable();
  QLayout* CreateButtons();
  void Arrange(QLayout* settings, QLayout* buttons);
  void Connect();

  void OpenClick();
  void UseClick();
  void SaveClick();
  void ExportClick();
  QString ChooseFileToWrite(const std::function<QString()>& chooser, const QString& caption,
                            const QString& filter, const QString& name);
  void CopyTable();
  void SetDefaults();
  void MaskChosen();
  void CircleDrawn(const duroridu::photo::Circle& circle);
  void ShowFieldsInUse();
  void ShowReadout(double x, double y);
  // Remembered between runs (ProgramSettings.h).
  void SaveSettings();
  void SaveGeometry();
  void RestoreSettings();
  QString LastFolder() const;
  void RememberFolder(const QString& file);
  // The settings from the controls through the photo settings parser;
  // nothing, with the reason on the status line, when one is not accepted.
  std::optional<duroridu::photo::PhotoSettings> SettingsFromControls();
  // A new analysis with the controls' settings (a new decode when the
  // channel changed).
  void Reanalyse();
  void Submit(std::shared_ptr<TPhotoJob> job);
  void JobDone(TPhotoJob& job, bool latest);
  void ThresholdMoved(int value);
  // A click or drag in the histogram of `zone`.
  void QuarterPicked(int zone, int threshold);
  // The manual threshold the slider and the histogram set: one, or with
  // zonal one per quarter once a quarter was set on its own.
  std::vector<int> ManualThresholds() const;
  void ShowThreshold(const duroridu::photo::PhotoResult* result);
  void ShowButtons();
  void ShowResult();
  void ShowPicture(const duroridu::photo::PhotoResult* drawn);
  void ShowTable(const duroridu::photo::PhotoResult* result);
  void ShowSummary(const duroridu::photo::PhotoResult* result);
  void SetStatus(const QString& text);
  // The plot's photos pooled with the settings of the controls.
  void AnalysePlot();

  TPhotoView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* name_ = nullptr;

  QString path_;
  std::shared_ptr<const duroridu::photo::ChannelPlane> plane_;  // the whole channel
  duroridu::photo::ChannelPlane reduced_;                       // the picture on view
  int step_ = 1;
  std::optional<duroridu::photo::PhotoResult> analysed_;  // with its own threshold method
  std::optional<duroridu::photo::PhotoResult> result_;    // what is on view
  std::vector<std::uint8_t> classes_;
  std::vector<int> quarters_;  // the manual thresholds per quarter; empty: the slider's for all

  TLatestJob* jobs_ = nullptr;  // decodes and analyses, the latest request winning
  bool updating_ = false;       // controls set by the window, not the user
};
