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
#include <utility>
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

  // A plot's frame and value ranges. The ranges reach a few pixels beyond
  // the data, so that every marker is drawn whole; ticks fall on multiples
  // of the steps.
  struct Axes {
    QRectF Frame;  // the plotting area inside the axes
    double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
    double XStep = 1, YStep = 1;
    QPointF Map(double x, double y) const;
  };
  // A plot as drawn into its half of the area: the axes, the legend's box
  // (inside the frame where it covers no marker or curve, else above the
  // frame), the tick labels with the boxes they take, and the records whose
  // K lies beyond the end of a capped K axis (plot (b) only).
  struct Layout {
    Axes Scale;
    QRectF Legend;
    std::vector<std::pair<QString, QRectF>> TickLabels;
    int Beyond = 0;
    double BeyondK = 0;  // the largest K beyond the axis
  };
  // Plot (a), T against the view angle, and plot (b), −ln T against K, when
  // drawn into `area`. Only with a report.
  Layout AngleLayout(const QRectF& area) const;
  Layout LineLayout(const QRectF& area) const;
  Axes AngleAxes(const QRectF& area) const { return AngleLayout(area).Scale; }
  Axes LineAxes(const QRectF& area) const { return LineLayout(area).Scale; }

  // The fitted transmittance at a view angle in degrees, exp(−LAI·K(θ, X)).
  double FittedT(double angle) const;
  // Whether the fitted curve is drawn: not when X is not determined.
  bool HasCurve() const;

  // The colour of the fitted curve and line, and of the measured points.
  static QColor FitColour();
  static QColor PointColour();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What a plot shows, before it is fitted into a frame.
  struct Extent;
  Extent AngleExtent() const;
  Extent LineExtent() const;
  Layout LayOut(const QRectF& area, int which, const Extent& extent) const;

  std::optional<CanopyReport> report_;
  QString message_;
};

// A rounded step for about `count` ticks over `range`: 1, 2 or 5 times a
// power of ten.
double TickStep(double range, int count);

// A tick label: fixed decimals for the step, or a compact power-of-ten
// form ("6e7", "2.5e-5") for very large or very small values.
QString TickLabel(double value, double step);

// The radius of a measured point's marker, logical pixels.
constexpr double kMarkerRadius = 3.5;

}  // namespace duroridu
