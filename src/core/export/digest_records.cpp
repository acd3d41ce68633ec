#include "core/export/digest_records.h"

#include <algorithm>
#include <unordered_map>

#include "core/platform/codec.h"

namespace korrimo::digest {
namespace {

constexpr std::string_view kIssued = "issued:";
constexpr std::size_t kSignatureIndent = 44;
constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

struct Line {
  std::size_t begin = 0;       // first byte
  std::size_t contentEnd = 0;  // the byte after its text (before CR LF)
  std::size_t end = 0;         // the byte after its line feed (or the file's end)
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  lines.reserve(bytes.size() / 24 + 1);
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::size_t contentEnd = lf == std::string_view::npos ? bytes.size() : lf;
    if (contentEnd > start && bytes[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({start, contentEnd, end});
    start = end;
  }
  return lines;
}

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool IsIssuedLine(std::string_view s) { return s.substr(0, kIssued.size()) == kIssued; }

// The box of label: what stands between "label-[" and the next "]".
bool FindBox(std::string_view line, std::string_view label, std::size_t& open, std::size_t& close) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find(label, from);
    if (at == std::string_view::npos) return false;
    from = at + 1;
    // "read-[" must not be the end of another word ("unread-[").
    if (at > 0 && line[at - 1] != ' ') continue;
    const std::size_t bracket = at + label.size();
    if (line.substr(bracket, 2) != "-[") continue;
    open = bracket + 2;
    close = line.find(']', open);
    if (close == std::string_view::npos) return false;
    return true;
  }
}

bool IsBracketLine(std::string_view s) {
  std::size_t open = 0, close = 0;
  return FindBox(s, "read", open, close) && FindBox(s, "replied", open, close);
}

bool Ticked(std::string_view line, std::string_view label) {
  std::size_t open = 0, close = 0;
  return FindBox(line, label, open, close) && !IsBlank(line.substr(open, close - open));
}

// "___...#N^___...": the record's number, or -1 for any other line.
int SeparatorNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '_') ++i;
  if (i == 0 || i >= s.size() || s[i] != '#') return -1;
  ++i;
  const std::size_t digits = i;
  long number = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - digits < 9) number = number * 10 + (s[i++] - '0');
  if (i == digits || i >= s.size() || s[i] != '^') return -1;
  ++i;
  if (i == s.size()) return -1;
  for (; i < s.size(); ++i)
    if (s[i] != '_') return -1;
  return static_cast<int>(number);
}

bool IsSignatureLine(std::string_view s) {
  return s.size() > kSignatureIndent && IsBlank(s.substr(0, kSignatureIndent)) && s[kSignatureIndent] != ' ';
}

class Parser {
 public:
  explicit Parser(std::string_view bytes) : bytes_(bytes), lines_(SplitLines(bytes)) {}

  std::vector<Record> Run() {
    std::size_t i = 0;
    while (i < lines_.size()) {
      const std::string_view text = Text(i);
      if (IsIssuedLine(text)) {
        i = ReadRecord(i);
      } else if (IsSignatureLine(text)) {
        if (numberInRun_ > 0 || recordsInRun_ > 0) newRun_ = true;
        ++i;
      } else if (IsBlank(text) || SeparatorNumber(text) >= 0) {
        ++i;
      } else {
        i = ReadStray(i);
      }
    }
    return std::move(records_);
  }

 private:
  std::string_view Text(std::size_t i) const {
    return bytes_.substr(lines_[i].begin, lines_[i].contentEnd - lines_[i].begin);
  }

  // Where a record's text ends without a separator line: a new record (an
  // issued line followed by a bracket line) or a signature line.
  bool StartsSomethingElse(std::size_t i) const {
    const std::string_view text = Text(i);
    if (IsSignatureLine(text)) return true;
    return IsIssuedLine(text) && i + 1 < lines_.size() && IsBracketLine(Text(i + 1));
  }

  Record& Begin(std::size_t firstLine) {
    if (newRun_) {
      ++run_;
      newRun_ = false;
      numberInRun_ = 0;
      recordsInRun_ = 0;
    }
    records_.emplace_back();
    Record& r = records_.back();
    r.begin = lines_[firstLine].begin;
    return r;
  }

  // Sets the run of a record whose number is known: a number that does not
  // follow the run's last one starts a new run (one that ended without its
  // signature line).
  void Number(Record& r, int number) {
    if (number <= numberInRun_) {
      ++run_;
      recordsInRun_ = 0;
    }
    r.number = number;
    numberInRun_ = number;
  }

  std::size_t ReadRecord(std::size_t i) {
    Record& r = Begin(i);
    std::string_view issued = Text(i).substr(kIssued.size());
    while (!issued.empty() && issued.front() == ' ') issued.remove_prefix(1);
    r.issued = LineAsUtf8(issued);
    std::size_t j = i + 1;
    if (j < lines_.size() && IsBracketLine(Text(j))) {
      const std::string_view bracket = Text(j);
      r.bracketLine = lines_[j].begin;
      r.bracketLength = bracket.size();
      r.read = Ticked(bracket, "read");
      r.replied = Ticked(bracket, "replied");
      r.archived = Ticked(bracket, "archieved") || Ticked(bracket, "archived");
      ++j;
    } else {
      r.note = "no read/replied/archived line";
    }
    if (j < lines_.size() && Text(j).empty()) ++j;
    const std::size_t textBegin = j;
    std::size_t k = j;
    int number = -1;
    while (k < lines_.size()) {
      number = SeparatorNumber(Text(k));
      if (number >= 0 || StartsSomethingElse(k)) break;
      ++k;
    }
    std::size_t textEnd = k;  // the line after the decoded text
    if (number >= 0) {
      // The empty line between the decoded text and the separator line.
      if (textEnd > textBegin && Text(textEnd - 1).empty()) --textEnd;
      Number(r, number);
      r.run = run_;
      std::size_t after = k + 1;
      // The two empty lines after the separator belong to the record.
      for (int n = 0; n < 2 && after < lines_.size() && Text(after).empty(); ++n) ++after;
      r.end = after < lines_.size() ? lines_[after].begin : bytes_.size();
      k = after;
    } else {
      AddNote(r, k < lines_.size() ? "cut off: no separator line before the next record"
                                   : "cut off: the digest ends within this record");
      r.run = run_;
      r.end = k < lines_.size() ? lines_[k].begin : bytes_.size();
    }
    ++recordsInRun_;
    ReadFields(r, textBegin, textEnd);
    return k;
  }

  // Text outside every record: a record of its own, with a note.
  std::size_t ReadStray(std::size_t i) {
    std::size_t k = i;
    while (k < lines_.size()) {
      const std::string_view text = Text(k);
      if (IsIssuedLine(text) || IsSignatureLine(text) || SeparatorNumber(text) >= 0 || IsBlank(text)) break;
      ++k;
    }
    Record& r = Begin(i);
    r.run = run_;
    r.end = k < lines_.size() ? lines_[k].begin : bytes_.size();
    r.note = "text outside any record";
    r.outside = true;
    ReadFields(r, i, k);
    return k;
  }

  static void AddNote(Record& r, std::string_view note) {
    if (!r.note.empty()) r.note += "; ";
    r.note += note;
  }

  void ReadFields(Record& r, std::size_t from, std::size_t to) {
    std::size_t current = kNoField;
    // The fields by name, so that a record of many fields is read in one
    // pass.
    std::unordered_map<std::string, std::size_t> byName;
    std::string loose;  // text before the first field
    std::size_t previousEnd = 0;  // where the line before ended (its line end follows)
    for (std::size_t i = from; i < to; ++i) {
      const std::string_view raw = Text(i);
      r.textLines.push_back(raw);
      const std::size_t colon = raw.find(": ");
      if (colon != std::string_view::npos && colon > 0) {
        const std::string name = LineAsUtf8(raw.substr(0, colon));
        const std::string value = LineAsUtf8(raw.substr(colon + 2));
        const auto [at, added] = byName.try_emplace(name, r.fields.size());
        current = at->second;
        if (added) {
          r.fields.push_back({name, value});
        } else {
          r.fields[current].value += "\r\n";
          r.fields[current].value += value;
        }
      } else if (current != kNoField) {
        // The line end that stood before this line, as the digest holds it.
        std::string& v = r.fields[current].value;
        v += bytes_.substr(previousEnd, lines_[i].begin - previousEnd);
        v += LineAsUtf8(raw);
      } else if (!IsBlank(raw)) {
        if (!loose.empty()) loose += "\r\n";
        loose += LineAsUtf8(raw);
      }
      previousEnd = lines_[i].contentEnd;
    }
    if (!loose.empty()) AddNote(r, "text without a field name: " + loose);
  }

  std::string_view bytes_;
  std::vector<Line> lines_;
  std::vector<Record> records_;
  int run_ = 1;
  int numberInRun_ = 0;
  int recordsInRun_ = 0;
  bool newRun_ = false;
};

}  // namespace

std::vector<Record> ParseDigest(std::string_view bytes) { return Parser(bytes).Run(); }

std::string TickBox(std::string_view bracketLine, std::string_view label) {
  std::size_t open = 0, close = 0;
  if (!FindBox(bracketLine, label, open, close)) return std::string(bracketLine);
  std::string line(bracketLine.substr(0, open));
  line += 'x';
  line += bracketLine.substr(close);
  return line;
}

const Record* RecordAt(const std::vector<Record>& records, std::size_t offset) {
  for (const Record& r : records)
    if (offset >= r.begin && offset < r.end) return &r;
  return nullptr;
}

}  // namespace korrimo::digest
