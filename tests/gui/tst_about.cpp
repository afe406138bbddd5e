// The About box: layout, its libjpeg picture, and how it closes.
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "WindowTestSupport.h"
#include "dialogs/JpegPicture.h"
#include "dialogs/PendingExit.h"
#include "dialogs/day4about.h"

namespace {

QByteArray Picture() {
  QFile file(QStringLiteral(":/about/about.jpg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage Decode(const QByteArray& bytes) {
  return duroridu::DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()));
}

}  // namespace

class TestAbout : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    decodesBefore_ = duroridu::JpegDecodeCount();
    AboutBox = new TAboutBox;
  }
  void cleanupTestCase() {
    delete AboutBox;
    AboutBox = nullptr;
  }

  void layout() {
    TAboutBox* box = AboutBox;
    QCOMPARE(box->windowTitle(), QStringLiteral("About this Program"));
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));
    QCOMPARE(box->minimumSize(), QSize(372, 225));
    QCOMPARE(box->maximumSize(), QSize(372, 225));
    QCOMPARE(box->pos(), QPoint(260, 223));
    QCOMPARE(box->palette().color(QPalette::Window), box->palette().color(QPalette::Button));
    QCOMPARE(box->font().pixelSize(), 13);

    QCOMPARE(box->Image1->geometry(), QRect(16, 24, 113, 153));
    QCOMPARE(box->Bevel1->geometry(), QRect(160, 24, 209, 137));
    QCOMPARE(box->Bevel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(box->BitBtn1->geometry(), QRect(160, 176, 75, 25));
    QCOMPARE(box->BitBtn1->text(), QStringLiteral("OK"));
    QVERIFY(!box->BitBtn1->icon().isNull());
    QVERIFY(box->BitBtn1->isDefault());

    const struct {
      QLabel* label;
      QPoint pos;
    } labels[] = {{box->Label1, {176, 24}}, {box->Label2, {176, 64}}, {box->Label3, {176, 112}}};
    for (const auto& l : labels) {
      QCOMPARE(l.label->pos(), l.pos);
      QCOMPARE(l.label->font().pixelSize(), 20);
      QCOMPARE(l.label->size(), l.label->sizeHint());  // sized to the text
      // Inside the bevel.
      QVERIFY2(l.label->geometry().right() < box->Bevel1->geometry().right(), qPrintable(l.label->text()));
    }
    QCOMPARE(box->Label1->text(), QStringLiteral("Program created"));
    QVERIFY(box->Label2->text().contains(QStringLiteral("Duroridu")));
    QVERIFY(box->Label3->text().contains(QStringLiteral("MIT")));

    // OK is the only control that takes the focus.
    for (QWidget* child : box->findChildren<QWidget*>())
      QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == box->BitBtn1);
  }

  // The header is read when the box is made; the whole picture is decoded
  // at the first paint and never again.
  void pictureDecodesOnce() {
    TJpegImage* image = AboutBox->Image1;
    QCOMPARE(image->StreamSize(), std::optional<QSize>(QSize(864, 1152)));
    QCOMPARE(duroridu::JpegDecodeCount(), decodesBefore_);
    QVERIFY(image->Picture().isNull());

    const QImage first = AboutBox->grab().toImage();
    QCOMPARE(duroridu::JpegDecodeCount(), decodesBefore_ + 1);
    QCOMPARE(image->Picture().size(), QSize(864, 1152));
    QCOMPARE(image->Picture().format(), QImage::Format_RGB888);

    // Stretched over the whole area: sky at the top, ground at the bottom,
    // and no button face showing at any corner.
    const QRect area = image->geometry();
    const QColor face = AboutBox->palette().color(QPalette::Window);
    const QColor sky = first.pixelColor(area.left() + 2, area.top() + 2);
    QVERIFY2(sky.blue() > sky.red() + 60, qPrintable(sky.name()));
    const QColor ground = first.pixelColor(area.right() - 2, area.bottom() - 2);
    QVERIFY2(ground.green() > ground.blue() && ground.red() > ground.blue(), qPrintable(ground.name()));
    for (QPoint corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
      QVERIFY(first.pixelColor(corner) != face);

    // Showing it again looks the same and decodes nothing.
    AboutBox->show();
    QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
    AboutBox->hide();
    const QImage second = AboutBox->grab().toImage();
    QCOMPARE(duroridu::JpegDecodeCount(), decodesBefore_ + 1);
    QCOMPARE(second, first);
  }

  void damagedStreams_data() {
    QTest::addColumn<QByteArray>("stream");
    const QByteArray good = Picture();
    QVERIFY(good.size() > 10000);
    QByteArray huge = good;  // SOF0 claims 65000 x 65000 pixels
    const int sof = huge.indexOf("\xff\xc0");
    QVERIFY(sof > 0);
    huge[sof + 5] = huge[sof + 7] = char(0xfd);
    huge[sof + 6] = huge[sof + 8] = char(0xe8);
    QByteArray marker = good;  // a restart marker where none belongs
    marker[good.size() / 2] = char(0xff);
    marker[good.size() / 2 + 1] = char(0xd3);
    QFile grey(QStringLiteral(DURORIDU_TEST_DATA "/about/grey-8x8.jpg"));
    QVERIFY(grey.open(QIODevice::ReadOnly));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a this is no JPEG stream at all");
    QTest::newRow("cut in the header") << good.left(300);
    QTest::newRow("cut in the scan") << good.left(good.size() / 2);
    QTest::newRow("end marker missing") << good.left(good.size() - 2);
    QTest::newRow("stray marker") << marker;
    QTest::newRow("huge frame") << huge;
    QTest::newRow("one component") << grey.readAll();
  }

  // A damaged stream gives no picture and no crash, and the picture
  // control draws nothing for it, trying only once.
  void damagedStreams() {
    QFETCH(QByteArray, stream);
    QVERIFY(Decode(stream).isNull());

    TJpegImage image;
    image.resize(113, 153);
    image.SetStream(stream);
    const int before = duroridu::JpegDecodeCount();
    image.grab();
    image.grab();
    QVERIFY(image.Picture().isNull());
    QVERIFY(duroridu::JpegDecodeCount() <= before + 1);
  }

  void intactStreamDecodes() {
    const QImage picture = Decode(Picture());
    QCOMPARE(picture.size(), QSize(864, 1152));
    QCOMPARE(picture.format(), QImage::Format_RGB888);
  }

  void enterClosesEscapeDoesNot() {
    QWidget* focus = nullptr;
    bool openAfterEscape = false;
    {
      windowtest::ModalDriver driver({[&](QWidget* modal) {
        focus = modal->focusWidget();
        QTest::keyClick(modal, Qt::Key_Escape);
        openAfterEscape = modal->isVisible();
        QTest::keyClick(modal, Qt::Key_Return);
      }});
      QCOMPARE(AboutBox->exec(), 1);
    }
    QCOMPARE(focus, static_cast<QWidget*>(AboutBox->BitBtn1));
    QVERIFY(openAfterEscape);
    QVERIFY(!AboutBox->isVisible());

    {
      windowtest::ModalDriver driver({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Enter); }});
      QCOMPARE(AboutBox->exec(), 1);
    }
    windowtest::ModalDriver driver({[](QWidget*) { QTest::mouseClick(AboutBox->BitBtn1, Qt::LeftButton); }});
    QCOMPARE(AboutBox->exec(), 1);
  }

  // The close box ends it with the cancel result; it is hidden, not
  // destroyed, and the next showing is the same box.
  void closeBoxHides() {
    QPointer<TAboutBox> box = AboutBox;
    windowtest::ModalDriver driver({windowtest::CloseBox(), windowtest::Key(Qt::Key_Return)});
    QCOMPARE(AboutBox->exec(), 2);
    QVERIFY(box);
    QVERIFY(!AboutBox->isVisible());
    QCOMPARE(AboutBox->exec(), 1);
    QVERIFY(box);
  }

  void pendingExitClosesAtOnce() {
    duroridu::SetExitPending(true);
    const int result = AboutBox->exec();
    duroridu::SetExitPending(false);
    QCOMPARE(result, 2);
    QVERIFY(!AboutBox->isVisible());
  }

 private:
  int decodesBefore_ = 0;
};

DURORIDU_WINDOW_TEST_MAIN(TestAbout)
#include "tst_about.moc"
