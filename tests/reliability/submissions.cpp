/*
 * Builds seeded form submissions whose encoded bytes and decoded text grow side by side, writes
 * them to a directory, and accounts for them after a conversion. The accounting splits the digest
 * into complete and torn records and lists the directory. A submission counts as kept when its
 * file is there with the same bytes or a complete record holds exactly its decoded text. Records
 * are matched by that text alone, so the unique id that starts each submission is what stops one
 * from standing in for another.
 */
#include "reliability/submissions.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string_view>

#include "core/convert/run_journal.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

// Pieces of a field value: what the browser sends and what it decodes to.
struct Piece {
  const char* encoded;
  const char* decoded;
};
// Each escape is whole within its piece, so pieces can be joined in any order and still decode one
// by one. "%25" before the hex digits gives "%1234567890abcdef", which a second decoding pass
// would spoil. No piece has an underscore, so a value cannot imitate the separator ScanDigest
// looks for.
constexpr Piece kPieces[] = {
    {"Hi", "Hi"},           {"+", " "},         {"there", "there"},   {"%41", "A"},
    {"%e9", "\xE9"},        {"%C3%A9", "\xC3\xA9"}, {"%26", "&"},     {"%3D", "="},
    {"%25", "%"},           {"%2B", "+"},       {"%0D%0A", "\r\n"},   {"\xC3\xBC", "\xC3\xBC"},
    {"caf%E9", "caf\xE9"},  {"x%7ey", "x~y"},   {"1234567890abcdef", "1234567890abcdef"},
};

constexpr std::string_view kBracket = "read-[]  replied-[]  archieved-[]  \r\n\r\n";
constexpr std::string_view kSeparator = "\r\n\r\n___________________#";
// Strings are built by appending: GCC 12 warns falsely (-Wrestrict) on a
// literal + std::string in an optimised build.
const std::string kSeparatorEnd = std::string("^").append(40, '_').append("\r\n\r\n\r\n");
const std::string kSignature = std::string(44, ' ') + "korrimo post converter\r\n";

// p may equal s.size() but not exceed it, or compare throws; a remainder shorter than what is
// simply unequal.
bool At(const std::string& s, std::size_t p, std::string_view what) { return s.compare(p, what.size(), what) == 0; }

}  // namespace

// Takes raw mt19937 output modulo small numbers, so a seed gives the same submissions with any
// standard library. For i = 7 a result might be "id=00007&f0=Hi+", decoded as "id: 00007\r\nf0: Hi
// ".
std::vector<Submission> MakeSubmissions(int n, std::uint32_t seed, const std::string& prefix) {
  std::mt19937 rng(seed);
  std::vector<Submission> subs;
  subs.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%05d", i);
    Submission s;
    s.name = prefix + id;
    s.bytes = std::string("id=") + id;
    s.decoded = std::string("id: ") + id;
    const int fields = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < fields; ++f) {
      const std::string key = std::string("f").append(std::to_string(f));
      s.bytes.append("&").append(key).append("=");
      s.decoded.append("\r\n").append(key).append(": ");
      // Zero pieces is possible and leaves an empty value, "f0=" against "f0: ".
      const int pieces = static_cast<int>(rng() % 12);
      for (int p = 0; p < pieces; ++p) {
        const Piece& piece = kPieces[rng() % std::size(kPieces)];
        s.bytes += piece.encoded;
        s.decoded += piece.decoded;
      }
    }
    subs.push_back(std::move(s));
  }
  return subs;
}

void WriteSubmissions(const std::string& dir, const std::vector<Submission>& subs) {
  for (const Submission& s : subs) WriteBytes(dir + "/" + s.name, s.bytes);
}

DigestScan ScanDigest(const std::string& d) {
  DigestScan scan;
  std::size_t p = 0;
  auto nextLine = [&](std::size_t from) {
    std::size_t nl = d.find('\n', from);
    return nl == std::string::npos ? d.size() : nl + 1;
  };
  while (p < d.size()) {
    if (At(d, p, kSignature)) {
      ++scan.signatures;
      p += kSignature.size();
      scan.endsWithSignature = p == d.size();
      continue;
    }
    scan.endsWithSignature = false;
    if (!At(d, p, "issued:  ")) {
      ++scan.stray;
      p = nextLine(p);
      continue;
    }
    // issued line, bracket line, empty line, text, empty line, separator.
    const std::size_t issuedEnd = d.find("\r\n", p);
    // The leading newline keeps this from matching the record at p itself. Without the comparison
    // with sep below, a torn record would borrow the separator of the one after it and swallow
    // both.
    const std::size_t nextRecord = d.find("\nissued:  ", p);
    const std::size_t textStart = issuedEnd == std::string::npos ? d.size() : issuedEnd + 2 + kBracket.size();
    const std::size_t sep = d.find(kSeparator, textStart > d.size() ? d.size() : textStart);
    bool complete = issuedEnd != std::string::npos && At(d, issuedEnd + 2, kBracket) && sep != std::string::npos &&
                    (nextRecord == std::string::npos || nextRecord > sep);
    std::size_t end = 0;
    if (complete) {
      std::size_t q = sep + kSeparator.size();
      const std::size_t digits = q;
      while (q < d.size() && d[q] >= '0' && d[q] <= '9') ++q;
      // At least one digit must follow the "#", and the closing line must be whole, so a record
      // cut anywhere in its separator counts as torn.
      complete = q > digits && At(d, q, kSeparatorEnd);
      end = q + kSeparatorEnd.size();
    }
    if (complete) {
      ++scan.complete[d.substr(textStart, sep - textStart)];
      p = end;
    } else {
      ++scan.torn;
      // Moves on by one line only, so an intact record further down is still found; the torn
      // record's remaining lines are counted as stray.
      p = nextLine(p);
    }
  }
  // Every record start and signature wherever it is, also one that follows
  // the torn end of an earlier record on the same line, begins a line.
  for (std::string_view start : {std::string_view("issued:  "), std::string_view(kSignature)}) {
    for (std::size_t q = d.find(start); q != std::string::npos; q = d.find(start, q + 1))
      if (q != 0 && d[q - 1] != '\n') scan.startsAtLineStarts = false;
  }
  return scan;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  namespace stdfs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : stdfs::directory_iterator(stdfs::path(std::u8string(dir.begin(), dir.end())), ec)) {
    const std::u8string name = e.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

::testing::AssertionResult NothingLost(const std::string& dir, const std::string& digestName,
                                       const std::vector<Submission>& subs) {
  const std::string digestPath = dir + "/" + digestName;
  // A missing digest is scanned as empty, so each submission must then still be present as a file.
  const DigestScan scan = Exists(digestPath) ? ScanDigest(ReadBytes(digestPath)) : DigestScan{};
  std::map<std::string, const Submission*> byName;
  for (const Submission& s : subs) byName[s.name] = &s;
  std::set<std::string> present;
  for (const std::string& name : FilesIn(dir)) {
    if (name == digestName) continue;
    // A file a run took under its private name, whole: the next run gives
    // it its name back or finds its record.  Any other of the run's own
    // names (its journal) is passed over.
    std::string shown = name;
    if (name.rfind(kConvertFilePrefix, 0) == 0) {
      const std::optional<TakenParts> taken = ParseTakenName(name);
      if (!taken || !byName.count(taken->name)) continue;
      shown = taken->name;
    }
    auto it = byName.find(shown);
    if (it == byName.end()) return ::testing::AssertionFailure() << "unexpected entry " << name;
    const std::string path = dir + "/" + name;
    // symlink_status does not follow links, so a link to a file with the right contents fails here
    // too.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(std::u8string(path.begin(), path.end()))))
      return ::testing::AssertionFailure() << name << " is no longer a regular file";
    if (ReadBytes(dir + "/" + name) != it->second->bytes)
      return ::testing::AssertionFailure() << name << " is still there but changed";
    present.insert(shown);
  }
  int lost = 0;
  std::string first;
  for (const Submission& s : subs) {
    // Torn and stray counts are not failures by themselves: a torn record is harmless while its
    // submission's file remains.
    if (present.count(s.name) || scan.complete.count(s.decoded)) continue;
    if (lost++ == 0) first = s.name;
  }
  if (lost) return ::testing::AssertionFailure() << lost << " submissions lost, the first " << first;
  if (!scan.startsAtLineStarts) return ::testing::AssertionFailure() << "a record does not begin a line";
  return ::testing::AssertionSuccess();
}

}  // namespace korrimo::test
