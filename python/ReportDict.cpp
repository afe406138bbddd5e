// Reports as Python dicts, with the keys and value types of duroridu-cli's
// JSON objects: the rows of the report's table (analysis/ReportFields.h)
// written straight into Python objects, without a JSON tree in between,
// which would cost more than the analysis.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ReportFields.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/PlotReport.h"
#include "python/Module.h"
#include "python/PythonValues.h"

namespace duroridu::python {

namespace {

// Builds the dict of one report. An object's keys come in the order of the
// JSON object, sorted, as json.loads of duroridu-cli's output gives them;
// the module's tests hold the dicts to duroridu-cli's JSON, keys and their
// order included.
class DictWriter final : public ReportWriter {
 public:
  // `file`: the subject's name as its caller gave it; none: each name a str
  // (a plot's members).
  explicit DictWriter(std::optional<py::object> file) : file_(std::move(file)) {}

  py::object Take() { return std::move(root_); }

  void Null() override { Put(py::none()); }
  void Bool(bool value) override { Put(py::bool_(value)); }
  void Integer(std::int64_t value) override { Put(py::int_(value)); }
  void Unsigned(std::uint64_t value) override { Put(py::int_(value)); }
  // A number, or None for a value that JSON cannot hold.
  void Number(double value) override {
    Put(std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none()));
  }
  void Text(const std::string& text) override { Put(python::Text(text)); }
  void Name(const std::string& name) override { Put(file_ ? *file_ : py::object(python::Text(name))); }
  void BeginObject() override { stack_.emplace_back().key = key_; }
  void Key(const char* key) override { key_ = key; }
  void EndObject() override {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    key_ = frame.key;
    const auto before = [](const Item& a, const Item& b) { return std::strcmp(a.first, b.first) < 0; };
    if (!std::is_sorted(frame.items.begin(), frame.items.end(), before))
      std::sort(frame.items.begin(), frame.items.end(), before);
    py::dict dict;
    for (const Item& item : frame.items)
      if (PyDict_SetItem(dict.ptr(), LiteralKey(item.first), item.second.ptr()) != 0)
        throw py::error_already_set();
    Put(std::move(dict));
  }
  void BeginArray(std::size_t size) override {
    Frame& frame = stack_.emplace_back();
    frame.key = key_;
    frame.list = py::list(size);
    frame.isList = true;
  }
  void EndArray() override {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    key_ = frame.key;
    if (frame.next != static_cast<std::size_t>(PyList_GET_SIZE(frame.list.ptr())))
      throw std::logic_error("a report's list was written with another length than it announced");
    Put(std::move(frame.list));
  }

 private:
  using Item = std::pair<const char*, py::object>;
  struct Frame {
    const char* key = "";  // its key in the object around it
    bool isList = false;
    std::vector<Item> items;  // of an object
    py::list list{0};         // of a list
    std::size_t next = 0;
  };

  void Put(py::object value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (!top.isList) {
      top.items.emplace_back(key_, std::move(value));
    } else if (top.next < static_cast<std::size_t>(PyList_GET_SIZE(top.list.ptr()))) {
      PyList_SET_ITEM(top.list.ptr(), static_cast<Py_ssize_t>(top.next++), value.release().ptr());
    } else {
      throw std::logic_error("a report's list was written with another length than it announced");
    }
  }

  std::optional<py::object> file_;
  py::object root_;
  std::vector<Frame> stack_;
  const char* key_ = "";
};

py::dict Dict(const ReportSubject& subject, std::optional<py::object> file,
              ReportPlace place = ReportPlace::Report) {
  DictWriter writer(std::move(file));
  WriteReportObject(subject, place, kOutDict, writer);
  return py::reinterpret_borrow<py::dict>(writer.Take());
}

}  // namespace

py::dict ReportDict(const PipelineOutcome& outcome, const py::object& file) {
  ReportPhoto photo;
  return Dict(ReportSubjectOf(std::string(), outcome, false, photo), file);
}

py::dict PhotoReportDict(const PipelineOutcome& outcome, const py::object& file) {
  ReportPhoto photo;
  return Dict(ReportSubjectOf(std::string(), outcome, true, photo), file);
}

py::dict PlotReportDict(const std::string& name, const PipelineOutcome& outcome) {
  ReportPlot plot;
  return Dict(PlotSubjectOf(name, outcome, plot), std::nullopt, ReportPlace::Plot);
}

}  // namespace duroridu::python
