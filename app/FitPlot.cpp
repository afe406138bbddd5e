#include "app/FitPlot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/ReportExport.h"
#include "model/LeafProjection.h"
#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// Room around each plot's frame, logical pixels.
constexpr double kLeft = 62, kRight = 14, kTop = 28, kBottom = 46, kGap = 18;
// The fitted curve runs from 0 to 85 degrees.
constexpr double kCurveEnd = 85;

QFont PlotFont(double pixels, bool bold = false) {
  QFont font;
  font.setPixelSize(static_cast<int>(pixels));
  font.setBold(bold);
  return font;
}

double NiceCeil(double value, double step) {
  return std::ceil(value / step - 1e-9) * step;
}
double NiceFloor(double value, double step) {
  return std::floor(value / step + 1e-9) * step;
}

// Decimals that a tick label of this step needs.
int Decimals(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

QString TickLabel(double value, double step) {
  if (std::abs(value) < step * 1e-6) value = 0;  // no "-0"
  QString text = QString::number(value, 'f', Decimals(step));
  return text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
}

// The half of `area` for plot 0 (left) or 1 (right), and the frame in it.
QRectF Frame(const QRectF& area, int which) {
  const double width = (area.width() - kGap) / 2;
  const QRectF half(area.left() + which * (width + kGap), area.top(), width, area.height());
  return half.adjusted(kLeft, kTop, -kRight, -kBottom);
}

// Horizontal offsets that keep repeated readings at one angle apart.
std::vector<double> Dodge(const std::vector<RecordFit>& fit) {
  std::map<double, int> readings, seen;
  for (const RecordFit& r : fit) ++readings[r.Angle];
  std::vector<double> offsets;
  for (const RecordFit& r : fit) {
    const int n = readings[r.Angle];
    const int i = seen[r.Angle]++;
    offsets.push_back((i - (n - 1) / 2.0) * 5.0);
  }
  return offsets;
}

// The number of tick intervals from `from` to `to` (at most 50).
int Ticks(double from, double to, double step) {
  const double count = std::floor((to - from) / step + 1e-6);
  return count >= 0 && count <= 50 ? static_cast<int>(count) : 0;
}

void DrawAxes(QPainter& painter, const TFitPlot::Axes& axes, const QString& title, const QString& xTitle,
              const QString& yTitle) {
  const QRectF& frame = axes.Frame;
  painter.save();
  const QFont tickFont = PlotFont(11);
  const QFontMetricsF metrics(tickFont);
  painter.setFont(tickFont);
  // Grid and ticks.
  QPen grid(QColor(215, 215, 215), 1, Qt::DotLine);
  QPen ink(Qt::black, 1);
  for (int i = 0; i <= Ticks(axes.X0, axes.X1, axes.XStep); ++i) {
    const double x = axes.X0 + i * axes.XStep;
    const double px = axes.Map(x, axes.Y0).x();
    painter.setPen(grid);
    painter.drawLine(QPointF(px, frame.top()), QPointF(px, frame.bottom()));
    painter.setPen(ink);
    painter.drawLine(QPointF(px, frame.bottom()), QPointF(px, frame.bottom() + 4));
    const QString label = TickLabel(x, axes.XStep);
    const double w = metrics.horizontalAdvance(label);
    painter.drawText(QPointF(px - w / 2, frame.bottom() + 6 + metrics.ascent()), label);
  }
  for (int i = 0; i <= Ticks(axes.Y0, axes.Y1, axes.YStep); ++i) {
    const double y = axes.Y0 + i * axes.YStep;
    const double py = axes.Map(axes.X0, y).y();
    painter.setPen(grid);
    painter.drawLine(QPointF(frame.left(), py), QPointF(frame.right(), py));
    painter.setPen(ink);
    painter.drawLine(QPointF(frame.left() - 4, py), QPointF(frame.left(), py));
    const QString label = TickLabel(y, axes.YStep);
    const double w = metrics.horizontalAdvance(label);
    painter.drawText(QPointF(frame.left() - 6 - w, py + metrics.ascent() / 2 - 1), label);
  }
  painter.setPen(ink);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame);

  // Titles.
  const QFont titleFont = PlotFont(12);
  const QFontMetricsF titleMetrics(titleFont);
  painter.setFont(titleFont);
  painter.drawText(QPointF(frame.center().x() - titleMetrics.horizontalAdvance(xTitle) / 2,
                           frame.bottom() + 8 + metrics.height() + titleMetrics.ascent()),
                   xTitle);
  painter.save();
  painter.translate(frame.left() - 46, frame.center().y() + titleMetrics.horizontalAdvance(yTitle) / 2);
  painter.rotate(-90);
  painter.drawText(QPointF(0, 0), yTitle);
  painter.restore();
  painter.setFont(PlotFont(13, true));
  painter.drawText(QPointF(frame.left(), frame.top() - 9), title);
  painter.restore();
}

void DrawPoint(QPainter& painter, const QPointF& at) {
  painter.drawEllipse(at, 3.5, 3.5);
}

// A legend box in a corner of the frame: the fitted line, then the points.
void DrawLegend(QPainter& painter, const QRectF& frame, bool right, const QString& fitText,
                const QString& pointText) {
  painter.save();
  const QFont font = PlotFont(11);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const double line = metrics.height() + 4;
  const double width =
      34 + std::max(metrics.horizontalAdvance(fitText), metrics.horizontalAdvance(pointText)) + 8;
  const QRectF box(right ? frame.right() - width - 6 : frame.left() + 6, frame.top() + 6, width,
                   2 * line + 6);
  painter.setPen(QPen(QColor(120, 120, 120), 1));
  painter.setBrush(Qt::white);
  painter.drawRect(box);
  const double y1 = box.top() + 3 + line / 2;
  const double y2 = y1 + line;
  painter.setPen(QPen(TFitPlot::FitColour(), 2));
  painter.drawLine(QPointF(box.left() + 6, y1), QPointF(box.left() + 28, y1));
  painter.setPen(QPen(TFitPlot::PointColour(), 1.4));
  painter.setBrush(Qt::NoBrush);
  DrawPoint(painter, QPointF(box.left() + 17, y2));
  painter.setPen(Qt::black);
  painter.drawText(QPointF(box.left() + 34, y1 + metrics.ascent() / 2 - 1), fitText);
  painter.drawText(QPointF(box.left() + 34, y2 + metrics.ascent() / 2 - 1), pointText);
  painter.restore();
}

}  // namespace

double TickStep(double range, int count) {
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double raw = range / std::max(count, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  const double nice = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10;
  const double step = nice * magnitude;
  return step > 0 && std::isfinite(step) ? step : 1;
}

QPointF TFitPlot::Axes::Map(double x, double y) const {
  return {Frame.left() + (x - X0) / (X1 - X0) * Frame.width(),
          Frame.bottom() - (y - Y0) / (Y1 - Y0) * Frame.height()};
}

TFitPlot::TFitPlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FitPlot"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFitPlot::SetReport(const std::optional<CanopyReport>& report, const QString& message) {
  report_ = report && report->Triple ? report : std::nullopt;
  message_ = message;
  update();
}

QColor TFitPlot::FitColour() {
  return QColor(0, 60, 150);
}
QColor TFitPlot::PointColour() {
  return QColor(Qt::black);
}

double TFitPlot::FittedT(double angle) const {
  if (!report_) return 0;
  ExtendedArithmeticScope scope;
  const double k = ExtinctionCoefficient(ViewTangent(angle), report_->Triple->X);
  return std::exp(-report_->Triple->LAI * k);
}

TFitPlot::Axes TFitPlot::AngleAxes(const QRectF& area) const {
  Axes axes;
  axes.Frame = Frame(area, 0);
  axes.X0 = 0;
  axes.X1 = 90;
  axes.XStep = 15;
  double top = 0;
  if (report_) {
    // Angles beyond 0 to 90 degrees widen the axis, so every record shows.
    for (const RecordFit& r : report_->Fit) {
      top = std::max(top, r.T);
      axes.X0 = std::min(axes.X0, NiceFloor(r.Angle, axes.XStep));
      axes.X1 = std::max(axes.X1, NiceCeil(r.Angle, axes.XStep));
    }
    if (axes.X1 - axes.X0 > 180) {
      axes.XStep = TickStep(axes.X1 - axes.X0, 6);
      axes.X0 = NiceFloor(axes.X0, axes.XStep);
      axes.X1 = NiceCeil(axes.X1, axes.XStep);
    }
    for (double angle = 0; angle <= kCurveEnd; angle += 5) top = std::max(top, FittedT(angle));
  }
  if (!(top > 0)) top = 1;
  axes.YStep = TickStep(top, 5);
  axes.Y0 = 0;
  axes.Y1 = NiceCeil(top * 1.04, axes.YStep);
  return axes;
}

TFitPlot::Axes TFitPlot::LineAxes(const QRectF& area) const {
  Axes axes;
  axes.Frame = Frame(area, 1);
  double kMax = 0, yMin = 0, yMax = 0;
  if (report_) {
    for (const RecordFit& r : report_->Fit) {
      kMax = std::max(kMax, r.K);
      yMin = std::min(yMin, -std::log(r.T));
      yMax = std::max(yMax, -std::log(r.T));
    }
  }
  if (!(kMax > 0)) kMax = 1;
  axes.XStep = TickStep(kMax, 5);
  axes.X0 = 0;
  axes.X1 = NiceCeil(kMax * 1.04, axes.XStep);
  if (report_) {
    const double end = report_->Triple->LAI * axes.X1;
    yMin = std::min(yMin, end);
    yMax = std::max(yMax, end);
  }
  if (!(yMax - yMin > 0)) yMax = yMin + 1;
  axes.YStep = TickStep(yMax - yMin, 5);
  axes.Y0 = NiceFloor(yMin, axes.YStep);
  axes.Y1 = NiceCeil(yMax, axes.YStep);
  return axes;
}

void TFitPlot::Render(QPainter& painter, const QRectF& area) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(area, Qt::white);
  if (!report_) {
    painter.setPen(Qt::black);
    painter.setFont(PlotFont(14));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, message_);
    painter.restore();
    return;
  }
  const std::vector<RecordFit>& fit = report_->Fit;
  const std::vector<double> offsets = Dodge(fit);
  const QString lai = NumberText(report_->Triple->LAI, 4, QLatin1Char(DecimalSeparator()));

  // (a) T against the view angle.
  const Axes a = AngleAxes(area);
  DrawAxes(painter, a, QStringLiteral("(a) Transmittance against view angle"),
           QStringLiteral("View zenith angle θ (°)"), QStringLiteral("Transmittance T"));
  painter.save();
  painter.setClipRect(a.Frame);
  QPainterPath curve;
  for (int i = 0; i <= 170; ++i) {
    const double angle = kCurveEnd * i / 170.0;
    const QPointF at = a.Map(angle, FittedT(angle));
    if (i == 0)
      curve.moveTo(at);
    else
      curve.lineTo(at);
  }
  painter.setPen(QPen(FitColour(), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
  painter.setPen(QPen(PointColour(), 1.4));
  for (std::size_t i = 0; i < fit.size(); ++i)
    DrawPoint(painter, a.Map(fit[i].Angle, fit[i].T) + QPointF(offsets[i], 0));
  painter.restore();
  DrawLegend(painter, a.Frame, true, QStringLiteral("fitted exp(−LAI·K)"), QStringLiteral("measured"));

  // (b) −ln T against K.
  const Axes b = LineAxes(area);
  DrawAxes(painter, b, QStringLiteral("(b) −ln T against K(θ, X)"),
           QStringLiteral("Extinction coefficient K"), QStringLiteral("−ln T"));
  painter.save();
  painter.setClipRect(b.Frame);
  painter.setPen(QPen(FitColour(), 2));
  painter.drawLine(b.Map(0, 0), b.Map(b.X1, report_->Triple->LAI * b.X1));
  painter.setPen(QPen(PointColour(), 1.4));
  painter.setBrush(Qt::NoBrush);
  for (std::size_t i = 0; i < fit.size(); ++i)
    DrawPoint(painter, b.Map(fit[i].K, -std::log(fit[i].T)) + QPointF(offsets[i], 0));
  painter.restore();
  DrawLegend(painter, b.Frame, false, QStringLiteral("LAI·K, slope LAI = ") + lai,
             QStringLiteral("measured"));
  painter.restore();
}

QSize TFitPlot::sizeHint() const {
  return {820, 340};
}
QSize TFitPlot::minimumSizeHint() const {
  return {560, 240};
}

void TFitPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  Render(painter, QRectF(rect()));
}

}  // namespace duroridu
