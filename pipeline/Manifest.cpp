#include "pipeline/Manifest.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "photo/PhotoImage.h"
#include "photo/PhotoSettings.h"
#include "sun/CivilTime.h"
#include "sun/SolarPosition.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// Columns that describe a row without being a photo option (`facing` and
// `north` are photo options).
constexpr const char* kDescribing[] = {"date", "time", "latitude", "longitude"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One record of the CSV text from `at` on: its fields and the lines it
// took; false at the end of the text. Throws ManifestError for a quote left
// open.
bool NextRecord(const std::string& text, std::size_t& at, int& line, std::vector<std::string>& fields) {
  fields.clear();
  if (at >= text.size()) return false;
  std::string field;
  bool quoted = false, wasQuoted = false;
  const int start = line;
  while (at < text.size()) {
    const char c = text[at++];
    if (quoted) {
      if (c == '"') {
        if (at < text.size() && text[at] == '"') {
          field += '"';
          ++at;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
    } else if (c == '"' && Trim(field).empty()) {
      quoted = wasQuoted = true;
      field.clear();
    } else if (c == ',') {
      fields.push_back(wasQuoted ? field : Trim(field));
      field.clear();
      wasQuoted = false;
    } else if (c == '\n') {
      ++line;
      break;
    } else if (c != '\r' || (at < text.size() && text[at] != '\n')) {
      field += c;
    }
  }
  if (quoted) throw ManifestError("line " + std::to_string(start) + ": a quoted field is not closed");
  fields.push_back(wasQuoted ? field : Trim(field));
  return true;
}

bool Blank(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
}

std::optional<double> NumberIn(const std::string& text, double low, double high) {
  double value = 0;
  if (ParseOptionNumber(text, value) != OptionNumberStatus::kNumber || value < low || value > high)
    return std::nullopt;
  return value;
}

bool Digits(const std::string& text, std::size_t from, std::size_t count, int low, int high) {
  if (from + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return value >= low && value <= high;
}

// Why the describing field `name` cannot take `value`; empty when it can.
std::string DescribingFault(const std::string& name, const std::string& value) {
  if (name == "date") {
    const bool ok = value.size() == 10 && value[4] == '-' && value[7] == '-' &&
                    Digits(value, 0, 4, 0, 9999) && Digits(value, 5, 2, 1, 12) && Digits(value, 8, 2, 1, 31);
    return ok ? std::string() : "date takes YYYY-MM-DD, not " + QuoteValue(value);
  }
  if (name == "time") {
    const bool ok =
        (value.size() == 5 || (value.size() == 8 && value[5] == ':' && Digits(value, 6, 2, 0, 60))) &&
        value[2] == ':' && Digits(value, 0, 2, 0, 23) && Digits(value, 3, 2, 0, 59);
    return ok ? std::string() : "time takes HH:MM or HH:MM:SS, not " + QuoteValue(value);
  }
  const double limit = name == "latitude" ? 90 : 180;
  if (!NumberIn(value, -limit, limit))
    return name + " takes degrees from " + FormatGeneral(-limit, '.') + " to " + FormatGeneral(limit, '.') +
           ", not " + QuoteValue(value);
  return {};
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool IsImagePath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string ending = Lower(path.substr(dot + 1));
  for (const photo::ImageFormat& format : photo::ImageFormats())
    for (const char* extension : format.Extensions)
      if (ending == extension) return true;
  return false;
}

Manifest ParseManifest(const std::string& text, const std::string& folder, const std::string& name) {
  Manifest manifest;
  manifest.Name = name;
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
  int line = 1;
  std::vector<std::string> fields;
  // The header: the first record that is not blank.
  int headerLine = 0;
  std::vector<std::string> header;
  while (header.empty()) {
    headerLine = line;
    if (!NextRecord(text, at, line, fields)) throw ManifestError("no header line (plot,path,...)");
    if (!Blank(fields)) header = fields;
  }
  int plotColumn = -1, pathColumn = -1;
  enum class Column { Plot, Path, Option, Describing };
  std::vector<Column> kinds;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string& column = header[i];
    column = Lower(column);
    if (std::count(header.begin(), header.begin() + static_cast<long>(i), column) > 0)
      throw ManifestError("line " + std::to_string(headerLine) + ": the column " + QuoteValue(column) +
                          " appears twice");
    if (column == "plot") {
      plotColumn = static_cast<int>(i);
      kinds.push_back(Column::Plot);
    } else if (column == "path") {
      pathColumn = static_cast<int>(i);
      kinds.push_back(Column::Path);
    } else if (const photo::PhotoOption* option = photo::FindPhotoOption(column)) {
      column = option->Name;
      kinds.push_back(Column::Option);
    } else if (std::find(std::begin(kDescribing), std::end(kDescribing), column) != std::end(kDescribing)) {
      kinds.push_back(Column::Describing);
    } else {
      throw ManifestError("line " + std::to_string(headerLine) + ": unknown column " + QuoteValue(column) +
                          " (plot, path, facing, date, time, latitude, longitude, north or a photo option)");
    }
  }
  if (plotColumn < 0 || pathColumn < 0)
    throw ManifestError("line " + std::to_string(headerLine) + ": the header names no " +
                        (plotColumn < 0 ? "plot" : "path") + " column");
  for (;;) {
    const int start = line;
    if (!NextRecord(text, at, line, fields)) break;
    if (Blank(fields)) continue;
    const auto problem = [&](const std::string& why) {
      manifest.Problems.push_back({start, "line " + std::to_string(start) + ": " + why + "; row left out"});
    };
    if (fields.size() > header.size()) {
      problem(std::to_string(fields.size()) + " fields, the header has " + std::to_string(header.size()));
      continue;
    }
    fields.resize(header.size());
    ManifestRow row;
    row.Line = start;
    row.Plot = fields[static_cast<std::size_t>(plotColumn)];
    row.Path = fields[static_cast<std::size_t>(pathColumn)];
    if (row.Plot.empty() || row.Path.empty()) {
      problem(row.Plot.empty() ? "no plot" : "no path");
      continue;
    }
    row.Resolved = row.Path.front() == '/' ? row.Path : folder + row.Path;
    std::string fault;
    for (std::size_t i = 0; i < header.size() && fault.empty(); ++i) {
      if (fields[i].empty()) continue;
      if (kinds[i] == Column::Option) row.Options.emplace_back(header[i], fields[i]);
      if (kinds[i] == Column::Describing) {
        fault = DescribingFault(header[i], fields[i]);
        row.Fields.emplace_back(header[i], fields[i]);
      }
    }
    if (!fault.empty()) {
      problem(fault);
      continue;
    }
    manifest.Rows.push_back(std::move(row));
  }
  return manifest;
}

Manifest ReadManifest(const std::string& path) {
  const bool standardInput = path == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) throw ManifestError(QuoteName(path) + ": " + std::strerror(errno));
  std::string text;
  char block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (!standardInput) std::fclose(file);
  if (failed) throw ManifestError(QuoteName(path) + ": " + std::strerror(error));
  try {
    return ParseManifest(text, standardInput ? std::string() : Folder(path), path);
  } catch (const ManifestError& e) {
    throw ManifestError(QuoteName(path) + ": " + e.what());
  }
}

photo::PhotoSettings SettingsWith(const std::vector<std::pair<std::string, std::string>>& given,
                                  const std::vector<std::pair<std::string, std::string>>& overrides,
                                  OptionSpelling spelling) {
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : given) {
    const photo::PhotoOption* option = photo::FindPhotoOption(name);
    values[option ? option->Name : name] = value;
  }
  for (const auto& [name, value] : overrides) {
    const photo::PhotoOption* option = photo::FindPhotoOption(name);
    values[option ? option->Name : name] = value;
  }
  photo::PhotoSettings settings;
  for (const photo::PhotoOption& option : photo::PhotoOptions()) {
    const auto found = values.find(option.Name);
    if (found != values.end()) photo::SetPhotoOption(settings, option.Name, found->second, spelling);
  }
  photo::ValidatePhotoSettings(settings, spelling);
  return settings;
}

namespace {

// The describing field `name` of a row, or empty.
std::string FieldOf(const ManifestRow& row, const std::string& name) {
  for (const auto& [key, value] : row.Fields)
    if (key == name) return value;
  return {};
}

// The sun's zenith at the row's date, time and place, when it gives all
// four and no solar-zenith of its own: the sun of its FIPAR.
void SetRowSun(const ManifestRow& row, photo::PhotoSettings& settings) {
  for (const auto& option : row.Options)
    if (option.first == "solar-zenith") return;
  const std::string date = FieldOf(row, "date"), time = FieldOf(row, "time"),
                    latitude = FieldOf(row, "latitude"), longitude = FieldOf(row, "longitude");
  if (date.empty() || time.empty() || latitude.empty() || longitude.empty()) return;
  std::string error;
  const std::optional<sun::CivilDate> day = sun::ParseIsoDate(date, error);
  const std::optional<double> hours = sun::ParseClockTime(time, error);
  const std::optional<double> lat = NumberIn(latitude, -90, 90), lon = NumberIn(longitude, -180, 180);
  if (!day || !hours || !lat || !lon) return;
  sun::Site site;
  site.latitude = *lat;
  site.longitude = *lon;
  const double zenith = sun::SolarPosition(*day, *hours, *lon / 15.0, site).zenith;
  settings.SolarZenith = zenith <= 90 ? std::optional<double>(zenith) : std::nullopt;
}

}  // namespace

Campaign MakeCampaign(Manifest manifest, const std::vector<std::pair<std::string, std::string>>& given,
                      OptionSpelling spelling, unsigned threads) {
  Campaign campaign;
  campaign.Problems = std::move(manifest.Problems);
  std::map<std::string, std::size_t> plotIndex;
  std::vector<std::string> names;
  std::vector<std::vector<MeasurementSource>> members;
  std::vector<std::vector<MemberInfo>> info;
  for (ManifestRow& row : manifest.Rows) {
    MeasurementSource source;
    if (IsImagePath(row.Path)) {
      try {
        photo::PhotoSettings settings = SettingsWith(given, row.Options, spelling);
        SetRowSun(row, settings);
        source = MeasurementSource::Photo(row.Resolved, settings, row.Path);
      } catch (const photo::PhotoError& e) {
        campaign.Problems.push_back(
            {row.Line, "line " + std::to_string(row.Line) + ": " + e.what() + "; row left out"});
        continue;
      }
    } else {
      source = MeasurementSource::File(row.Resolved, row.Path);
    }
    const auto [entry, added] = plotIndex.emplace(row.Plot, names.size());
    if (added) {
      names.push_back(row.Plot);
      members.emplace_back();
      info.emplace_back();
    }
    members[entry->second].push_back(std::move(source));
    info[entry->second].push_back({row.Line, std::move(row.Fields), std::move(row.Options)});
    ++campaign.Photos;
  }
  std::sort(campaign.Problems.begin(), campaign.Problems.end(),
            [](const ManifestProblem& a, const ManifestProblem& b) { return a.Line < b.Line; });
  for (std::size_t p = 0; p < names.size(); ++p) {
    auto pooled = std::make_shared<PlotMembers>();
    pooled->Sources = std::move(members[p]);
    pooled->Threads = threads;
    pooled->Info = std::move(info[p]);
    MeasurementSource plot = MeasurementSource::Plot(names[p], {}, threads);
    plot.plot = std::move(pooled);
    campaign.Plots.push_back(std::move(plot));
  }
  return campaign;
}

}  // namespace duroridu
