#include "app/FitPlot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/Application.h"
#include "app/ReportExport.h"
#include "model/LeafProjection.h"
#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// Room around each plot's frame, logical pixels: above it for the title,
// below it for the tick labels and the axis title, left of the tick labels
// for the axis title, and between the two plots.
constexpr double kTop = 28, kBottom = 46, kTitleRoom = 22, kRight = 14, kGap = 18;
// Room between the data and the frame, so that markers at the edge of the
// data are drawn whole.
constexpr double kPad = kMarkerRadius + 3;
// The fitted curve runs from 0 to 85 degrees.
constexpr double kCurveEnd = 85;
// A K axis ends at most this many times the median K of the records; records
// beyond are marked at the frame's edge (K grows without bound towards 90°).
constexpr double kKCap = 20;

QFont PlotFont(double pixels, bool bold = false) {
  QFont font;
  font.setPixelSize(static_cast<int>(pixels));
  font.setBold(bold);
  return font;
}
QFont TickFont() {
  return PlotFont(11);
}

double NiceCeil(double value, double step) {
  return std::ceil(value / step - 1e-9) * step;
}

// Decimals that a tick label of this step needs.
int Decimals(double step) {
  return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 15);
}

// The tick values from `from` to `to`: the multiples of `step` (at most 60).
std::vector<double> TickValues(double from, double to, double step) {
  std::vector<double> values;
  if (!(step > 0) || !(to >= from)) return values;
  const double first = NiceCeil(from, step);
  const double count = std::floor((to - first) / step + 1e-6);
  if (!(count >= 0 && count <= 60)) return values;
  for (int i = 0; i <= static_cast<int>(count); ++i) values.push_back(first + i * step);
  return values;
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

// The ranges of the data (before the room for markers) over a length of
// `pixels`: each end moves out by kPad pixels.
void Pad(double& from, double& to, double pixels) {
  if (!(to > from)) {
    from -= 0.5;
    to += 0.5;
  }
  const double room = pixels > 3 * kPad ? (to - from) * kPad / (pixels - 2 * kPad) : 0;
  from -= room;
  to += room;
}

// Tick labels of the axes, with the boxes they take.
std::vector<std::pair<QString, QRectF>> TickLabels(const TFitPlot::Axes& axes) {
  const QFontMetricsF metrics(TickFont());
  std::vector<std::pair<QString, QRectF>> labels;
  const QRectF& frame = axes.Frame;
  for (double x : TickValues(axes.X0, axes.X1, axes.XStep)) {
    const QString text = TickLabel(x, axes.XStep);
    const double w = metrics.horizontalAdvance(text);
    const double px = axes.Map(x, axes.Y0).x();
    labels.emplace_back(text, QRectF(px - w / 2, frame.bottom() + 6, w, metrics.height()));
  }
  for (double y : TickValues(axes.Y0, axes.Y1, axes.YStep)) {
    const QString text = TickLabel(y, axes.YStep);
    const double w = metrics.horizontalAdvance(text);
    const double py = axes.Map(axes.X0, y).y();
    labels.emplace_back(text, QRectF(frame.left() - 6 - w, py - metrics.height() / 2, w, metrics.height()));
  }
  return labels;
}

// The widest label of the y ticks, and half the width of the last x tick's.
std::pair<double, double> LabelRoom(const TFitPlot::Axes& axes) {
  double left = 0, right = 0;
  for (const auto& [text, box] : TickLabels(axes)) {
    if (box.top() >= axes.Frame.bottom())
      right = std::max(right, box.right() - axes.Frame.right());
    else
      left = std::max(left, box.width());
  }
  return {left, right};
}

void DrawAxes(QPainter& painter, const TFitPlot::Layout& layout, const QRectF& half, const QString& title,
              const QString& xTitle, const QString& yTitle) {
  const TFitPlot::Axes& axes = layout.Scale;
  const QRectF& frame = axes.Frame;
  painter.save();
  const QFont tickFont = TickFont();
  const QFontMetricsF metrics(tickFont);
  painter.setFont(tickFont);
  // Grid and ticks.
  QPen grid(QColor(215, 215, 215), 1, Qt::DotLine);
  QPen ink(Qt::black, 1);
  for (double x : TickValues(axes.X0, axes.X1, axes.XStep)) {
    const double px = axes.Map(x, axes.Y0).x();
    painter.setPen(grid);
    painter.drawLine(QPointF(px, frame.top()), QPointF(px, frame.bottom()));
    painter.setPen(ink);
    painter.drawLine(QPointF(px, frame.bottom()), QPointF(px, frame.bottom() + 4));
  }
  for (double y : TickValues(axes.Y0, axes.Y1, axes.YStep)) {
    const double py = axes.Map(axes.X0, y).y();
    painter.setPen(grid);
    painter.drawLine(QPointF(frame.left(), py), QPointF(frame.right(), py));
    painter.setPen(ink);
    painter.drawLine(QPointF(frame.left() - 4, py), QPointF(frame.left(), py));
  }
  painter.setPen(ink);
  for (const auto& [text, box] : layout.TickLabels)
    painter.drawText(QPointF(box.left(), box.top() + metrics.ascent()), text);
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
  painter.translate(half.left() + 4 + titleMetrics.ascent(),
                    frame.center().y() + titleMetrics.horizontalAdvance(yTitle) / 2);
  painter.rotate(-90);
  painter.drawText(QPointF(0, 0), yTitle);
  painter.restore();
  painter.setFont(PlotFont(13, true));
  painter.drawText(QPointF(frame.left(), half.top() + kTop - 9), title);
  painter.restore();
}

void DrawPoint(QPainter& painter, const QPointF& at) {
  painter.drawEllipse(at, kMarkerRadius, kMarkerRadius);
}

// A record beyond the end of the K axis: an arrow at the frame's edge.
void DrawBeyond(QPainter& painter, const QPointF& at) {
  QPainterPath arrow;
  arrow.moveTo(at + QPointF(-10, 0));
  arrow.lineTo(at);
  arrow.moveTo(at + QPointF(-4, -3.5));
  arrow.lineTo(at);
  arrow.lineTo(at + QPointF(-4, 3.5));
  painter.drawPath(arrow);
}

// The legend's size: the fitted line, then the points.
QSizeF LegendSize(const QString& fitText, const QString& pointText) {
  const QFontMetricsF metrics(TickFont());
  const double line = metrics.height() + 4;
  return {34 + std::max(metrics.horizontalAdvance(fitText), metrics.horizontalAdvance(pointText)) + 8,
          2 * line + 6};
}

// Without a fitted curve (X not determined) the first line has no sample.
void DrawLegend(QPainter& painter, const QRectF& box, const QString& fitText, const QString& pointText,
                bool fitLine) {
  painter.save();
  const QFont font = TickFont();
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const double line = metrics.height() + 4;
  painter.setPen(QPen(QColor(120, 120, 120), 1));
  painter.setBrush(Qt::white);
  painter.drawRect(box);
  const double y1 = box.top() + 3 + line / 2;
  const double y2 = y1 + line;
  painter.setPen(QPen(TFitPlot::FitColour(), 2));
  if (fitLine) painter.drawLine(QPointF(box.left() + 6, y1), QPointF(box.left() + 28, y1));
  painter.setPen(QPen(TFitPlot::PointColour(), 1.4));
  painter.setBrush(Qt::NoBrush);
  DrawPoint(painter, QPointF(box.left() + 17, y2));
  painter.setPen(Qt::black);
  painter.drawText(QPointF(box.left() + 34, y1 + metrics.ascent() / 2 - 1), fitText);
  painter.drawText(QPointF(box.left() + 34, y2 + metrics.ascent() / 2 - 1), pointText);
  painter.restore();
}

// The legends' texts of plots (a) and (b); with one view angle X is not
// determined and no curve is drawn.
QString FitLegend(int which, double lai, bool determined) {
  if (!determined) return QStringLiteral("no fit: X not determined");
  return which == 0
             ? QStringLiteral("fitted exp(−LAI·K)")
             : QStringLiteral("LAI·K, slope LAI = ") + NumberText(lai, 4, QLatin1Char(DecimalSeparator()));
}
QString PointLegend() {
  return QStringLiteral("measured");
}

}  // namespace

// What a plot shows: the data's ranges and tick steps, the points and the
// fitted curve or line in data units.
struct TFitPlot::Extent {
  double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
  double XStep = 1, YStep = 1;
  std::vector<QPointF> Points;  // the records (those beyond the K axis at its end)
  std::vector<QPointF> Curve;   // the fitted curve or line
  int Beyond = 0;
  double BeyondK = 0;
};

double TickStep(double range, int count) {
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double raw = range / std::max(count, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  const double nice = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10;
  const double step = nice * magnitude;
  return step > 0 && std::isfinite(step) ? step : 1;
}

QString TickLabel(double value, double step) {
  if (std::abs(value) < step * 1e-6) value = 0;  // no "-0"
  QString text;
  if (value != 0 && (std::abs(value) >= 1e5 || step < 1e-4)) {
    int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
    const int decimals = std::min(Decimals(step / std::pow(10.0, exponent)), 3);
    QString mantissa = QString::number(value / std::pow(10.0, exponent), 'f', decimals);
    if (mantissa.startsWith(QStringLiteral("10")) || mantissa.startsWith(QStringLiteral("-10"))) {
      ++exponent;
      mantissa = QString::number(value / std::pow(10.0, exponent), 'f', decimals);
    }
    if (mantissa.contains(QLatin1Char('.'))) {
      while (mantissa.endsWith(QLatin1Char('0'))) mantissa.chop(1);
      if (mantissa.endsWith(QLatin1Char('.'))) mantissa.chop(1);
    }
    text = mantissa + QLatin1Char('e') + QString::number(exponent);
  } else {
    text = QString::number(value, 'f', Decimals(step));
  }
  return text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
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

bool TFitPlot::HasCurve() const {
  return report_ && report_->XDetermined();
}

double TFitPlot::FittedT(double angle) const {
  if (!report_) return 0;
  ExtendedArithmeticScope scope;
  const double k = ExtinctionCoefficient(ViewTangent(angle), report_->Triple->X);
  return std::exp(-report_->Triple->LAI * k);
}

TFitPlot::Extent TFitPlot::AngleExtent() const {
  Extent e;
  e.X0 = 0;
  e.X1 = 90;
  e.XStep = 15;
  double top = 0, bottom = 0;
  if (report_) {
    // Angles beyond 0 to 90 degrees widen the axis, so every record shows.
    for (const RecordFit& r : report_->Fit) {
      top = std::max(top, r.T);
      bottom = std::min(bottom, r.T);
      e.X0 = std::min(e.X0, r.Angle);
      e.X1 = std::max(e.X1, r.Angle);
      e.Points.emplace_back(r.Angle, r.T);
    }
    if (e.X1 - e.X0 > 180) e.XStep = TickStep(e.X1 - e.X0, 6);
    for (int i = 0; i <= 170 && HasCurve(); ++i) {
      const double angle = kCurveEnd * i / 170.0;
      e.Curve.emplace_back(angle, FittedT(angle));
      top = std::max(top, e.Curve.back().y());
    }
  }
  if (!(top > 0)) top = 1;
  e.YStep = TickStep(top - bottom, 5);
  e.Y0 = bottom;
  e.Y1 = NiceCeil(top, e.YStep);
  return e;
}

TFitPlot::Extent TFitPlot::LineExtent() const {
  Extent e;
  double kMax = 0, yMin = 0, yMax = 0;
  if (report_) {
    // K grows without bound towards 90 degrees: the axis ends at a multiple
    // of the median K, and records beyond are marked at its end.
    std::vector<double> ks;
    for (const RecordFit& r : report_->Fit)
      if (std::isfinite(r.K)) ks.push_back(r.K);
    std::sort(ks.begin(), ks.end());
    const double median = ks.empty() ? 0 : ks[ks.size() / 2];
    const double cap = median > 0 ? kKCap * median : HUGE_VAL;
    for (const RecordFit& r : report_->Fit) {
      const double y = -std::log(r.T);
      yMin = std::min(yMin, y);
      yMax = std::max(yMax, y);
      if (r.K <= cap) kMax = std::max(kMax, r.K);
    }
    if (!(kMax > 0)) kMax = 1;
    e.XStep = TickStep(kMax, 5);
    e.X1 = NiceCeil(kMax, e.XStep);
    for (const RecordFit& r : report_->Fit) {
      if (r.K > e.X1 || !std::isfinite(r.K)) {
        ++e.Beyond;
        e.BeyondK = std::max(e.BeyondK, r.K);
      }
      e.Points.emplace_back(std::min(r.K, e.X1), -std::log(r.T));
    }
    if (HasCurve()) {
      const double end = report_->Triple->LAI * e.X1;
      e.Curve = {QPointF(0, 0), QPointF(e.X1 / 2, end / 2), QPointF(e.X1, end)};
      yMin = std::min(yMin, end);
      yMax = std::max(yMax, end);
    }
  } else {
    e.XStep = TickStep(kMax = 1, 5);
    e.X1 = 1;
  }
  e.X0 = 0;
  if (!(yMax - yMin > 0)) yMax = yMin + 1;
  e.YStep = TickStep(yMax - yMin, 5);
  e.Y0 = yMin;
  e.Y1 = yMax;
  return e;
}

TFitPlot::Layout TFitPlot::LayOut(const QRectF& area, int which, const Extent& e) const {
  const double halfWidth = (area.width() - kGap) / 2;
  const QRectF half(area.left() + which * (halfWidth + kGap), area.top(), halfWidth, area.height());
  const QSizeF legendSize =
      LegendSize(FitLegend(which, report_ ? report_->Triple->LAI : 0, HasCurve()), PointLegend());

  // Fits the extent into a frame with the given room around it.
  auto fit = [&](double left, double right, double top) {
    Axes axes;
    axes.Frame = half.adjusted(left, top, -right, -kBottom);
    axes.X0 = e.X0;
    axes.X1 = e.X1;
    axes.Y0 = e.Y0;
    axes.Y1 = e.Y1;
    axes.XStep = e.XStep;
    axes.YStep = e.YStep;
    Pad(axes.X0, axes.X1, axes.Frame.width());
    Pad(axes.Y0, axes.Y1, axes.Frame.height());
    return axes;
  };
  // The room for the tick labels, measured on a first fitting.
  auto room = [&](double top) {
    double left = 0, right = 0;
    Axes axes = fit(kTitleRoom + 48, kRight, top);
    for (int pass = 0; pass < 2; ++pass) {
      const auto [labels, last] = LabelRoom(axes);
      left = std::max(left, kTitleRoom + 10 + labels);
      right = std::max({right, kRight, last + 2});
      axes = fit(left, right, top);
    }
    return axes;
  };

  Layout layout;
  layout.Beyond = e.Beyond;
  layout.BeyondK = e.BeyondK;
  layout.Scale = room(kTop);
  // The legend goes in the first corner where it covers no marker and no
  // part of the curve; else above the frame.
  const Axes& axes = layout.Scale;
  std::vector<QRectF> covered;
  for (const QPointF& p : e.Points) {
    const QPointF at = axes.Map(p.x(), p.y());
    covered.emplace_back(at - QPointF(kMarkerRadius + 7, kMarkerRadius + 1),
                         at + QPointF(kMarkerRadius + 7, kMarkerRadius + 1));  // dodged readings too
  }
  auto coversCurve = [&](const QRectF& box) {
    const QRectF wide = box.adjusted(-2, -2, 2, 2);
    for (std::size_t i = 1; i < e.Curve.size(); ++i) {
      const QPointF a = axes.Map(e.Curve[i - 1].x(), e.Curve[i - 1].y());
      const QPointF b = axes.Map(e.Curve[i].x(), e.Curve[i].y());
      for (int s = 0; s <= 20; ++s)
        if (wide.contains(a + (b - a) * (s / 20.0))) return true;
    }
    return false;
  };
  const QRectF& f = axes.Frame;
  const double w = legendSize.width(), h = legendSize.height();
  const QRectF corners[] = {
      QRectF(f.right() - w - 6, f.top() + 6, w, h), QRectF(f.left() + 6, f.top() + 6, w, h),
      QRectF(f.right() - w - 6, f.bottom() - h - 6, w, h), QRectF(f.left() + 6, f.bottom() - h - 6, w, h)};
  for (const QRectF& box : corners) {
    const bool free = std::none_of(covered.begin(), covered.end(),
                                   [&](const QRectF& marker) { return marker.intersects(box); }) &&
                      !coversCurve(box);
    if (free) {
      layout.Legend = box;
      break;
    }
  }
  if (layout.Legend.isNull()) {
    layout.Scale = room(kTop + h + 4);
    layout.Legend = QRectF(layout.Scale.Frame.right() - w, half.top() + kTop - 2, w, h);
  }
  layout.TickLabels = TickLabels(layout.Scale);
  return layout;
}

TFitPlot::Layout TFitPlot::AngleLayout(const QRectF& area) const {
  return LayOut(area, 0, AngleExtent());
}

TFitPlot::Layout TFitPlot::LineLayout(const QRectF& area) const {
  return LayOut(area, 1, LineExtent());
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
  const double halfWidth = (area.width() - kGap) / 2;
  const QRectF halves[] = {QRectF(area.left(), area.top(), halfWidth, area.height()),
                           QRectF(area.left() + halfWidth + kGap, area.top(), halfWidth, area.height())};

  // (a) T against the view angle.
  const Extent ae = AngleExtent();
  const Layout al = LayOut(area, 0, ae);
  const Axes& a = al.Scale;
  DrawAxes(painter, al, halves[0], QStringLiteral("(a) Transmittance against view angle"),
           QStringLiteral("View zenith angle θ (°)"), QStringLiteral("Transmittance T"));
  painter.save();
  painter.setClipRect(a.Frame);
  QPainterPath curve;
  for (std::size_t i = 0; i < ae.Curve.size(); ++i) {
    const QPointF at = a.Map(ae.Curve[i].x(), ae.Curve[i].y());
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
  DrawLegend(painter, al.Legend, FitLegend(0, 0, HasCurve()), PointLegend(), HasCurve());

  // (b) −ln T against K.
  const Extent be = LineExtent();
  const Layout bl = LayOut(area, 1, be);
  const Axes& b = bl.Scale;
  QString xTitle = QStringLiteral("Extinction coefficient K");
  if (bl.Beyond > 0)
    xTitle += QStringLiteral(" (→ %1 beyond, K up to %2)")
                  .arg(bl.Beyond)
                  .arg(TickLabel(bl.BeyondK, bl.BeyondK >= 1e5 ? bl.BeyondK : 1));
  DrawAxes(painter, bl, halves[1], QStringLiteral("(b) −ln T against K(θ, X)"), xTitle,
           QStringLiteral("−ln T"));
  painter.save();
  painter.setClipRect(b.Frame);
  painter.setPen(QPen(FitColour(), 2));
  if (HasCurve()) painter.drawLine(b.Map(0, 0), b.Map(be.X1, report_->Triple->LAI * be.X1));
  painter.setPen(QPen(PointColour(), 1.4));
  painter.setBrush(Qt::NoBrush);
  for (std::size_t i = 0; i < fit.size(); ++i) {
    const QPointF at = b.Map(be.Points[i].x(), be.Points[i].y());
    if (fit[i].K > be.X1 || !std::isfinite(fit[i].K))
      DrawBeyond(painter, QPointF(b.Frame.right() - 2, at.y()));
    else
      DrawPoint(painter, at + QPointF(offsets[i], 0));
  }
  painter.restore();
  DrawLegend(painter, bl.Legend, FitLegend(1, report_->Triple->LAI, HasCurve()), PointLegend(), HasCurve());
  painter.restore();
}

QSize TFitPlot::sizeHint() const {
  return {820, 340};
}
QSize TFitPlot::minimumSizeHint() const {
  return {520, 180};
}

void TFitPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  Render(painter, QRectF(rect()));
}

}  // namespace duroridu
