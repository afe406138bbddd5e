#include "app/PhotoHistogram.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "photo/PhotoAnalysis.h"

namespace {

// The label of a zone: the photo library's name of the quarter, or none
// for one histogram.
QString ZoneLabel(std::size_t zones, std::size_t zone) {
  return zones == 4 ? QString::fromUtf8(duroridu::photo::kZoneNames[zone]) : QString();
}

}  // namespace

TPhotoHistogram::TPhotoHistogram(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Histogram"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(fontMetrics().height() * 3);
  setCursor(Qt::SizeHorCursor);
}

QSize TPhotoHistogram::sizeHint() const {
  return QSize(256, fontMetrics().height() * 4);
}

void TPhotoHistogram::SetHistograms(std::vector<std::vector<std::uint64_t>> histograms,
                                    std::vector<int> thresholds) {
  histograms_ = std::move(histograms);
  thresholds_ = std::move(thresholds);
  QStringList text;
  for (std::size_t z = 0; z < thresholds_.size(); ++z) {
    const QString label = ZoneLabel(thresholds_.size(), z);
    text << (label.isEmpty() ? QString::number(thresholds_[z])
                             : QStringLiteral("%1 %2").arg(label).arg(thresholds_[z]));
  }
  setToolTip(text.isEmpty() ? QString()
                            : QStringLiteral("Threshold %1: bins above it are sky. Click or drag to set %2.")
                                  .arg(text.join(QStringLiteral(", ")),
                                       thresholds_.size() == 4 ? QStringLiteral("a quarter's threshold")
                                                               : QStringLiteral("the threshold")));
  update();
}

void TPhotoHistogram::SetSelected(int zone) {
  selected_ = zone;
  update();
}

QRectF TPhotoHistogram::Panel(int zone) const {
  const QRect whole = rect().adjusted(0, 0, -1, -1);
  const double panel = (whole.width() - 2.0) / std::max<std::size_t>(1, histograms_.size());
  return QRectF(whole.left() + 1 + zone * panel + (zone ? 2 : 0), whole.top() + 2, panel - (zone ? 2 : 0),
                whole.height() - 3.0);
}

bool TPhotoHistogram::BinAt(QPoint point, int& zone, int& bin) const {
  for (int z = 0; z < static_cast<int>(histograms_.size()); ++z) {
    const QRectF area = Panel(z);
    if (point.x() < area.left() || point.x() > area.right()) continue;
    zone = z;
    // The mark stands after the threshold's bin: the bin left of the point.
    bin = std::clamp(static_cast<int>(std::floor((point.x() - area.left()) / (area.width() / 256.0))) - 1, 0,
                     254);
    return true;
  }
  return false;
}

void TPhotoHistogram::Pick(QPoint point, bool keepZone) {
  int zone = -1, bin = 0;
  if (keepZone && dragged_ >= 0) {
    // A drag stays in the panel it began in, even beyond its edges.
    const QRectF area = Panel(dragged_);
    zone = dragged_;
    bin = std::clamp(static_cast<int>(std::floor((point.x() - area.left()) / (area.width() / 256.0))) - 1, 0,
                     254);
  } else if (!BinAt(point, zone, bin)) {
    return;
  }
  dragged_ = zone;
  if (Picked) Picked(zone, bin);
}

void TPhotoHistogram::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || histograms_.empty()) return QWidget::mousePressEvent(event);
  dragged_ = -1;
  Pick(event->position().toPoint(), false);
}

void TPhotoHistogram::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || dragged_ < 0) return QWidget::mouseMoveEvent(event);
  Pick(event->position().toPoint(), true);
}

void TPhotoHistogram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect whole = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(whole, palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(whole);
  if (histograms_.empty() || thresholds_.size() != histograms_.size()) return;
  const int zones = static_cast<int>(histograms_.size());
  const QColor canopy = palette().color(QPalette::Text), sky(120, 170, 230), mark(220, 30, 30);
  for (int z = 0; z < zones; ++z) {
    const std::vector<std::uint64_t>& h = histograms_[static_cast<std::size_t>(z)];
    const QRectF area = Panel(z);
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
    if (zones > 1 && z == selected_) {
      painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
      painter.drawRect(area.adjusted(1, 0, -1, 0));
    }
    painter.setPen(palette().color(QPalette::Text));
    const QString name = ZoneLabel(histograms_.size(), static_cast<std::size_t>(z));
    const QString label =
        name.isEmpty() ? QString::number(threshold) : QStringLiteral("%1 %2").arg(name).arg(threshold);
    painter.drawText(area.adjusted(3, 1, -3, 0),
                     Qt::AlignTop | (threshold > 160 ? Qt::AlignLeft : Qt::AlignRight), label);
  }
}
