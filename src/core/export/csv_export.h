// The records of digests as one CSV file for a spreadsheet.
//
// RFC 4180: a field is quoted where it holds the separator, a quote, a
// carriage return or a line feed, quotes inside doubled; rows end with
// carriage return and line feed; the file is UTF-8 and begins with a byte
// order mark, by which spreadsheets on a double click know the encoding.
//
// The columns: date (ISO 8601, from the digest's name), digest, run,
// record, issued, read, replied, archived ("x" for a ticked box), then one
// column for each field name in the order the names first appear; a field
// named like one of these (or like "note", or beginning "field:") gets the
// column "field:" and its name.  A last column "note" says why a record did
// not read whole, where one did not.
//
// A value that a spreadsheet would take for a formula is written with a
// leading "'": one beginning with "=", "@", a tab or a carriage return, and
// one beginning with "+" or "-" unless it is a plain number or telephone
// number (digits, blanks and "()-./" only).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/digest_records.h"

namespace korrimo::csv {

// A calendar date.
struct Date {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const Date&) const = default;
};

// "2026-12-20".
std::string IsoDate(const Date& d);
// The date of "YYYY-MM-DD"; nothing when it is no such date.
std::optional<Date> ParseIsoDate(std::string_view text);
// The date of a digest's name as the convert command makes it, "d_m_yy.txt"
// (day and month without a leading zero, the years 00 to 99 read as 2000 to
// 2099); nothing for any other name.
std::optional<Date> DigestDate(std::string_view bareName);

// One digest's records.
struct DigestRecords {
  std::string name;           // the bare file name
  std::optional<Date> date;   // from the name
  std::vector<digest::Record> records;
  std::string bytes;          // what the records' text lines point into
};

// The value as one CSV field: guarded against formulas, then quoted where
// it needs to be.
void AppendCell(std::string& out, std::string_view value, char separator);
// Whether a value would be taken for a formula (and so gets a leading "'").
bool LooksLikeFormula(std::string_view value);

// The whole CSV file of the digests' records, in the order given.
std::string ExportCsv(const std::vector<DigestRecords>& digests, char separator, std::size_t* recordCount = nullptr);

}  // namespace korrimo::csv
