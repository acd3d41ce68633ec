// Fuzzes reading a digest back and its CSV: the records lie in order inside
// the text, each CSV row is one record with as many fields as the header
// (read back by an RFC 4180 reader), no cell begins like a formula, and a
// reply's mailto: URI stays under its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/csv_export.h"
#include "core/export/digest_records.h"
#include "core/export/reply.h"

namespace {

// The rows of an RFC 4180 text (after its byte order mark); aborts on a
// quote where none may stand.
std::vector<std::vector<std::string>> ReadCsv(std::string_view s) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  std::size_t i = 0;
  while (i < s.size()) {
    std::string& cell = rows.back().back();
    if (s[i] == '"' && cell.empty()) {
      for (++i;; ++i) {
        if (i >= s.size()) std::abort();
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            cell += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          cell += s[i];
        }
      }
      if (i < s.size() && s[i] != ',' && s[i] != '\r') std::abort();
    } else if (s[i] == ',') {
      rows.back().emplace_back();
      ++i;
    } else if (s[i] == '\r') {
      if (i + 1 >= s.size() || s[i + 1] != '\n') std::abort();
      i += 2;
      if (i < s.size()) rows.emplace_back(1);
    } else {
      if (s[i] == '"' || s[i] == '\n') std::abort();
      cell += s[i++];
    }
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korrimo;
  csv::DigestRecords d;
  d.name = "1_1_27.txt";
  d.bytes.assign(reinterpret_cast<const char*>(data), size);
  d.records = digest::ParseDigest(d.bytes);
  std::size_t at = 0;
  for (const digest::Record& r : d.records) {
    if (r.begin < at || r.end <= r.begin || r.end > size) std::abort();
    if (r.bracketLine != std::string_view::npos &&
        (r.bracketLine < r.begin || r.bracketLine + r.bracketLength > r.end))
      std::abort();
    at = r.end;
    const std::string address = reply::AddressOf(r);
    if (!address.empty() && reply::MailtoUri(r, address).size() >= reply::kMaxMailtoLength) std::abort();
  }
  std::size_t count = 0;
  const std::string text = csv::ExportCsv({d}, ',', &count);
  if (text.compare(0, 3, "\xEF\xBB\xBF") != 0 || count != d.records.size()) std::abort();
  const auto rows = ReadCsv(std::string_view(text).substr(3));
  if (rows.size() != d.records.size() + 1) std::abort();
  for (const auto& row : rows) {
    if (row.size() != rows[0].size()) std::abort();
    for (const std::string& cell : row)
      if (csv::LooksLikeFormula(cell)) std::abort();
  }
  return 0;
}
