// The two plots of the fit report, drawn with QPainter: (a) the measured
// transmittances against the view angle with the fitted curve
// T̂(θ) = exp(−LAI·K(θ, X)), and (b) −ln T against K(θ, X) with the line
// through the origin of slope LAI. The same drawing serves the window, SVG
// and PNG files.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "analysis/CanopyAnalysis.h"

class QPainter;

namespace duroridu {

class TFitPlot : public QWidget {
  Q_OBJECT

 public:
  explicit TFitPlot(QWidget* parent = nullptr);

  // The report to draw; without one, `message` stands in the plots' place.
  void SetReport(const std::optional<CanopyReport>& report, const QString& message);

  // Draws both plots side by side into `area`, in logical pixels of the
  // painter's device (any device-pixel ratio).
  void Render(QPainter& painter, const QRectF& area) const;

  // A plot's frame and value ranges.
  struct Axes {
    QRectF Frame;  // the plotting area inside the axes
    double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
    double XStep = 1, YStep = 1;
    QPointF Map(double x, double y) const;
  };
  // The axes of plot (a), T against the view angle, and of plot (b),
  // −ln T against K, when drawn into `area`. Only with a report.
  Axes AngleAxes(const QRectF& area) const;
  Axes LineAxes(const QRectF& area) const;

  // The fitted transmittance at a view angle in degrees, exp(−LAI·K(θ, X)).
  double FittedT(double angle) const;

  // The colour of the fitted curve and line, and of the measured points.
  static QColor FitColour();
  static QColor PointColour();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<CanopyReport> report_;
  QString message_;
};

// A rounded step for about `count` ticks over `range`: 1, 2 or 5 times a
// power of ten.
double TickStep(double range, int count);

}  // namespace duroridu
