// The program's help viewer: a window of its own that shows the HTML help
// file, with a pane listing its topics. Help requests (app/Help.h) reach it;
// none of them waits for it, and it never keeps the program running.
//
// Topics are the file's <h1> and <h2> headings that carry an id. The
// contents topic has the id "contents"; the topic with context number n has
// the id "context-n".
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QListWidget;
class QSplitter;
class QStackedWidget;
class QTextBrowser;
class QToolButton;

namespace duroridu {

class THelpViewer : public QWidget {
  Q_OBJECT

 public:
  explicit THelpViewer(QWidget* parent = nullptr);

  // HELP_FINDER: the window with its topics pane.
  void ShowTopics();
  // HELP_CONTENTS: the contents topic.
  void ShowContents();
  // HELP_CONTEXT: the topic that carries the context number.
  void ShowContext(int context);

  // The id of the topic on view; empty while a notice is shown.
  QString CurrentAnchor() const { return currentAnchor_; }
  // The viewer's own notice (a missing file or topic), or empty.
  QString Notice() const;
  // The line under the text that tells of a link not followed, or empty.
  QString LinkRefusal() const;
  bool TopicsVisible() const;
  // The ids of the topics in the pane, in the order of the file.
  QStringList TopicAnchors() const { return topicAnchors_; }

  QTextBrowser* Browser() const { return browser_; }
  QListWidget* TopicsPane() const { return topics_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool Load();
  void FollowScroll();
  void GoTo(const QString& anchor);
  void ShowNotice(const QString& text);
  void Present();
  void FollowLink(const QUrl& url);
  void SourceChanged(const QUrl& url);
  void SetTopicsVisible(bool visible);

  QToolButton* contentsButton_ = nullptr;
  QToolButton* topicsButton_ = nullptr;
  QToolButton* backButton_ = nullptr;
  QToolButton* forwardButton_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QListWidget* topics_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QTextBrowser* browser_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* refusal_ = nullptr;

  QString loadedFile_;  // the help file in the browser, or empty
  QStringList topicAnchors_;
  QList<int> topicBlocks_;  // where each topic's heading begins in the text
  bool holdTopic_ = false;  // the text reflows; the topic on view stays
  QStringList anchors_;     // every anchor of the file
  QString currentAnchor_;
  bool placed_ = false;
};

}  // namespace duroridu
