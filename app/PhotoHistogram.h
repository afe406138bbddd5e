// The histogram of the channel under the threshold slider: the 256 bins the
// thresholds are taken from (PhotoAnalysis.h), canopy bins dark and sky bins
// light, the threshold marked; with zonal one panel per quarter (in the
// order of the result's thresholds, named as the photo library names them),
// each with its own threshold. Heights go with the square root of the
// counts, so small peaks stay visible. A click or drag in a panel picks
// that panel's threshold; the selected panel is framed.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class TPhotoHistogram : public QWidget {
 public:
  explicit TPhotoHistogram(QWidget* parent);

  // One histogram per zone and its threshold; empty: nothing to show.
  void SetHistograms(std::vector<std::vector<std::uint64_t>> histograms, std::vector<int> thresholds);
  // The panel framed as the one the slider sets; -1: none (all of them).
  void SetSelected(int zone);
  // The zone and the bin under a click or drag (the highest bin still canopy).
  std::function<void(int zone, int threshold)> Picked;
  // The zone and bin at a point of the widget, or false outside the panels.
  bool BinAt(QPoint point, int& zone, int& bin) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QRectF Panel(int zone) const;
  void Pick(QPoint point, bool keepZone);

  std::vector<std::vector<std::uint64_t>> histograms_;
  std::vector<int> thresholds_;
  int selected_ = -1;
  int dragged_ = -1;  // the zone a drag began in
};
