#include "analysis/ReportJson.h"

#include <cmath>
#include <utility>

#include "analysis/ReportFields.h"

namespace duroridu {

namespace {

using nlohmann::json;

// The report's rows as a JSON tree, built in place: nested initialiser
// lists would copy every value once more, which costs as much as the rest
// of the report.
class JsonWriter final : public ReportWriter {
 public:
  json Take() { return std::move(root_); }

  void Null() override { Slot() = nullptr; }
  void Bool(bool value) override { Slot() = value; }
  void Integer(std::int64_t value) override { Slot() = value; }
  void Unsigned(std::uint64_t value) override { Slot() = value; }
  // A number, or null for a value that JSON cannot hold.
  void Number(double value) override { Slot() = std::isfinite(value) ? json(value) : json(nullptr); }
  void Text(const std::string& text) override { Slot() = text; }
  void BeginObject() override { stack_.push_back(&(Slot() = json::object())); }
  void Key(const char* key) override { key_ = key; }
  void EndObject() override { stack_.pop_back(); }
  void BeginArray(std::size_t size) override {
    json& array = Slot() = json::array();
    array.get_ref<json::array_t&>().reserve(size);
    stack_.push_back(&array);
  }
  void EndArray() override { stack_.pop_back(); }

 private:
  json& Slot() {
    if (stack_.empty()) return root_;
    json& top = *stack_.back();
    if (top.is_object()) return top[key_];
    return top.get_ref<json::array_t&>().emplace_back();
  }

  json root_;
  std::vector<json*> stack_;
  const char* key_ = "";
};

}  // namespace

json ReportObjectJson(const ReportSubject& subject, ReportPlace place) {
  JsonWriter writer;
  WriteReportObject(subject, place, kOutJson, writer);
  return writer.Take();
}

json ReportRowJson(const ReportSubject& subject, const ReportField& field) {
  const ReportRow* row = FindReportRow(field);
  if (row == nullptr || row->Tree == nullptr) return nullptr;
  JsonWriter writer;
  row->Tree(subject, writer);
  return writer.Take();
}

json ReportJson(const std::string& file, const CanopyReport& report,
                const std::vector<ReaderWarning>& warnings) {
  ReportSubject subject;
  subject.Name = file;
  subject.Report = &report;
  subject.Warnings = &warnings;
  return ReportObjectJson(subject);
}

json FailedFileJson(const std::string& file, int records, const std::string& error,
                    const std::vector<ReaderWarning>& warnings) {
  ReportSubject subject;
  subject.Name = file;
  subject.Records = records;
  subject.Message = error;
  subject.Warnings = &warnings;
  return ReportObjectJson(subject);
}

std::string JsonText(const json& document) {
  // Names and warnings are bytes from the file system and the file: a byte
  // sequence that is not UTF-8 becomes U+FFFD rather than failing the dump.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string JsonLine(const json& document) {
  return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace duroridu
