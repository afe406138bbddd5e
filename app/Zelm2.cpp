#include "app/Zelm2.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/Application.h"
#include "app/FitReport.h"
#include "app/GuiReaderQuestions.h"
#include "app/Help.h"
#include "app/MessageBoxes.h"
#include "app/ProgramSettings.h"
#include "dialogs/DesignFont.h"
#include "dialogs/PendingExit.h"
#include "dialogs/day4about.h"
#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlotSource.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

TForm1* Form1 = nullptr;

static void InitResources() {
  Q_INIT_RESOURCE(resources);
}

namespace {

using namespace duroridu;

void SetHint(QWidget* widget, const char* hint) {
  widget->setToolTip(QString::fromLatin1(hint));
  widget->setToolTipDuration(kHintHidePause);
}

void SetHelpContext(QWidget* widget, int context) {
  widget->setProperty("helpContext", context);
}

void SetCaptionColor(QPushButton* button, const QColor& color) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, color);
  button->setPalette(palette);
}

// The designed controls: a name, a place and a size.
QLineEdit* NewEdit(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QLatin1String(name));
  field->setGeometry(left, top, width, height);
  return field;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                 int height) {
  auto* staticText = new QLabel(QString::fromLatin1(text), parent);
  staticText->setObjectName(QLatin1String(name));
  staticText->setGeometry(left, top, width, height);
  staticText->setFont(DesignFont(15));
  staticText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Static texts take the width of their caption, as the designed sizes
  // do for the designed font.
  staticText->resize(std::max(width, staticText->sizeHint().width()), height);
  return staticText;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                       int height) {
  auto* push = new QPushButton(QString::fromLatin1(text), parent);
  push->setObjectName(QLatin1String(name));
  push->setGeometry(left, top, width, height);
  push->setAutoDefault(false);
  push->setDefault(false);
  // A right-click leaves the focus where it is (the context menu acts on
  // the focused field); a left click takes it (ButtonFocusOnLeftClick).
  push->setFocusPolicy(Qt::TabFocus);
  return push;
}

// Puts a text into a field showing its beginning, as a field that the
// program fills does (a long number is not shown by its tail).
void ShowText(QLineEdit* field, const std::string& text) {
  field->setText(QString::fromStdString(text));
  field->setCursorPosition(0);
}

const QString kAllFilesCaption = QStringLiteral("All files (*.*)");

// The busy cursor while a file is read (a large one takes seconds); every
// question of the reader lifts it, so its dialogs show the usual pointer.
class TBusyReading : public ReaderQuestions {
 public:
  explicit TBusyReading(ReaderQuestions& questions) : questions_(questions) { Busy(); }
  ~TBusyReading() override { Idle(); }
  TBusyReading(const TBusyReading&) = delete;
  TBusyReading& operator=(const TBusyReading&) = delete;

  CorrectionAnswer ShowCorrectionDialog(int line) override {
    return Asking([&] { return questions_.ShowCorrectionDialog(line); });
  }
  std::string CorrectionText() override { return questions_.CorrectionText(); }
  bool CorrectionModified() override { return questions_.CorrectionModified(); }
  void ClearCorrection() override { questions_.ClearCorrection(); }
  bool ConfirmTooManyHeaders(int line) override {
    return Asking([&] { return questions_.ConfirmTooManyHeaders(line); });
  }
  void ShowEnterValueError(int line) override {
    Asking([&] { questions_.ShowEnterValueError(line); });
  }
  void RequestExit() override { questions_.RequestExit(); }
  void ZeroTransmittance(int line, double angle) override { questions_.ZeroTransmittance(line, angle); }
  void LineSkipped(int line) override { questions_.LineSkipped(line); }
  void Warn(int line, const std::string& text) override { questions_.Warn(line, text); }

 private:
  void Busy() {
    if (!busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
  }
  void Idle() {
    if (busy_) QApplication::restoreOverrideCursor();
    busy_ = false;
  }
  template <typename Question>
  auto Asking(Question question) -> decltype(question()) {
    Idle();
    struct Again {
      TBusyReading* self;
      ~Again() { self->Busy(); }
    } again{this};
    return question();
  }

  ReaderQuestions& questions_;
  bool busy_ = false;
};

// One name typed in quotes ("plot 3.txt" or 'plot 3.txt', as a shell or a
// file manager's "copy path" writes it): the name inside.
QString UnquotedName(const QString& typed) {
  const QString name = typed.trimmed();
  if (name.size() < 2) return typed;
  const QChar quote = name.front();
  if ((quote != QLatin1Char('"') && quote != QLatin1Char('\'')) || name.back() != quote ||
      name.count(quote) != 2)
    return typed;
  return name.mid(1, name.size() - 2);
}

// The open-file dialog. A typed name of a file that does not exist is
// accepted like an existing one: opening it then reports "File not found".
class TFileOpenDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      const QString name = UnquotedName(edit->text());
      if (name != edit->text()) edit->setText(name);
    }
    const QStringList files = selectedFiles();
    const bool missing = !files.isEmpty() && std::any_of(files.begin(), files.end(), [](const QString& name) {
      return !QFileInfo::exists(name);
    });
    if (missing) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }
};

std::optional<QStringList> RunFileDialog(QWidget* parent, const QString& fileName) {
  TFileOpenDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // "*.*" would miss names without a full stop; the last filter matches
  // every file and keeps its caption.
  const QStringList filters = {QStringLiteral("Text files (*.txt)"), QStringLiteral("Data files (*.dat)"),
                               QStringLiteral("All files (*)")};
  dialog.setNameFilters(filters);
  if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      combo && combo->count() == 3)
    combo->setItemText(2, kAllFilesCaption);
  dialog.selectNameFilter(filters.first());
  if (!fileName.isEmpty()) {
    dialog.selectFile(fileName);
  } else {
    // The first use in a run starts in the folder of the last run's file.
    const QString folder = ProgramSettings().value(QStringLiteral("MainWindow/folder")).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

}  // namespace

bool TOpenDialog::Execute(QWidget* parent) {
  Files.clear();
  if (ExitPending()) return false;
  const std::optional<QStringList> chosen = Chooser ? Chooser(FileName) : RunFileDialog(parent, FileName);
  if (!chosen || chosen->isEmpty()) return false;
  Files = *chosen;
  FileName = Files.first();
  ProgramSettings().setValue(QStringLiteral("MainWindow/folder"), QFileInfo(FileName).absolutePath());
  return true;
}

bool TColorDialog::Execute(QWidget* parent) {
  if (ExitPending()) return false;
  // The custom colours are process-wide; a cancelled dialog leaves them as
  // they stood before it opened.
  std::vector<QColor> custom;
  for (int i = 0; i < QColorDialog::customCount(); ++i) custom.push_back(QColorDialog::customColor(i));
  QColorDialog dialog(Color, parent);
  if (dialog.exec() != QDialog::Accepted) {
    for (int i = 0; i < static_cast<int>(custom.size()); ++i)
      QColorDialog::setCustomColor(i, custom[static_cast<std::size_t>(i)]);
    return false;
  }
  Color = dialog.selectedColor();
  return true;
}

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  InitResources();
  SetUpWindow();
  CreateMenus();
  CreateControls();
  SetUpKeyboard();
  ConnectSignals();
  RestoreWindowPlace(this, QStringLiteral("MainWindow"));  // else the designed place
}

// The window itself: caption, icon, the client area with the designed
// colour and font, and the fixed size at the designed place.
void TForm1::SetUpWindow() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Calculation of Canopy Structural Parameters"));
  setWindowIcon(QIcon(QStringLiteral(":/duroridu.xpm")));
  SetHelpContext(this, 1);

  // The client area carries the window's font and colour, so the menu bar
  // and the menus keep the system's look.
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setFixedSize(517, 235);
  client_->setFont(DesignFont(10));
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);
  SetColor(QColor(0, 191, 0));
  // Below the designed area, shown only while there is a caution to tell,
  // so the design stays as it is.
  StatusLine = statusBar();
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setSizeGripEnabled(false);
  StatusLine->hide();

  // The window's size is fixed: the client area below the menu bar.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(232, 179);
}

// The menu bar, the context menu and the two standard dialogs.
void TForm1::CreateMenus() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  OpenDialog1 = new TOpenDialog;

  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  Exit1 = File1->addAction(QStringLiteral("E&xit"));
  Edit3 = MainMenu1->addMenu(QStringLiteral("&Edit"));
  Undo1 = Edit3->addAction(QStringLiteral("&Undo"));
  Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  N5 = Edit3->addSeparator();
  Cut1 = Edit3->addAction(QStringLiteral("Cu&t"));
  Cut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  Copy1 = Edit3->addAction(QStringLiteral("&Copy"));
  Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  Paste1 = Edit3->addAction(QStringLiteral("&Paste"));
  Paste1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  Format1 = MainMenu1->addMenu(QStringLiteral("Format"));
  Color1 = Format1->addAction(QStringLiteral("Bckg Colour"));
  View1 = MainMenu1->addMenu(QStringLiteral("&View"));
  FitReport1 = View1->addAction(QStringLiteral("Fit &report..."));
  FitReport1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  Photograph1 = View1->addAction(QStringLiteral("&Photograph..."));
  Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
  Contents1 = Help1->addAction(QStringLiteral("&Theory"));
  About1 = Help1->addAction(QStringLiteral("&About..."));

  // The context menu's items show the same short-cuts; the keys themselves
  // are answered by the menu bar's items while the context menu is closed.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupCut = PopupMenu1->addAction(QStringLiteral("Cu&t"));
  PopupCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  PopupCopy = PopupMenu1->addAction(QStringLiteral("&Copy"));
  PopupCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  PopupPaste = PopupMenu1->addAction(QStringLiteral("&Paste"));
  PopupPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));

  ColorDialog1 = new TColorDialog;
}

// The group boxes with their fields, texts and buttons, the close button,
// Edit7 and the hidden Memo1, at their designed places.
// The controls are made in their designed order, which is also the order of
// the Tab key: each step below continues where the one before it ended.
void TForm1::CreateControls() {
  CreateFileGroup();
  CreateManualGroup();
  CreateCommandButtons();
  CreateHiddenMemo();
  CreateResultButtons();
  Edit7 = NewEdit(client_, "Edit7", 319, 195, 104, 24);
}

// "Input from File - Bisection Method": the three result fields with their
// labels, and the Close button, which the design places among them.
void TForm1::CreateFileGroup() {
  const QFont font15 = DesignFont(15);
  GroupBox2 = new QGroupBox(QStringLiteral("Input from File - Bisection Method"), client_);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  GroupBox2->setGeometry(13, 7, 293, 208);
  GroupBox2->setFont(DesignFont(16, true));
  SetHint(GroupBox2, "See Help (or Doubleclick)");

  Edit4 = NewEdit(GroupBox2, "Edit4", 130, 78, 98, 28);
  Edit4->setFont(font15);
  Edit4->setReadOnly(true);
  SetHint(Edit4, "Parameter representing Leaf Angle Distribution.");
  Edit5 = NewEdit(GroupBox2, "Edit5", 130, 111, 98, 28);
  Edit5->setFont(font15);
  Edit5->setReadOnly(true);
  SetHint(Edit5, "Leaf Area Index");

  BitBtn1 = NewButton(client_, "BitBtn1", "&Close", 436, 202, 60, 20);
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton, nullptr, BitBtn1));
  BitBtn1->setIconSize(QSize(12, 12));

  Edit6 = NewEdit(GroupBox2, "Edit6", 130, 143, 98, 28);
  Edit6->setFont(font15);
  Edit6->setReadOnly(true);
  SetHelpContext(Edit6, 2);
  SetHint(Edit6, "See Help");

  StaticText2 = NewLabel(GroupBox2, "StaticText2", "X-value", 11, 85, 49, 20);
  SetHint(StaticText2, "Parameter representing Leaf Angle Distribution.");
  StaticText3 = NewLabel(GroupBox2, "StaticText3", "LAI", 11, 118, 23, 20);
  SetHint(StaticText3, "Leaf Area Index");
  StaticText4 = NewLabel(GroupBox2, "StaticText4", "Mean Leaf Angle", 11, 150, 105, 20);
  SetHelpContext(StaticText4, 2);
}

// "Manual Input": the typed X and the MLA it gives.
void TForm1::CreateManualGroup() {
  const QFont font15 = DesignFont(15);
  GroupBox3 = new QGroupBox(QStringLiteral("Manual Input"), client_);
  GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
  GroupBox3->setGeometry(338, 7, 144, 176);
  GroupBox3->setFont(DesignFont(16, true));
  SetHint(GroupBox3, "See Help (or Doubleclick)");

  StaticText1 = NewLabel(GroupBox3, "StaticText1", "INPUT:  X-value", 26, 53, 99, 20);
  SetHint(StaticText1,
          "Parameter representing Leaf Angle Distribution. Default x=1 (spherical distribution)");
  Edit1 = NewEdit(GroupBox3, "Edit1", 26, 69, 98, 28);
  Edit1->setFont(font15);
  Edit1->setText(QStringLiteral("1"));
  SetHelpContext(Edit1, 2);
  SetHint(Edit1, "Parameter representing Leaf Angle Distribution. Default x=1 (spherical distribution)");
  StaticText5 = NewLabel(GroupBox3, "StaticText5", "OUTPUT : MLA", 26, 98, 97, 20);
  SetHint(StaticText5, "Mean Leaf inclination Angle");
  Edit2 = NewEdit(GroupBox3, "Edit2", 26, 115, 98, 28);
  Edit2->setFont(font15);
  Edit2->setReadOnly(true);
  SetHelpContext(Edit2, 2);
  SetHint(Edit2, "Mean Leaf inclination Angle");
}

// "CACULATE NOW!", "Read Initial File" and "DO IT".
void TForm1::CreateCommandButtons() {
  const QFont font15 = DesignFont(15);
  Button3 = NewButton(GroupBox2, "Button3", "CACULATE NOW!", 98, 52, 130, 20);
  Button3->setFont(font15);
  SetCaptionColor(Button3, Qt::red);
  Button1 = NewButton(GroupBox2, "Button1", "Read Initial File", 98, 26, 130, 20);
  Button1->setFont(font15);
  SetHint(Button1, "Opens file with data and reads it");
  Button5 = NewButton(GroupBox3, "Button5", "DO IT", 46, 150, 60, 20);
  SetHint(Button5, "Calculate MLA");
}

// The designed memo: hidden, never focused.
void TForm1::CreateHiddenMemo() {
  Memo1 = new QPlainTextEdit(GroupBox2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(260, 163, 33, 7);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->setPlainText(QStringLiteral("Memo1\n"));
  Memo1->hide();
}

// "Copy results" and "Clear Fields".
void TForm1::CreateResultButtons() {
  const QFont font15Bold = DesignFont(15, true);
  Button2 = NewButton(GroupBox2, "Button2", "Copy results", 20, 182, 111, 20);
  Button2->setFont(font15Bold);
  SetHint(Button2, "Copying values of X, LAI and MLA to Clipboard");
  Button4 = NewButton(GroupBox2, "Button4", "Clear Fields", 143, 182, 111, 20);
  Button4->setFont(font15Bold);
}

// The Tab key's round, the first focus, F1, and the event filters that give
// the window its keyboard and mouse behaviour.
void TForm1::SetUpKeyboard() {
  const std::vector<QWidget*> tabOrder = {Edit4,   Edit5,   Edit6, Button3, Button1, Button2,
                                          Button4, BitBtn1, Edit1, Edit2,   Button5, Edit7};
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
  Edit4->setFocus();

  for (QLineEdit* field : {Edit1, Edit2, Edit4, Edit5, Edit6, Edit7}) field->installEventFilter(this);
  for (QPushButton* push : {Button1, Button2, Button3, Button4, Button5, BitBtn1})
    push->installEventFilter(this);
  GroupBox2->installEventFilter(this);
  GroupBox3->installEventFilter(this);
  client_->installEventFilter(this);
  for (QMenu* menu : {File1, Edit3, Format1, View1, Help1, PopupMenu1}) menu->installEventFilter(this);

  // F1: the help topic of the focused control, or of the nearest parent
  // that has one.
  auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(helpKey, &QShortcut::activated, this, [this] {
    RunCommand([this] {
      if (const int context = FindHelpContext(focusWidget() ? focusWidget() : this)) ShowHelpTopic(context);
    });
  });
}

// Every event binding of the window.
void TForm1::ConnectSignals() {
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(Button5); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(Exit1); });
  connect(Undo1, &QAction::triggered, this, [this] { Undo1Click(Undo1); });
  connect(Cut1, &QAction::triggered, this, [this] { Cut1Click(Cut1); });
  connect(PopupCut, &QAction::triggered, this, [this] { Cut1Click(PopupCut); });
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(Copy1); });
  connect(PopupCopy, &QAction::triggered, this, [this] { Copy1Click(PopupCopy); });
  connect(Paste1, &QAction::triggered, this, [this] { Paste1Click(Paste1); });
  connect(PopupPaste, &QAction::triggered, this, [this] { Paste1Click(PopupPaste); });
  connect(Color1, &QAction::triggered, this, [this] { Color1Click(Color1); });
  connect(FitReport1, &QAction::triggered, this, [this] { FitReport1Click(FitReport1); });
  connect(Photograph1, &QAction::triggered, this, [this] { Photograph1Click(Photograph1); });
  connect(Contents1, &QAction::triggered, this, [this] { Contents1Click(Contents1); });
  connect(About1, &QAction::triggered, this, [this] { About1Click(About1); });
}

TForm1::~TForm1() {
  delete fitReport_.data();
  delete photoWindow_.data();
  delete OpenDialog1;
  delete ColorDialog1;
}

QColor TForm1::Color() const {
  return client_->palette().color(QPalette::Window);
}

void TForm1::SetColor(const QColor& color) {
  QPalette palette = client_->palette();
  palette.setColor(QPalette::Window, color);
  client_->setPalette(palette);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
    // The menu bar takes the focus when a menu is opened from the keyboard
    // (Alt, Alt+E). The field keeps its selection, as it does for a menu
    // opened by the mouse, and stays the one the Edit commands act on.
    auto* field = qobject_cast<QLineEdit*>(watched);
    menuField_ = field;
    if (field) {
      QFocusEvent asForAPopup(QEvent::FocusOut, Qt::PopupFocusReason);
      QCoreApplication::sendEvent(field, &asForAPopup);
      return true;
    }
    return false;
  }
  if (type == QEvent::MouseButtonPress && qobject_cast<QPushButton*>(watched)) {
    // A left click takes the focus to the button; other buttons leave it.
    auto* push = static_cast<QPushButton*>(watched);
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && push->isEnabled())
      push->setFocus(Qt::MouseFocusReason);
    return false;
  }
  if (watched == Edit1) {
    if (type == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        quint16 code = VK_RETURN;
        Edit1KeyDown(Edit1, code, key->modifiers());
      }
      return false;  // the field gets the key as well
    }
    if (type == QEvent::MouseButtonDblClick) {
      Button5Click(Edit1);
      return false;
    }
  } else if (watched == GroupBox2 || watched == GroupBox3) {
    if (type == QEvent::MouseButtonDblClick) {
      // Only a double-click on the group box itself, its frame or caption:
      // one that a control inside did not take stays there.
      auto* box = static_cast<QWidget*>(watched);
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!box->childAt(mouse->position().toPoint())) {
        GroupBox3Click(box);
        return true;
      }
    }
  } else if (watched == client_) {
    if (type == QEvent::ContextMenu) {
      PopupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
  } else if (qobject_cast<QMenu*>(watched)) {
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
      // No menu item carries a help context.
      RunCommand([] { ShowHelpTopic(0); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // While a button has the focus, the access key of "&Close" works without
  // Alt, as in a dialog; a field takes its letters itself.
  if (event->key() == Qt::Key_C && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) &&
      qobject_cast<QPushButton*>(focusWidget())) {
    BitBtn1->animateClick();
    return;
  }
  // Enter presses the focused button, as space does (no button of the
  // window is a default button, so a button passes Enter on to here).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    if (auto* push = qobject_cast<QPushButton*>(focusWidget())) {
      push->click();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  SaveWindowPlace(this, QStringLiteral("MainWindow"));
  if (fitReport_) fitReport_->close();
  QCoreApplication::quit();
}

QLineEdit* TForm1::FocusedEdit() const {
  QWidget* focus = focusWidget();
  // While the menu bar holds the focus for the keyboard, the field that
  // had it is the one the Edit commands act on.
  if (focus && focus == MainMenu1) return menuField_;
  return qobject_cast<QLineEdit*>(focus);
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  RunCommand([this] {
    ClearMeasurements(Measurements);
    lastRead_ = TReadSummary{};
    lastPhoto_.reset();
    lastPlot_.reset();
    ClearResults();
    SetCaptionColor(Button3, Qt::red);
    if (!OpenDialog1->Execute(this)) return;
    const QString name = OpenDialog1->Files.first();
    // Regular files only: a device or a FIFO could keep the window waiting.
    MeasurementFile file =
        MeasurementFile::Open(QFile::encodeName(name).toStdString(), FileKinds::RegularOnly);
    MessageDlg(QDir::toNativeSeparators(name), TMsgDlgType::Information, mbOK);
    ShowText(Edit7, FormatInteger(static_cast<std::int32_t>(OpenDialog1->Files.size())));
    TGuiReaderQuestions questions;
    PipelineOutcome outcome;
    {
      TBusyReading busy(questions);
      PipelineOptions options;
      options.Stage = PipelineStage::Read;
      options.Questions = &busy;
      RunPipeline(MeasurementSource::OpenFile(std::move(file), name.toStdString()), options, outcome);
    }
    // The records read before an error stay, as they did in the table.
    Measurements = outcome.Table;
    lastRead_ = questions.Summary(name);
    if (!outcome.Ok()) throw CommandError(outcome.Message);
  });
}

void TForm1::Exit1Click(QObject* /*Sender*/) {
  close();
}

void TForm1::Copy1Click(QObject* /*Sender*/) {
  if (QLineEdit* field = FocusedEdit()) field->copy();
}

void TForm1::Cut1Click(QObject* /*Sender*/) {
  QLineEdit* field = FocusedEdit();
  if (field && !field->isReadOnly()) field->cut();
}

void TForm1::Paste1Click(QObject* /*Sender*/) {
  QLineEdit* field = FocusedEdit();
  if (field && !field->isReadOnly()) field->paste();
}

void TForm1::Undo1Click(QObject* /*Sender*/) {
  QLineEdit* field = FocusedEdit();
  if (field && !field->isReadOnly()) field->undo();
}

void TForm1::Button3Click(QObject* /*Sender*/) {
  RunCommand([this] {
    TCalculation calculation{Measurements, lastRead_, lastPhoto_, lastPlot_};
    PipelineOptions options;
    options.Stage = PipelineStage::Invert;
    const PipelineOutcome outcome = RunPipeline(calculation.Source(), options);
    if (!outcome.Ok()) {
      // No figure of an earlier calculation stays on view.
      ClearResults();
      if (outcome.Error == PipelineError::NoResult) {
        MessageDlg(QString::fromStdString(outcome.Message), TMsgDlgType::Error, mbOK);
        return;
      }
      throw CommandError(outcome.Message);
    }
    ShowText(Edit4, FormatFixed(outcome.Triple->X, DecimalSeparator()));
    ShowText(Edit5, FormatFixed(outcome.Triple->LAI, DecimalSeparator()));
    ShowText(Edit6, FormatFixed(outcome.Triple->MLA, DecimalSeparator()));
    ShowWarnings(outcome);
    lastCalculation_ = std::move(calculation);
    UpdateFitReport();
  });
}

void TForm1::Button5Click(QObject* /*Sender*/) {
  RunCommand([this] {
    const double x = RoundToDouble(ParseTypedNumber(Edit1->text().toStdString(), DecimalSeparator()));
    const double mla = MeanLeafAngle(x);
    ShowText(Edit2, FormatGeneral(mla, DecimalSeparator()));
    // The whole number in the hint, however narrow the field.
    Edit2->setToolTip(QStringLiteral("Mean Leaf inclination Angle\n") + Edit2->text());
  });
}

void TForm1::Edit1KeyDown(QObject* Sender, quint16& Key, Qt::KeyboardModifiers /*Shift*/) {
  if (Key == VK_RETURN) Button5Click(Sender);
}

void TForm1::Color1Click(QObject* /*Sender*/) {
  RunCommand([this] {
    if (ColorDialog1->Execute(this)) SetColor(ColorDialog1->Color);
  });
}

void TForm1::About1Click(QObject* /*Sender*/) {
  RunCommand([] {
    if (AboutBox) AboutBox->exec();
  });
}

void TForm1::Button2Click(QObject* /*Sender*/) {
  const QString captions = StaticText2->text() + QString(5, QLatin1Char(' ')) + StaticText3->text() +
                           QString(9, QLatin1Char(' ')) + StaticText4->text();
  const QString values = Edit4->text() + QString(5, QLatin1Char(' ')) + Edit5->text() +
                         QString(9, QLatin1Char(' ')) + Edit6->text();
  // The hidden memo keeps the two lines last copied; a line it lacks is not
  // added.
  QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
  if (lines.size() > 0) lines[0] = captions;
  if (lines.size() > 1) lines[1] = values;
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  QGuiApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

void TForm1::Contents1Click(QObject* /*Sender*/) {
  RunCommand([] { ShowHelpTopics(); });
}

void TForm1::GroupBox3Click(QObject* /*Sender*/) {
  RunCommand([] { ShowHelpContents(); });
}

void TForm1::Button4Click(QObject* /*Sender*/) {
  ClearResults();
}

void TForm1::ClearResults() {
  Edit4->setText(QString());
  Edit5->setText(QString());
  Edit6->setText(QString());
  StatusLine->clearMessage();
  StatusLine->hide();
  lastCalculation_.reset();
  UpdateFitReport();
}

void TForm1::ShowWarnings(const PipelineOutcome& outcome) {
  // The cautions about the records as a whole (line 0) and a search that
  // ended at a bound; the reader's warnings by their count, as the fit
  // report lists them.
  QStringList texts;
  for (const ReaderWarning& warning : outcome.Warnings)
    if (warning.Line == 0) texts << QString::fromStdString(warning.Text);
  if (outcome.XAtBound)
    texts << QStringLiteral(
        "X ran into the edge of the search interval (0.1 to 10): X, LAI and MLA are "
        "limits, not estimates.");
  const auto reader = std::count_if(outcome.Warnings.begin(), outcome.Warnings.end(),
                                    [](const ReaderWarning& warning) { return warning.Line != 0; });
  if (reader == 1)
    texts << QStringLiteral("1 warning of the reader (see the fit report).");
  else if (reader > 1)
    texts << QStringLiteral("%1 warnings of the reader (see the fit report).").arg(reader);
  const QString text = texts.join(QLatin1Char(' '));
  if (text.isEmpty()) {
    StatusLine->clearMessage();
    StatusLine->setToolTip(QString());
    StatusLine->hide();
  } else {
    StatusLine->showMessage(QStringLiteral("Warning: ") + text);
    StatusLine->setToolTip(text);
    StatusLine->show();
  }
}

void TForm1::FitReport1Click(QObject* /*Sender*/) {
  RunCommand([this] {
    if (!fitReport_) {
      // A window of its own (not kept above the main window), ended with
      // the program.
      fitReport_ = new TFitReport;
      fitReport_->setAttribute(Qt::WA_QuitOnClose, false);
      UpdateFitReport();
    }
    fitReport_->Place(this);
    fitReport_->show();
    fitReport_->raise();
    fitReport_->activateWindow();
  });
}

void TForm1::Photograph1Click(QObject* /*Sender*/) {
  RunCommand([this] {
    if (!photoWindow_) {
      photoWindow_ = new TPhotoWindow;
      photoWindow_->setAttribute(Qt::WA_QuitOnClose, false);
      photoWindow_->UsePhoto = [this](const photo::PhotoResult& result, const QString& name) {
        UsePhoto(result, name);
      };
      photoWindow_->UsePlot = [this](const PipelineOutcome& plot, const QString& name) {
        UsePlot(plot, name);
      };
    }
    photoWindow_->show();
    photoWindow_->raise();
    photoWindow_->activateWindow();
  });
}

// As "Read Initial File" does: the old records go, the name is shown,
// the new records come in.
void TForm1::TakeTable(const QString& shown, int count, const TMeasurementTable& table, const QString& name) {
  ClearMeasurements(Measurements);
  SetCaptionColor(Button3, Qt::red);
  lastRead_ = TReadSummary{};
  lastPhoto_.reset();
  lastPlot_.reset();
  ClearResults();
  MessageDlg(shown, TMsgDlgType::Information, mbOK);
  ShowText(Edit7, FormatInteger(count));
  Measurements = table;
  lastRead_.FileName = name;
}

void TForm1::UsePhoto(const photo::PhotoResult& result, const QString& name) {
  RunCommand([&] {
    TakeTable(QDir::toNativeSeparators(name), 1, result.Table, name);
    lastPhoto_ = std::make_shared<const photo::PhotoResult>(result);
  });
}

void TForm1::UsePlot(const PipelineOutcome& plot, const QString& name) {
  RunCommand([&] {
    if (!plot.Plot) return;
    // The box names the photos pooled, the count field holds how many.
    QStringList photos;
    for (std::size_t m = 0; m < plot.Plot->Members.size(); ++m)
      if (plot.Plot->Used[m])
        photos << QDir::toNativeSeparators(QString::fromStdString(plot.Plot->MemberNames[m]));
    TakeTable(photos.join(QLatin1Char('\n')), plot.Plot->PhotosUsed, plot.Table, name);
    lastPlot_ = plot.Plot;
  });
}

void TForm1::UpdateFitReport() {
  if (fitReport_) fitReport_->SetCalculation(lastCalculation_ ? &*lastCalculation_ : nullptr);
}
