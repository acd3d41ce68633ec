/*
 * Turns parsed digest records into one CSV text, and reads and writes the dates that go with them.
 * ExportCsv goes over the records twice, because the header depends on the whole input: the first
 * pass gives each field name a column and finds out whether a note column is needed, the second
 * writes one row per record in that layout. Text values go through AppendCell, which asks
 * LooksLikeFormula whether to guard them; numbers and ticks are appended directly. No state is
 * kept between calls.
 */
#include "core/export/csv_export.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace korrimo::csv {
namespace {

constexpr std::array<std::string_view, 8> kFixedColumns{"date", "digest", "run",  "record",
                                                        "issued", "read", "replied", "archived"};
constexpr std::string_view kNoteColumn = "note";
constexpr std::string_view kFieldPrefix = "field:";

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(const Date& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays. The -1 of SmallNumber fails here too, so
  // DigestDate can pass it on unchecked.
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  return d.day <= kDays[d.month - 1] + (d.month == 2 && IsLeap(d.year) ? 1 : 0);
}

// Digits without a leading zero, at most two; -1 otherwise.
int SmallNumber(std::string_view s) {
  if (s.empty() || s.size() > 2 || s[0] == '0') return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// After its sign, digits, blanks and "()-./" only, with at least one digit.
bool PlainNumber(std::string_view v) {
  // The value must not be empty, or substr(1) throws; LooksLikeFormula sees to that. "+49 (30)
  // 12-3" passes, while "-2+3" stops at its second sign and a lone "-" has no digit.
  bool digit = false;
  for (char c : v.substr(1)) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.' && c != '/') {
      return false;
    }
  }
  return digit;
}

// The column of a field name: "field:" before a name a fixed column has.
std::string ColumnOf(const std::string& name) {
  // Names that already begin with the prefix get it again, so that a field "field:date" becomes
  // "field:field:date" and stays apart from a field "date", which becomes "field:date".
  bool clash = name == kNoteColumn || name.compare(0, kFieldPrefix.size(), kFieldPrefix) == 0;
  for (std::string_view fixed : kFixedColumns) clash = clash || name == fixed;
  return clash ? std::string(kFieldPrefix) + name : name;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  if (ec == std::errc()) out.append(digits, end);
}

}  // namespace

std::string IsoDate(const Date& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

std::optional<Date> ParseIsoDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(t[i])) return std::nullopt;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const Date d{num(0, 4), num(5, 2), num(8, 2)};
  if (!ValidDate(d)) return std::nullopt;
  return d;
}

std::optional<Date> DigestDate(std::string_view name) {
  constexpr std::string_view kExt = ".txt";
  // The length test comes first, so that the subtraction cannot wrap below zero on a short name.
  if (name.size() < 9 || name.substr(name.size() - kExt.size()) != kExt) return std::nullopt;
  name.remove_suffix(kExt.size());
  const std::size_t first = name.find('_');
  const std::size_t second = first == std::string_view::npos ? first : name.find('_', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view year = name.substr(second + 1);
  if (year.size() != 2 || !IsDigit(year[0]) || !IsDigit(year[1])) return std::nullopt;
  // "5_3_26.txt" has its underscores at 1 and 3: the year is 2000 + 20 + 6, the month 3, the day
  // 5.
  const Date d{2000 + (year[0] - '0') * 10 + (year[1] - '0'), SmallNumber(name.substr(first + 1, second - first - 1)),
               SmallNumber(name.substr(0, first))};
  if (!ValidDate(d)) return std::nullopt;
  return d;
}

bool LooksLikeFormula(std::string_view v) {
  if (v.empty()) return false;
  switch (v[0]) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      return !PlainNumber(v);
    default:
      return false;
  }
}

void AppendCell(std::string& out, std::string_view value, char separator) {
  const bool guard = LooksLikeFormula(value);
  bool quote = false;
  for (char c : value) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote && !guard) {
    out += value;
    return;
  }
  if (quote) out += '"';
  // The apostrophe goes inside the quotes, since the quote must open the field: =a"b is written as
  // "'=a""b".
  if (guard) out += '\'';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quote) out += '"';
}

std::string ExportCsv(const std::vector<DigestRecords>& digests, char separator, std::size_t* recordCount) {
  // The field columns in the order their names first appear.
  std::vector<std::string> columns;
  // Keyed by the name as the record has it, not by the column's title, so that the second pass can
  // look fields up directly.
  std::unordered_map<std::string, std::size_t> columnOf;  // by field name
  bool notes = false;
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (const DigestRecords& d : digests) {
    bytes += d.bytes.size();
    for (const digest::Record& r : d.records) {
      ++count;
      notes = notes || !r.note.empty();
      // The map's size of columns is taken before the push, so it is the new column's index: names
      // a, b, a give 0, 1 and no third column.
      for (const digest::Field& f : r.fields)
        if (columnOf.try_emplace(f.name, columns.size()).second) columns.push_back(ColumnOf(f.name));
    }
  }
  if (recordCount) *recordCount = count;

  std::string out;
  // Only an estimate to save reallocations: 4000 bytes of digests reserve 5256, and the text may
  // grow past that.
  out.reserve(bytes + bytes / 4 + 256);
  out += "\xEF\xBB\xBF";
  auto endRow = [&out] { out += "\r\n"; };
  for (std::size_t i = 0; i < kFixedColumns.size(); ++i) {
    if (i > 0) out += separator;
    AppendCell(out, kFixedColumns[i], separator);
  }
  for (const std::string& c : columns) {
    out += separator;
    AppendCell(out, c, separator);
  }
  if (notes) {
    out += separator;
    AppendCell(out, kNoteColumn, separator);
  }
  endRow();

  // Pointers into the caller's records, one per field column; null means that the record lacks the
  // field.
  std::vector<const std::string*> cells(columns.size());
  for (const DigestRecords& d : digests) {
    const std::string date = d.date ? IsoDate(*d.date) : std::string();
    for (const digest::Record& r : d.records) {
      AppendCell(out, date, separator);
      out += separator;
      AppendCell(out, d.name, separator);
      out += separator;
      AppendNumber(out, r.run);
      out += separator;
      // Without a positive number the cell stays empty, but its separators are still written, so
      // later columns keep their place.
      if (r.number > 0) AppendNumber(out, r.number);
      out += separator;
      AppendCell(out, r.issued, separator);
      for (bool box : {r.read, r.replied, r.archived}) {
        out += separator;
        if (box) out += 'x';
      }
      // Without this reset, a field missing here would show the previous record's value.
      std::fill(cells.begin(), cells.end(), nullptr);
      // The lookup cannot fail, as the first pass entered every field name. Were a name listed
      // twice in one record, the last value would win.
      for (const digest::Field& f : r.fields) cells[columnOf.find(f.name)->second] = &f.value;
      for (const std::string* cell : cells) {
        out += separator;
        if (cell) AppendCell(out, *cell, separator);
      }
      // The same flag as in the header, so that every row has as many cells as the header.
      if (notes) {
        out += separator;
        AppendCell(out, r.note, separator);
      }
      endRow();
    }
  }
  return out;
}

}  // namespace korrimo::csv
