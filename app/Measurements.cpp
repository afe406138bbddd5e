#include "app/Calculation.h"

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
  return MeasurementSource::Table(Table, Read.Warnings, name);
}

}  // namespace duroridu
