// The main window: reading a measurement file, the inversion, the manual
// mode, copying the results, the Edit, Format, View and Help menus, and the
// last calculation that the fit report shows.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "app/Calculation.h"
#include "app/FitReport.h"
#include "app/PhotoWindow.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

// The open-file dialog of "Read Initial File" and what it keeps between uses.
class TOpenDialog {
 public:
  // The first name of the last confirmed use; it fills the dialog's name
  // field the next time.
  QString FileName;
  // The names of the last use, as full paths (emptied at every use).
  QStringList Files;

  // Shows the dialog modally over `parent`: several files may be chosen,
  // the filters "Text files (*.txt)", "Data files (*.dat)" and
  // "All files (*.*)" (every file), the first one selected. A typed name of
  // a file that does not exist is accepted. True when confirmed.
  bool Execute(QWidget* parent);

  // Stands in for the dialog when set (tests): gets the name field's text,
  // returns the chosen names, or nothing for a cancelled dialog.
  std::function<std::optional<QStringList>(const QString& fileName)> Chooser;
};

// The colour dialog of "Bckg Colour" and what it keeps between uses.
class TColorDialog {
 public:
  // The last colour chosen; the dialog opens with it.
  QColor Color = Qt::black;

  // Shows the colour dialog modally over `parent`. True when confirmed;
  // the custom colours are kept only then.
  bool Execute(QWidget* parent);
};

// The main window. Its controls keep the names of the window's design, so
// each one's role, for a reader new to the code:
//   Edit4  X-value result            Button1  "Read Initial File"
//   Edit5  LAI result                Button3  "CACULATE NOW!" (the inversion)
//   Edit6  Mean Leaf Angle result    Button2  "Copy results"
//   Edit1  INPUT: X-value            Button4  "Clear Fields"
//   Edit2  OUTPUT: MLA               Button5  "DO IT" (MLA from the typed X)
//   Edit7  number of files chosen    N5       the Edit menu's separator
//   Edit3  the Edit menu (not a field)
// The captions and messages ("CACULATE NOW!", "transmittion", "programm", ...)
// are the program's own, kept verbatim on purpose: do not correct them.
class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  QMenuBar* MainMenu1 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  QMenu* File1 = nullptr;
  QAction* Exit1 = nullptr;
  QMenu* Edit3 = nullptr;
  QAction* Paste1 = nullptr;
  QAction* Copy1 = nullptr;
  QAction* Cut1 = nullptr;
  QAction* N5 = nullptr;
  QAction* Undo1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Contents1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLabel* StaticText2 = nullptr;
  QLabel* StaticText3 = nullptr;
  QLabel* StaticText4 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* StaticText1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* StaticText5 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button5 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* PopupCut = nullptr;
  QAction* PopupCopy = nullptr;
  QAction* PopupPaste = nullptr;
  QMenu* Format1 = nullptr;
  QAction* Color1 = nullptr;
  TColorDialog* ColorDialog1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button4 = nullptr;
  QLineEdit* Edit7 = nullptr;
  // The View menu with the fit report, between Format and Help.
  QMenu* View1 = nullptr;
  QAction* FitReport1 = nullptr;
  QAction* Photograph1 = nullptr;
  // Below the client area: the cautions of the last calculation (X not
  // determined, X at a bound of its search, the reader's warnings).
  QStatusBar* StatusLine = nullptr;

  // The window's client area below the menu bar: the parent of the
  // window's controls, holding the window's background colour and font.
  QWidget* ClientArea() const { return client_; }
  // The background colour of the window.
  QColor Color() const;
  void SetColor(const QColor& color);

  ~TForm1() override;

 public slots:
  void Button1Click(QObject* Sender = nullptr);
  void Exit1Click(QObject* Sender = nullptr);
  void Copy1Click(QObject* Sender = nullptr);
  void Cut1Click(QObject* Sender = nullptr);
  void Paste1Click(QObject* Sender = nullptr);
  void Button3Click(QObject* Sender = nullptr);
  void Button5Click(QObject* Sender = nullptr);
  // `Key` is the virtual-key code (13 for either Enter key).
  void Edit1KeyDown(QObject* Sender, quint16& Key, Qt::KeyboardModifiers Shift);
  void Color1Click(QObject* Sender = nullptr);
  void Undo1Click(QObject* Sender = nullptr);
  void About1Click(QObject* Sender = nullptr);
  void Button2Click(QObject* Sender = nullptr);
  void Contents1Click(QObject* Sender = nullptr);
  void GroupBox3Click(QObject* Sender = nullptr);
  void Button4Click(QObject* Sender = nullptr);
  // Shows the fit report window (made at the first use).
  void FitReport1Click(QObject* Sender = nullptr);
  // Shows the Photograph window (made at the first use).
  void Photograph1Click(QObject* Sender = nullptr);
  // A photo's cells become the measurement table, as a read file's records
  // do; `name` (the photo's path) stands where a file's name would. The
  // calculation and the fit report then run on the photo's cells with its
  // ring limits and settings.
  void UsePhoto(const duroridu::photo::PhotoResult& result, const QString& name);
  // A plot's ring records become the measurement table in the same way;
  // `name` is the plot's. The calculation and the fit report then pool the
  // plot's photos again, as the Photograph window pooled them.
  void UsePlot(const duroridu::PipelineOutcome& plot, const QString& name);

 public:
  // The fit report window, or nullptr before the first "Fit report...".
  TFitReport* FitReport() const { return fitReport_; }
  // The Photograph window, or nullptr before the first "Photograph...".
  TPhotoWindow* PhotoWindow() const { return photoWindow_; }
  // The last calculation, which the fit report shows; empty before the
  // first and after "Clear Fields".
  const std::optional<duroridu::TCalculation>& LastCalculation() const { return lastCalculation_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Steps of building the window.
  void SetUpWindow();
  void CreateMenus();
  void CreateControls();
  void CreateFileGroup();
  void CreateManualGroup();
  void CreateCommandButtons();
  void CreateHiddenMemo();
  void CreateResultButtons();
  void SetUpKeyboard();
  void ConnectSignals();

  // The single-line edit field the Edit commands act on: the one with the
  // keyboard focus, or the one that had it when a menu was opened from the
  // keyboard.
  QLineEdit* FocusedEdit() const;
  // Tells the fit report window of the last calculation.
  void UpdateFitReport();
  // A photo's or a plot's records become the table, under `name`; `shown`
  // goes to the information box, `count` to the field of files read.
  void TakeTable(const QString& shown, int count, const duroridu::TMeasurementTable& table,
                 const QString& name);
  // Empties the result fields and the status line and forgets the last
  // calculation: its input changed or gave no result.
  void ClearResults();
  // The cautions of a calculation in the status line (empty without any).
  void ShowWarnings(const duroridu::PipelineOutcome& outcome);

  QWidget* client_ = nullptr;
  QPointer<QLineEdit> menuField_;
  // What the last read gave besides the table (file name, counts, warnings).
  duroridu::TReadSummary lastRead_;
  // The photo whose cells are the table, after "Use for calculation".
  std::shared_ptr<const duroridu::photo::PhotoResult> lastPhoto_;
  // The plot whose ring records are the table, after "Use for calculation"
  // with several photos.
  std::shared_ptr<const duroridu::PlotResult> lastPlot_;
  std::optional<duroridu::TCalculation> lastCalculation_;
  QPointer<TFitReport> fitReport_;
  QPointer<TPhotoWindow> photoWindow_;
};

extern TForm1* Form1;

// The virtual-key code of Enter.
constexpr quint16 VK_RETURN = 13;
