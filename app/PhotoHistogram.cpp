#include "app/PhotoHistogram.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

TPhotoHistogram::TPhotoHistogram(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Histogram"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(fontMetrics().height() * 3);
}

QSize TPhotoHistogram::sizeHint() const {
  return QSize(256, fontMetrics().height() * 4);
}

void TPhotoHistogram::SetHistograms(std::vector<std::vector<std::uint64_t>> histograms,
                                    std::vector<int> thresholds) {
  histograms_ = std::move(histograms);
  thresholds_ = std::move(thresholds);
  QStringList text;
  static const char* const kZones[] = {"top", "left", "bottom", "right"};
  for (std::size_t z = 0; z < thresholds_.size(); ++z)
    text << (thresholds_.size() == 4
                 ? QStringLiteral("%1 %2").arg(QLatin1String(kZones[z])).arg(thresholds_[z])
                 : QString::number(thresholds_[z]));
  setToolTip(
      text.isEmpty()
          ? QString()
          : QStringLiteral("Threshold %1: bins above it are sky").arg(text.join(QStringLiteral(", "))));
  update();
}

void TPhotoHistogram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect whole = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(whole, palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(whole);
  if (histograms_.empty() || thresholds_.size() != histograms_.size()) return;
  static const char* const kZones[] = {"Top", "Left", "Bottom", "Right"};
  const int zones = static_cast<int>(histograms_.size());
  const double panel = (whole.width() - 2.0) / zones;
  const QColor canopy = palette().color(QPalette::Text), sky(120, 170, 230), mark(220, 30, 30);
  for (int z = 0; z < zones; ++z) {
    const std::vector<std::uint64_t>& h = histograms_[static_cast<std::size_t>(z)];
    const QRectF area(whole.left() + 1 + z * panel + (z ? 2 : 0), whole.top() + 2, panel - (z ? 2 : 0),
                      whole.height() - 3.0);
    // The highest bin but the two ends (often the clipped sky and the
    // mask's black) sets the scale, so the body of the histogram shows.
    std::uint64_t top = 1;
    for (std::size_t b = 1; b + 1 < h.size(); ++b) top = std::max(top, h[b]);
    const double width = area.width() / 256.0, rootTop = std::sqrt(static_cast<double>(top));
    const int threshold = thresholds_[static_cast<std::size_t>(z)];
    for (std::size_t b = 0; b < h.size() && b < 256; ++b) {
      const double height = std::min(1.0, std::sqrt(static_cast<double>(h[b])) / rootTop) * area.height();
      painter.fillRect(QRectF(area.left() + b * width, area.bottom() - height, std::max(width, 1.0), height),
                       static_cast<int>(b) > threshold ? sky : canopy);
    }
    const double x = area.left() + (threshold + 1) * width;
    painter.setPen(QPen(mark, 2));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.setPen(palette().color(QPalette::Text));
    const QString label = zones == 4 ? QStringLiteral("%1 %2").arg(QLatin1String(kZones[z])).arg(threshold)
                                     : QString::number(threshold);
    painter.drawText(area.adjusted(3, 1, -3, 0),
                     Qt::AlignTop | (threshold > 160 ? Qt::AlignLeft : Qt::AlignRight), label);
  }
}
