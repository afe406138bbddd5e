// The histogram of the channel under the threshold slider: the 256 bins the
// thresholds are taken from (PhotoAnalysis.h), canopy bins dark and sky bins
// light, the threshold marked; with zonal one panel per quarter (top, left,
// bottom, right), each with its own threshold. Heights go with the square
// root of the counts, so small peaks stay visible.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

class TPhotoHistogram : public QWidget {
 public:
  explicit TPhotoHistogram(QWidget* parent);

  // One histogram per zone and its threshold; empty: nothing to show.
  void SetHistograms(std::vector<std::vector<std::uint64_t>> histograms, std::vector<int> thresholds);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<std::vector<std::uint64_t>> histograms_;
  std::vector<int> thresholds_;
};
