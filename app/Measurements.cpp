#include "app/Calculation.h"

#include "pipeline/PlotSource.h"

namespace duroridu {

TMeasurementTable Measurements;

}  // namespace duroridu

namespace duroridu {

MeasurementSource TCalculation::Source() const {
  const std::string name = Read.FileName.toStdString();
  if (Photo) {
    photo::PhotoResult cells = *Photo;
    cells.Table = Table;
    return MeasurementSource::AnalysedPhoto(std::move(cells), name);
  }
  if (Plot) {
    std::vector<MeasurementSource> members;
    for (std::size_t m = 0; m < Plot->Members.size(); ++m)
      if (Plot->Used[m] && Plot->Members[m].Photo)
        members.push_back(MeasurementSource::AnalysedPhoto(*Plot->Members[m].Photo, Plot->MemberNames[m]));
    return MeasurementSource::Plot(name, std::move(members));
  }
  return MeasurementSource::Table(Table, Read.Warnings, name);
}

}  // namespace duroridu
