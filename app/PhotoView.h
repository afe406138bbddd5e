// The photo on view in the Photograph window: the reduced picture scaled to
// the widget (or zoomed in and panned), with the mask circle, the ring
// limits and the segment rays drawn over it. The wheel and the keys + - 0
// zoom (0: the whole photo), a drag pans; a drag of the circle's edge
// resizes it and a drag near its centre moves it. It computes nothing: it
// tells where the pointer is and which circle the user drew.
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

#include "photo/PhotoAnalysis.h"

class TPhotoView : public QWidget {
  Q_OBJECT

 public:
  explicit TPhotoView(QWidget* parent);

  // The picture (reduced by `step`) of a photo of width x height pixels.
  void SetPicture(const QImage& image, int step, int width, int height);
  // The overlay of `result` in full-photo pixels; nullptr: none.
  void SetOverlay(const duroridu::photo::PhotoResult* result);
  // The zoom: 1 shows the whole photo.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom, QPointF around);
  void FitWhole();
  // The point of the photo (full-photo pixels) at a point of the widget.
  QPointF PhotoPoint(QPointF widget) const;
  QPointF WidgetPoint(QPointF photo) const;

 signals:
  // The pointer is over the photo at (x, y) in full-photo pixels.
  void PointerAt(double x, double y);
  void PointerLeft();
  // The user moved or resized the circle (full-photo pixels).
  void CircleDrawn(duroridu::photo::Circle circle);

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent*) override;

 private:
  enum class Drag { None, Pan, Move, Resize };
  double Scale() const;  // widget pixels per photo pixel
  void PaintOverlay(QPainter& painter) const;
  void PaintSegmentNumbers(QPainter& painter, QPointF centre, double outer) const;
  void Pan(QPointF by);

  QImage image_;
  int step_ = 1, width_ = 0, height_ = 0;
  duroridu::photo::Circle circle_;
  bool hasCircle_ = false;
  std::vector<double> rings_;
  int segments_ = 0;
  std::vector<std::array<double, 2>> directions_;  // 2 per segment: its start and its middle
  double zoom_ = 1;
  QPointF centre_;  // the photo point at the widget's centre
  Drag drag_ = Drag::None;
  QPointF dragFrom_;
  duroridu::photo::Circle dragCircle_;
};
