/*
 * Turns each polled device into text in one of four forms, chosen by ParseFormat and built by
 * MakeWriter: an aligned table, compact JSON lines, CSV rows, or NAME = values lines. Each writer
 * gets Begin once, then Device for each device, then End. The table writer holds every row until
 * End because column widths depend on all rows, while the other three print and flush per device.
 * Shared helpers turn values into text: Cell, ObjectCell, JoinValues and CsvField.
 */
#include "output.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "result_names.h"

namespace zamctl {
namespace {

using Json = nlohmann::ordered_json;

// Text and bytes both become JSON strings; any other kind becomes null.
Json ValueJson(const Value& v) {
  switch (v.kind) {
    case Value::kInteger: return Json(v.integer);
    case Value::kBoolean: return Json(v.boolean);
    case Value::kFloat: return Json(v.number);
    case Value::kText:
    case Value::kBytes: return Json(v.text);
    default: return Json(nullptr);
  }
}

// A table cell: one line, no runs of blanks (columns are told apart by two
// or more blanks), at most 48 characters.
std::string Cell(std::string text) {
  // Control bytes (below 0x20, and 0x7f) become blanks before runs are collapsed, so "a\t\tb"
  // becomes "a b".
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    char d = (u < 0x20 || u == 0x7f) ? ' ' : c;
    if (d == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(d);
  }
  // Keeps 45 characters plus "..." so the cell is exactly 48 long.
  if (out.size() > 48) out = out.substr(0, 45) + "...";
  return out.empty() ? "-" : out;
}

// A table's first row without its index (SnmpGetTable puts the row index
// first), and how many rows follow: a supplies table reads
// "Black Toner, 9600, 12000 (+1 more)".
std::string FirstRow(const ObjectResult& o) {
  std::vector<Value> cells = o.Cells();
  std::string text;
  for (unsigned long i = 1; i < o.columns && i < cells.size(); ++i)
    text += (text.empty() ? "" : ", ") + cells[i].ToText();
  // A one-column table has only its index, so that is shown instead of an empty text.
  if (o.columns == 1 && !cells.empty()) text = cells[0].ToText();
  if (o.rows > 1) text += " (+" + std::to_string(o.rows - 1) + " more)";
  return text;
}

std::string ObjectCell(const DeviceResult& d, const ObjectResult& o) {
  if (!d.up) return "-";  // the ANSWER column says why
  // A failed object with no values shows "ERR " and the result name; one with values keeps them
  // and adds the name in parentheses.
  if (o.code != 0 && o.values.empty()) return std::string("ERR ") + ResultName(o.code);
  std::string text = o.table ? FirstRow(o) : JoinValues(o);
  if (o.code != 0) text += std::string(" (") + ResultName(o.code) + ")";
  return text;
}

std::string AnswerText(const DeviceResult& d) {
  if (!d.up) return std::string("not answering (") + ResultName(d.code) + ")";
  // An answering device with a nonzero code had some objects fail.
  return d.code == 0 ? "ok" : "partial";
}

class TableWriter : public Writer {
 public:
  explicit TableWriter(std::ostream& out) : out_(out) {}
  void Begin(const std::vector<std::string>& objects) override {
    rows_.push_back({"HOST", "ANSWER", "MODEL"});
    for (const std::string& o : objects) rows_.back().push_back(o);
    columns_ = rows_.back().size();
  }
  void Device(const DeviceResult& d) override {
    std::vector<std::string> row = {Cell(d.host), AnswerText(d), Cell(d.model)};
    for (const ObjectResult& o : d.objects) row.push_back(Cell(ObjectCell(d, o)));
    // Pads rows with "-" up to the header's column count and drops any extra object cells, so End
    // can index every row by columns_.
    row.resize(columns_, "-");
    rows_.push_back(std::move(row));
  }
  void End() override {
    std::vector<size_t> width(columns_, 0);
    for (const auto& row : rows_)
      for (size_t i = 0; i < columns_; ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows_) {
      std::string line;
      for (size_t i = 0; i < columns_; ++i) {
        line += row[i];
        // Each column but the last is padded to its widest cell plus two blanks: a width of 12 and
        // an 8-character cell give 6 blanks.
        if (i + 1 < columns_) line += std::string(width[i] - row[i].size() + 2, ' ');
      }
      out_ << line << "\n";
    }
    out_.flush();
  }

 private:
  std::ostream& out_;
  size_t columns_ = 0;
  std::vector<std::vector<std::string>> rows_;
};

class JsonWriter : public Writer {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  void Begin(const std::vector<std::string>&) override {}
  // Flushed per device so a reader of the JSON lines sees each device as soon as it is written.
  void Device(const DeviceResult& d) override { out_ << DeviceJson(d) << "\n" << std::flush; }
  void End() override { out_.flush(); }

 private:
  std::ostream& out_;
};

// One row per value of every object: host,up,model,object,code,result,index,value
// (a failed object, or one without values, has one row with empty index and
// value).
class CsvWriter : public Writer {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}
  void Begin(const std::vector<std::string>&) override {
    out_ << "host,up,model,object,code,result,index,value\n";
  }
  void Device(const DeviceResult& d) override {
    std::string head = CsvField(d.host) + "," + (d.up ? "1" : "0") + "," + CsvField(d.model) + ",";
    // A device without objects still gets one row, with an empty object column and the device's
    // own code.
    if (d.objects.empty()) {
      out_ << head << "," << d.code << "," << ResultName(d.code) << ",,\n";
    }
    for (const ObjectResult& o : d.objects) {
      std::string prefix = head + CsvField(o.name) + "," + std::to_string(o.code) + "," +
                           ResultName(o.code) + ",";
      std::vector<Value> cells = o.Cells();
      if (cells.empty()) out_ << prefix << ",\n";
      for (size_t i = 0; i < cells.size(); ++i)
        out_ << prefix << i << "," << CsvField(cells[i].ToText()) << "\n";
    }
    out_.flush();
  }
  void End() override { out_.flush(); }

 private:
  std::ostream& out_;
};

// NAME = values, one line per object (the form of `zamctl get`).
class TextWriter : public Writer {
 public:
  explicit TextWriter(std::ostream& out) : out_(out) {}
  void Begin(const std::vector<std::string>& objects) override { several_ = false; (void)objects; }
  void Device(const DeviceResult& d) override {
    // A blank line separates devices; Begin resets the flag so the first device has none.
    if (several_) out_ << "\n";
    several_ = true;
    for (const ObjectResult& o : d.objects) {
      if (o.code != 0 && o.values.empty()) continue;  // reported on stderr
      out_ << o.name << " = " << JoinValues(o) << "\n";
    }
    out_.flush();
  }
  void End() override { out_.flush(); }

 private:
  std::ostream& out_;
  bool several_ = false;
};

}  // namespace

bool ParseFormat(const std::string& text, Format& out) {
  if (text == "table") out = Format::kTable;
  else if (text == "json" || text == "jsonl") out = Format::kJson;
  else if (text == "csv") out = Format::kCsv;
  else if (text == "text") out = Format::kText;
  else return false;
  // On false, out is left unchanged.
  return true;
}

std::unique_ptr<Writer> MakeWriter(Format format, std::ostream& out) {
  switch (format) {
    case Format::kTable: return std::make_unique<TableWriter>(out);
    case Format::kJson: return std::make_unique<JsonWriter>(out);
    case Format::kCsv: return std::make_unique<CsvWriter>(out);
    case Format::kText: return std::make_unique<TextWriter>(out);
  }
  // Reached only for a value outside the four enumerators.
  return nullptr;
}

std::string DeviceJson(const DeviceResult& d) {
  Json j;
  j["host"] = d.host;
  j["up"] = d.up;
  j["code"] = d.code;
  j["result"] = ResultName(d.code);
  // The explanation is added only for a nonzero code.
  if (d.code != 0) j["message"] = ResultMeaning(d.code);
  j["model"] = d.model;
  j["seconds"] = d.seconds;
  Json objects = Json::object();
  for (const ObjectResult& o : d.objects) {
    Json jo;
    jo["code"] = o.code;
    jo["result"] = ResultName(o.code);
    Json values = Json::array();
    for (const Value& v : o.Cells()) values.push_back(ValueJson(v));
    jo["values"] = std::move(values);
    if (o.table) {
      // Only tables carry their shape, so a reader can split the flat values list into rows.
      jo["rows"] = o.rows;
      jo["columns"] = o.columns;
    }
    // Objects are keyed by name, so a second object with the same name replaces the first.
    objects[o.name] = std::move(jo);
  }
  j["objects"] = std::move(objects);
  // Device texts are not always UTF-8: bad bytes become U+FFFD instead of
  // stopping the output.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string CsvField(const std::string& text) {
  // Quoting is needed for a comma, double quote, CR or LF, or a blank at either end.
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    // An inner quote is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JoinValues(const ObjectResult& o) {
  std::vector<Value> cells = o.Cells();
  std::string text;
  for (size_t i = 0; i < cells.size(); ++i) {
    // In a table, "; " comes before the first cell of each new row: with 3 columns, cells
    // 1,a,b,2,c,d give "1, a, b; 2, c, d".
    if (i > 0) text += (o.table && o.columns > 1 && i % o.columns == 0) ? "; " : ", ";
    text += cells[i].ToText();
  }
  return text;
}

}  // namespace zamctl
