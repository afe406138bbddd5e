#include "app/PhotoView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace duroridu::photo;

namespace {

constexpr double kMaxZoom = 32;
constexpr double kGrip = 6;  // how near the circle's edge a drag resizes it (widget pixels)

}  // namespace

TPhotoView::TPhotoView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(200, 150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setObjectName(QStringLiteral("PhotoView"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Photograph"));
}

void TPhotoView::SetPicture(const QImage& image, int step, int width, int height) {
  const bool other = width != width_ || height != height_;
  image_ = image;
  step_ = step;
  width_ = width;
  height_ = height;
  if (other) FitWhole();
  update();
}

void TPhotoView::SetOverlay(const PhotoResult* result) {
  rings_.clear();
  segments_ = 0;
  hasCircle_ = result != nullptr;
  if (result) {
    circle_ = result->Mask;
    const LensProjection lens(result->Settings);
    for (const RingLimits& ring : result->Rings) {
      rings_.push_back(lens.Radius(ring.From, circle_.Radius));
      rings_.push_back(lens.Radius(ring.To, circle_.Radius));
    }
    segments_ = result->Segments;
    directions_.clear();
    // Where each segment begins, and the middle of each for its number.
    for (int j = 0; j < 2 * segments_; ++j)
      directions_.push_back(ImageDirection(result->Settings, 180.0 * j / segments_));
  }
  update();
}

double TPhotoView::Scale() const {
  if (width_ <= 0 || height_ <= 0) return 1;
  return zoom_ * std::min(width() / static_cast<double>(width_), height() / static_cast<double>(height_));
}

QPointF TPhotoView::PhotoPoint(QPointF widget) const {
  return centre_ + (widget - QPointF(width() / 2.0, height() / 2.0)) / Scale();
}

QPointF TPhotoView::WidgetPoint(QPointF photo) const {
  return QPointF(width() / 2.0, height() / 2.0) + (photo - centre_) * Scale();
}

void TPhotoView::FitWhole() {
  zoom_ = 1;
  centre_ = QPointF(width_ / 2.0, height_ / 2.0);
  update();
}

void TPhotoView::SetZoom(double zoom, QPointF around) {
  zoom = std::clamp(zoom, 1.0, kMaxZoom);
  if (zoom == 1) {
    FitWhole();
    return;
  }
  // The photo point under `around` stays there.
  const QPointF fixed = PhotoPoint(around);
  zoom_ = zoom;
  centre_ = fixed - (around - QPointF(width() / 2.0, height() / 2.0)) / Scale();
  Pan(QPointF());
}

// Moves the view by `by` widget pixels, keeping some of the photo in view.
void TPhotoView::Pan(QPointF by) {
  centre_ -= by / Scale();
  centre_.setX(std::clamp(centre_.x(), 0.0, static_cast<double>(width_)));
  centre_.setY(std::clamp(centre_.y(), 0.0, static_cast<double>(height_)));
  update();
}

void TPhotoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  if (image_.isNull() || width_ <= 0) {
    painter.setPen(palette().color(QPalette::BrightText));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Open a hemispherical photograph"));
    return;
  }
  const QPointF origin = WidgetPoint(QPointF(0, 0));
  const double scale = Scale();
  const QRectF target(origin.x(), origin.y(), image_.width() * step_ * scale,
                      image_.height() * step_ * scale);
  // Zoomed in, each pixel is seen as a square.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale * step_ < 2);
  painter.drawImage(target, image_);
  if (hasCircle_) PaintOverlay(painter);
}

void TPhotoView::PaintOverlay(QPainter& painter) const {
  const double scale = Scale();
  painter.setRenderHint(QPainter::Antialiasing);
  const Circle& circle = drag_ == Drag::Move || drag_ == Drag::Resize ? dragCircle_ : circle_;
  const QPointF centre = WidgetPoint(QPointF(circle.X, circle.Y));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 60, 60), 2));
  painter.drawEllipse(centre, circle.Radius * scale, circle.Radius * scale);
  if (rings_.empty() || drag_ == Drag::Move || drag_ == Drag::Resize) return;
  auto at = [&](double x, double y) { return WidgetPoint(QPointF(x, y)); };
  const double inner = *std::min_element(rings_.begin(), rings_.end());
  const double outer = *std::max_element(rings_.begin(), rings_.end());
  // Yellow over a dark edge, seen on sky and on canopy alike.
  for (const QPen& pen : {QPen(QColor(0, 0, 0, 140), 3.2), QPen(QColor(255, 220, 0), 1.2)}) {
    painter.setPen(pen);
    for (double r : rings_) painter.drawEllipse(centre, r * scale, r * scale);
    // Segment j begins at azimuth 360 j / n from north through east.
    for (int j = 0; j < segments_; ++j) {
      const auto [dx, dy] = directions_[static_cast<std::size_t>(2 * j)];
      painter.drawLine(at(circle.X + inner * dx, circle.Y + inner * dy),
                       at(circle.X + outer * dx, circle.Y + outer * dy));
    }
  }
  PaintSegmentNumbers(painter, centre, outer * scale);
}

// Each segment's number beside the outer ring, in its middle.
void TPhotoView::PaintSegmentNumbers(QPainter& painter, QPointF centre, double outer) const {
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const double label = outer + metrics.height();
  for (int j = 0; j < segments_ && segments_ <= 36; ++j) {
    const auto [dx, dy] = directions_[static_cast<std::size_t>(2 * j + 1)];
    const QPointF p = centre + QPointF(dx * label, dy * label);
    const QString number = QString::number(j + 1);
    const double w = metrics.horizontalAdvance(number) + 6, h = metrics.height();
    const QRectF box(p.x() - w / 2, p.y() - h / 2, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(QColor(255, 220, 0));
    painter.drawText(box, Qt::AlignCenter, number);
  }
}

void TPhotoView::wheelEvent(QWheelEvent* event) {
  if (width_ <= 0) return;
  const double steps = event->angleDelta().y() / 120.0;
  SetZoom(zoom_ * std::pow(1.25, steps), event->position());
  event->accept();
}

void TPhotoView::keyPressEvent(QKeyEvent* event) {
  const QPointF middle(width() / 2.0, height() / 2.0);
  const double by = std::max(20, std::min(width(), height()) / 8);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      SetZoom(zoom_ * 1.25, middle);
      break;
    case Qt::Key_Minus:
      SetZoom(zoom_ / 1.25, middle);
      break;
    case Qt::Key_0:
      FitWhole();
      break;
    case Qt::Key_Left:
      Pan(QPointF(by, 0));
      break;
    case Qt::Key_Right:
      Pan(QPointF(-by, 0));
      break;
    case Qt::Key_Up:
      Pan(QPointF(0, by));
      break;
    case Qt::Key_Down:
      Pan(QPointF(0, -by));
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TPhotoView::mousePressEvent(QMouseEvent* event) {
  if (width_ <= 0 || !(event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragFrom_ = event->position();
  drag_ = Drag::Pan;
  if (hasCircle_ && event->button() == Qt::LeftButton) {
    const QPointF centre = WidgetPoint(QPointF(circle_.X, circle_.Y));
    const double radius = circle_.Radius * Scale();
    const double distance =
        std::hypot(event->position().x() - centre.x(), event->position().y() - centre.y());
    if (std::abs(distance - radius) <= kGrip)
      drag_ = Drag::Resize;
    else if (distance <= std::max(12.0, radius * 0.1))
      drag_ = Drag::Move;
    dragCircle_ = circle_;
  }
  event->accept();
}

void TPhotoView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (drag_ == Drag::Pan) {
    Pan(at - dragFrom_);
    dragFrom_ = at;
  } else if (drag_ == Drag::Move) {
    const QPointF by = (at - dragFrom_) / Scale();
    dragCircle_.X = circle_.X + by.x();
    dragCircle_.Y = circle_.Y + by.y();
    update();
  } else if (drag_ == Drag::Resize) {
    const QPointF p = PhotoPoint(at);
    dragCircle_.Radius = std::max(1.0, std::hypot(p.x() - circle_.X, p.y() - circle_.Y));
    update();
  } else if (hasCircle_) {
    const QPointF centre = WidgetPoint(QPointF(circle_.X, circle_.Y));
    const double radius = circle_.Radius * Scale();
    const double distance = std::hypot(at.x() - centre.x(), at.y() - centre.y());
    setCursor(std::abs(distance - radius) <= kGrip       ? Qt::SizeAllCursor
              : distance <= std::max(12.0, radius * 0.1) ? Qt::OpenHandCursor
                                                         : Qt::CrossCursor);
  }
  const QPointF p = PhotoPoint(at);
  if (width_ > 0 && p.x() >= 0 && p.y() >= 0 && p.x() < width_ && p.y() < height_)
    emit PointerAt(p.x(), p.y());
  else
    emit PointerLeft();
}

void TPhotoView::mouseReleaseEvent(QMouseEvent* event) {
  const Drag was = drag_;
  drag_ = Drag::None;
  if (was == Drag::Move || was == Drag::Resize) {
    update();
    // A click without a move leaves the circle as it is.
    if (dragCircle_.X != circle_.X || dragCircle_.Y != circle_.Y || dragCircle_.Radius != circle_.Radius) {
      circle_ = dragCircle_;
      emit CircleDrawn(dragCircle_);
    }
  }
  event->accept();
}

void TPhotoView::leaveEvent(QEvent*) {
  emit PointerLeft();
}
