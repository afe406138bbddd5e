// Renders the program's icon, packaging/icons/duroridu.svg, to the PNG sizes
// of the freedesktop hicolor theme:
//
//   make_icons ICON.svg OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/duroridu-N.png for N = 16, 32, 48, 64, 128 and 256.
// The 16 and 32 pixel sizes are drawn from the same picture; at those sizes
// the outline and the eyes keep their shape because the picture is laid out
// on the 32 x 32 grid of the window icon.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icons ICON.svg OUTPUT_FOLDER\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "make_icons: cannot read %s\n", argv[1]);
    return 1;
  }
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      svg.render(&painter);
    }
    const QString file = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/duroridu-%1.png").arg(size);
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
