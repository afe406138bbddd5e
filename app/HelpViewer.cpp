#include "app/HelpViewer.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Help.h"
#include "app/ProgramSettings.h"

namespace duroridu {

namespace {

// Links handed to the desktop: web pages and mail only. Any other scheme
// (file:, smb:, data:, a script) could run or open something the reader of
// the help did not ask for. A mail link may preset the subject and the text
// only: other fields (attach=, a header of the mail program's own) could
// send a local file along.
bool IsOutsideLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) {
    const auto fields = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    return std::all_of(fields.begin(), fields.end(), [](const QPair<QString, QString>& field) {
      const QString name = field.first.toLower();
      return name == QLatin1String("subject") || name == QLatin1String("body");
    });
  }
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QToolButton* MakeButton(const QString& text, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

THelpViewer::THelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowTitle(QStringLiteral("Help"));
  // Closing the main window ends the program even while help is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(860, 620);
  // Escape closes the help, as it closes a dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  contentsButton_ = MakeButton(QStringLiteral("&Contents"), QStringLiteral("The contents topic"), this);
  topicsButton_ =
      MakeButton(QStringLiteral("&Topics"), QStringLiteral("Show or hide the list of topics"), this);
  topicsButton_->setCheckable(true);
  backButton_ = MakeButton(QStringLiteral("< &Back"), QStringLiteral("The topic shown before"), this);
  forwardButton_ = MakeButton(QStringLiteral("&Forward >"), QStringLiteral("The next topic again"), this);
  backButton_->setEnabled(false);
  forwardButton_->setEnabled(false);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 2, 4, 2);
  bar->addWidget(contentsButton_);
  bar->addWidget(topicsButton_);
  bar->addWidget(backButton_);
  bar->addWidget(forwardButton_);
  bar->addStretch();

  topics_ = new QListWidget(this);
  topics_->setObjectName(QStringLiteral("Topics"));
  topics_->setAccessibleName(QStringLiteral("Help topics"));
  topics_->setSpacing(2);

  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("Browser"));
  browser_->setOpenLinks(false);  // every link goes through FollowLink
  browser_->setOpenExternalLinks(false);

  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("Notice"));
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice_->setMargin(24);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setAutoFillBackground(true);
  notice_->setBackgroundRole(QPalette::Base);

  pages_ = new QStackedWidget(this);
  pages_->addWidget(browser_);
  pages_->addWidget(notice_);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->addWidget(topics_);
  splitter_->addWidget(pages_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({230, 630});
  splitter_->setChildrenCollapsible(false);

  refusal_ = new QLabel(this);
  refusal_->setObjectName(QStringLiteral("LinkRefusal"));
  refusal_->setContentsMargins(6, 2, 6, 2);
  refusal_->setTextFormat(Qt::PlainText);
  refusal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  refusal_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(bar);
  layout->addWidget(splitter_, 1);
  layout->addWidget(refusal_);

  SetTopicsVisible(false);

  connect(contentsButton_, &QToolButton::clicked, this, [this] { ShowContents(); });
  connect(topicsButton_, &QToolButton::toggled, this, [this](bool on) { SetTopicsVisible(on); });
  connect(backButton_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forwardButton_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, backButton_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forwardButton_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::anchorClicked, this, &THelpViewer::FollowLink);
  connect(browser_, &QTextBrowser::sourceChanged, this, &THelpViewer::SourceChanged);
  connect(browser_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FollowScroll(); });
  browser_->viewport()->installEventFilter(this);
  connect(topics_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (Load()) GoTo(item->data(Qt::UserRole).toString());
  });
  connect(topics_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (Load()) GoTo(item->data(Qt::UserRole).toString());
  });
}

void THelpViewer::ShowTopics() {
  Present();
  SetTopicsVisible(true);
  if (Load() && currentAnchor_.isEmpty()) GoTo(QStringLiteral("contents"));
  topics_->setFocus();
}

void THelpViewer::ShowContents() {
  Present();
  if (Load()) GoTo(QStringLiteral("contents"));
}

void THelpViewer::ShowContext(int context) {
  Present();
  if (!Load()) return;
  const QString anchor = QStringLiteral("context-%1").arg(context);
  if (anchors_.contains(anchor))
    GoTo(anchor);
  else
    ShowNotice(QStringLiteral("No help topic has the number %1.").arg(context));
}

QString THelpViewer::LinkRefusal() const {
  return refusal_->isHidden() ? QString() : refusal_->text();
}

QString THelpViewer::Notice() const {
  return pages_->currentWidget() == notice_ ? notice_->text() : QString();
}

void THelpViewer::hideEvent(QHideEvent* event) {
  SaveWindowPlace(this, QStringLiteral("Help"));
  QWidget::hideEvent(event);
}

bool THelpViewer::TopicsVisible() const {
  return !topics_->isHidden();
}

void THelpViewer::Present() {
  if (!placed_) {  // the first showing: where the last run left it, or the middle of the screen
    placed_ = true;
    if (!RestoreWindowPlace(this, QStringLiteral("Help")))
      if (const QScreen* where = screen()) {
        // No larger than the screen (a laptop screen at 200 %), room left
        // for the window's frame, and wholly on it.
        const QRect available = where->availableGeometry();
        resize(size().boundedTo(available.size() - QSize(16, 48)).expandedTo(minimumSizeHint()));
        const QPoint centred = available.center() - rect().center();
        move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
      }
  }
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// Loads the help file into the browser unless it is there already; a
// missing file gives the viewer's notice.
bool THelpViewer::Load() {
  const QString file = HelpFile();
  const QFileInfo info(file);
  if (file.isEmpty() || !info.isFile() || !info.isReadable()) {
    loadedFile_.clear();
    topics_->clear();
    topicAnchors_.clear();
    topicBlocks_.clear();
    anchors_.clear();
    ShowNotice(QStringLiteral("The help file %1 was not found.")
                   .arg(file.isEmpty() ? QStringLiteral("(none)") : QDir::toNativeSeparators(file)));
    return false;
  }
  if (loadedFile_ == info.absoluteFilePath()) return true;

  loadedFile_ = info.absoluteFilePath();
  currentAnchor_.clear();
  browser_->clearHistory();
  browser_->setSource(QUrl::fromLocalFile(loadedFile_), QTextDocument::HtmlResource);
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);

  topics_->clear();
  topicAnchors_.clear();
  topicBlocks_.clear();
  anchors_.clear();
  for (QTextBlock block = browser_->document()->begin(); block.isValid(); block = block.next()) {
    QStringList names;
    for (auto it = block.begin(); !it.atEnd(); ++it) names += it.fragment().charFormat().anchorNames();
    anchors_ += names;
    const int level = block.blockFormat().headingLevel();
    if ((level == 1 || level == 2) && !names.isEmpty()) {
      auto* item = new QListWidgetItem(block.text().trimmed(), topics_);
      item->setData(Qt::UserRole, names.first());
      topicAnchors_ += names.first();
      topicBlocks_ += block.position();
    }
  }
  return true;
}

void THelpViewer::GoTo(const QString& anchor) {
  pages_->setCurrentWidget(browser_);
  // Give the browser its final width first, so that the text does not
  // reflow under the anchor after the scroll.
  layout()->activate();
  QUrl url = QUrl::fromLocalFile(loadedFile_);
  url.setFragment(anchor);
  if (browser_->source() == url) {
    browser_->scrollToAnchor(anchor);  // the same topic again: back to its top
    SourceChanged(url);
  } else {
    browser_->setSource(url, QTextDocument::HtmlResource);
  }
  // A window that has only just appeared may still be resized by the
  // window system; put the topic at the top again once that is through.
  QTimer::singleShot(0, this, [this, anchor] {
    if (currentAnchor_ == anchor && pages_->currentWidget() == browser_) browser_->scrollToAnchor(anchor);
  });
}

void THelpViewer::ShowNotice(const QString& text) {
  currentAnchor_.clear();
  notice_->setText(text);
  pages_->setCurrentWidget(notice_);
  topics_->clearSelection();
}

void THelpViewer::FollowLink(const QUrl& link) {
  const QUrl url = browser_->source().resolved(link);
  refusal_->hide();
  if (IsOutsideLink(url)) {
    QDesktopServices::openUrl(url);  // the user's browser, never this window
    return;
  }
  if (url.isLocalFile() && QFileInfo(url.toLocalFile()).absoluteFilePath() == loadedFile_) {
    GoTo(url.fragment());
    return;
  }
  refusal_->setText(QStringLiteral("Link not opened: %1 (the help opens only http, https and mailto links; a "
                                   "mail link may set the subject and body only)")
                        .arg(url.toDisplayString().left(200)));
  refusal_->show();
}

void THelpViewer::SourceChanged(const QUrl& url) {
  pages_->setCurrentWidget(browser_);
  currentAnchor_ = url.fragment().isEmpty() ? QStringLiteral("contents") : url.fragment();
  for (int i = 0; i < topics_->count(); ++i) {
    QListWidgetItem* item = topics_->item(i);
    if (item->data(Qt::UserRole).toString() == currentAnchor_) {
      topics_->setCurrentItem(item);
      return;
    }
  }
}

bool THelpViewer::eventFilter(QObject* watched, QEvent* event) {
  // A new width reflows the text: the topic on view goes to the top again,
  // and stays the topic on view meanwhile.
  if (watched == browser_->viewport() && event->type() == QEvent::Resize && !currentAnchor_.isEmpty()) {
    const QString anchor = currentAnchor_;
    holdTopic_ = true;
    QTimer::singleShot(0, this, [this, anchor] {
      holdTopic_ = false;
      if (currentAnchor_ == anchor && pages_->currentWidget() == browser_) browser_->scrollToAnchor(anchor);
    });
  }
  return QWidget::eventFilter(watched, event);
}

// The topic on view follows the scrolling: the topic whose heading is in
// view stays; else the last topic that begins above the top of the page.
void THelpViewer::FollowScroll() {
  if (holdTopic_ || currentAnchor_.isEmpty() || pages_->currentWidget() != browser_) return;
  QTextDocument* document = browser_->document();
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  const double top = browser_->verticalScrollBar()->value();
  const double bottom = top + browser_->viewport()->height();
  QString onView;
  for (int i = 0; i < topicBlocks_.size(); ++i) {
    const double y = layout->blockBoundingRect(document->findBlock(topicBlocks_[i])).top();
    if (topicAnchors_[i] == currentAnchor_ && y >= top - 2 && y < bottom) return;
    if (y <= top + 2 || onView.isEmpty()) onView = topicAnchors_[i];
  }
  if (onView.isEmpty() || onView == currentAnchor_) return;
  currentAnchor_ = onView;
  topics_->setCurrentRow(static_cast<int>(topicAnchors_.indexOf(onView)));
}

void THelpViewer::SetTopicsVisible(bool visible) {
  topics_->setVisible(visible);
  if (topicsButton_->isChecked() != visible) topicsButton_->setChecked(visible);
}

}  // namespace duroridu
