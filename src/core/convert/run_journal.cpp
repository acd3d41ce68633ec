#include "core/convert/run_journal.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <unordered_map>

#include "core/convert/digest.h"
#include "core/convert/formpost_decoder.h"
#include "core/platform/clock.h"
#include "core/platform/directories.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"

namespace korrimo {
namespace {

constexpr char kMagic[4] = {'K', 'C', 'J', '2'};
constexpr std::size_t kMagicVersionAt = 3;

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutBytes(std::string& out, std::string_view bytes) {
  PutU64(out, bytes.size());
  out.append(bytes);
}

// FNV-1a, 64 bits: it tells a record overwritten or damaged from a whole one.
std::uint64_t Checksum(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U64(std::uint64_t& v) {
    if (bytes_.size() - pos_ < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 8;
    return true;
  }
  bool I64(std::int64_t& v) {
    std::uint64_t u = 0;
    if (!U64(u)) return false;
    v = static_cast<std::int64_t>(u);
    return true;
  }
  bool Bytes(std::string& s) {
    std::uint64_t n = 0;
    if (!U64(n) || n > bytes_.size() - pos_) return false;
    const auto length = static_cast<std::size_t>(n);  // fits: checked against what is left
    s.assign(bytes_.substr(pos_, length));
    pos_ += length;
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A name the journal gives that is not a bare name in this folder is not
// one this program wrote.
bool BareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool HexDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

std::optional<JournalState> DecodePayload(std::string_view payload) {
  Reader r(payload);
  JournalState s;
  std::uint64_t count = 0;
  if (!r.Bytes(s.runId) || !r.Bytes(s.digest) || !r.U64(s.digestIno) || !r.I64(s.from) || !r.U64(count))
    return std::nullopt;
  if (count > payload.size()) return std::nullopt;
  s.longNames.resize(static_cast<std::size_t>(count));
  for (auto& [seq, name] : s.longNames)
    if (!r.U64(seq) || !r.Bytes(name) || !BareName(name)) return std::nullopt;
  // Where the last final group ends, when one was made final.
  if (!r.AtEnd() && (!r.U64(s.laterTakes) || !r.I64(s.laterFrom) || s.laterTakes == 0)) return std::nullopt;
  // A state that names a digest outside this folder, or a run id that no run
  // of this program gives, is none of this program's.
  if (!r.AtEnd() || !BareName(s.digest) || s.runId.size() != kRunIdLength || !HexDigits(s.runId)) return std::nullopt;
  return s;
}

}  // namespace

std::string EncodeJournalRecord(const JournalState& state) {
  std::string payload;
  PutBytes(payload, state.runId);
  PutBytes(payload, state.digest);
  PutU64(payload, state.digestIno);
  PutU64(payload, static_cast<std::uint64_t>(state.from));
  PutU64(payload, state.longNames.size());
  for (const auto& [seq, name] : state.longNames) {
    PutU64(payload, seq);
    PutBytes(payload, name);
  }
  if (state.laterTakes != 0) {
    PutU64(payload, state.laterTakes);
    PutU64(payload, static_cast<std::uint64_t>(state.laterFrom));
  }
  std::string record(kMagic, sizeof kMagic);
  PutU64(record, payload.size());
  record += payload;
  PutU64(record, Checksum(payload));
  return record;
}

JournalReading ReadJournal(std::string_view bytes) {
  JournalReading reading;
  auto damaged = [&] {
    reading.kind = JournalReading::Kind::kDamaged;
    reading.last.reset();
    return reading;
  };
  if (bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, kMagicVersionAt) == 0 &&
      bytes[kMagicVersionAt] != kMagic[kMagicVersionAt])
    return {JournalReading::Kind::kOtherVersion, std::nullopt};
  std::size_t pos = 0;
  constexpr std::size_t kHead = sizeof kMagic + 8;
  while (pos < bytes.size()) {
    const std::string_view rest = bytes.substr(pos);
    // A record cut short by the crash: what there is of it is its beginning.
    if (rest.size() < sizeof kMagic) {
      if (std::memcmp(rest.data(), kMagic, rest.size()) != 0) return damaged();
      break;
    }
    if (std::memcmp(rest.data(), kMagic, sizeof kMagic) != 0) return damaged();
    if (rest.size() < kHead) break;
    Reader head(rest.substr(sizeof kMagic, 8));
    std::uint64_t length = 0;
    head.U64(length);
    if (length > rest.size() - kHead || rest.size() - kHead - length < 8) break;  // shorter than it says
    const auto n = static_cast<std::size_t>(length);
    const std::string_view payload = rest.substr(kHead, n);
    Reader tail(rest.substr(kHead + n, 8));
    std::uint64_t sum = 0;
    tail.U64(sum);
    if (sum != Checksum(payload)) return damaged();
    std::optional<JournalState> state = DecodePayload(payload);
    if (!state) return damaged();
    // Every state of one journal is of one run.
    if (reading.last && reading.last->runId != state->runId) return damaged();
    reading.last = std::move(state);
    reading.kind = JournalReading::Kind::kState;
    pos += kHead + n + 8;
  }
  return reading;
}

std::string TakenName(const std::string& runId, std::uint64_t seq, const std::string& name) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(seq));
  std::string taken = std::string(kTakenPrefix) + runId + "." + digits + ".";
  if (taken.size() + name.size() <= kLongestFileName) taken += name;
  return taken;
}

std::optional<TakenParts> ParseTakenName(std::string_view name) {
  const std::size_t prefix = std::strlen(kTakenPrefix);
  if (name.substr(0, prefix) != kTakenPrefix) return std::nullopt;
  name.remove_prefix(prefix);
  if (name.size() < kRunIdLength + 1 || name[kRunIdLength] != '.') return std::nullopt;
  TakenParts parts;
  parts.runId = std::string(name.substr(0, kRunIdLength));
  if (!HexDigits(parts.runId)) return std::nullopt;
  name.remove_prefix(kRunIdLength + 1);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 16 || !HexDigits(name.substr(0, dot))) return std::nullopt;
  for (char c : name.substr(0, dot))
    parts.seq = parts.seq * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  parts.name = std::string(name.substr(dot + 1));
  return parts;
}

std::string NewRunId() { return fs::UnpredictableName(""); }

void RequireOwnSingleFile(const std::string& name, const fs::EntryFacts& facts) {
  using Kind = fs::EntryFacts::Kind;
  const char* why = nullptr;
  switch (facts.kind) {
    case Kind::kMissing: return;
    case Kind::kLink: why = "It is a symbolic link."; break;
    case Kind::kDirectory: why = "It is a folder, not a file."; break;
    case Kind::kFifo: why = "It is a named pipe (a FIFO), not a file."; break;
    case Kind::kOther: why = "It is not a regular file (a device or a socket)."; break;
    case Kind::kRegular:
      if (!facts.mine) why = "It belongs to another user.";
      else if (facts.links != 1) why = "It has more than one name (a hard link).";
      break;
  }
  if (!why) return;
  std::string path = name;
  try {
    path = fs::JoinPath(fs::CurrentDirectory(), name);
  } catch (const RuntimeError&) {
    // The bare name says enough.
  }
  throw RefusedFile(path, why);
}

RunJournal::~RunJournal() = default;

void RunJournal::Begin(const JournalState& state) {
  name_ = std::string(kJournalName) + "." + state.runId;
  out_ = std::make_unique<fs::OutputFile>(name_, fs::OutputFile::Mode::kCreateNew, false);
  fs::HideFile(name_);
  out_->Write(EncodeJournalRecord(state));
  out_->Sync();
  fs::SyncDirectory(".");
}

void RunJournal::Note(const JournalState& state) {
  if (!out_) return;
  out_->Write(EncodeJournalRecord(state));
  out_->Sync();
}

void RunJournal::Remove() noexcept {
  if (!out_) return;
  out_.reset();
  try {
    fs::DeleteFile(name_);
  } catch (const RuntimeError&) {
    // A journal that stays does no harm: the next run finds no file of the
    // run under a private name, and cuts nothing but a record cut short.
  }
}

void RunJournal::Keep() noexcept {
  try {
    if (out_) out_->Close();
  } catch (const RuntimeError&) {
  }
  out_.reset();
}

namespace {

// One record of a digest as the parser finds it.
struct FoundRecord {
  std::size_t start = 0, end = 0;
  std::int64_t number = 0;
  std::string_view date, text;
};
struct ParsedDigest {
  std::vector<FoundRecord> records;
  // Where a record begins that the bytes end within, if any.
  std::size_t tornAt = std::string_view::npos;
};

// Finds the records of a digest: a line that begins "issued:  ", the date,
// the bracket line (whatever its boxes hold now), an empty line, the
// decoded text up to the numbered separator line and the two empty lines.
// Anything between records (a note of the user's, a signature line) is
// passed over.
ParsedDigest ParseDigest(std::string_view d) {
  static const std::string kMark = "\r\n\r\n___________________#";
  static const std::string kRule = "^________________________________________\r\n\r\n\r\n";
  constexpr std::string_view kIssued = "issued:  ";
  ParsedDigest parsed;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = d.find(kIssued, pos);
    if (at == std::string_view::npos) {
      // A record cut short within its first word.
      const std::size_t line = d.rfind('\n') == std::string_view::npos ? 0 : d.rfind('\n') + 1;
      if (line >= pos && line < d.size() && kIssued.substr(0, d.size() - line) == d.substr(line))
        parsed.tornAt = line;
      return parsed;
    }
    if (at > 0 && d[at - 1] != '\n') {
      pos = at + 1;
      continue;
    }
    const std::size_t dateEnd = d.find("\r\n", at);
    const std::size_t boxesEnd = dateEnd == std::string_view::npos ? dateEnd : d.find("\r\n", dateEnd + 2);
    if (boxesEnd == std::string_view::npos || d.size() < boxesEnd + 4) {
      parsed.tornAt = at;
      return parsed;
    }
    if (d.substr(boxesEnd, 4) != "\r\n\r\n") {
      pos = at + 1;
      continue;
    }
    const std::size_t textAt = boxesEnd + 4;
    bool whole = false;
    for (std::size_t mark = d.find(kMark, textAt); mark != std::string_view::npos; mark = d.find(kMark, mark + 1)) {
      std::size_t digitsEnd = mark + kMark.size();
      std::int64_t number = 0;
      while (digitsEnd < d.size() && d[digitsEnd] >= '0' && d[digitsEnd] <= '9' && digitsEnd - mark - kMark.size() < 6)
        number = number * 10 + (d[digitsEnd++] - '0');
      const std::string_view rest = d.substr(digitsEnd);
      if (rest.size() < kRule.size() && std::string_view(kRule).substr(0, rest.size()) == rest) break;  // torn
      if (rest.substr(0, kRule.size()) != kRule || digitsEnd == mark + kMark.size()) continue;
      FoundRecord r;
      r.start = at;
      r.end = digitsEnd + kRule.size();
      r.number = number;
      r.date = d.substr(at + kIssued.size(), dateEnd - at - kIssued.size());
      r.text = d.substr(textAt, mark - textAt);
      parsed.records.push_back(r);
      pos = r.end;
      whole = true;
      break;
    }
    if (!whole) {
      parsed.tornAt = at;
      return parsed;
    }
  }
}

// True when bytes are what a run appends and nothing else: whole records with
// their boxes as written, then a signature line, the last of them perhaps cut
// short.  A note or a ticked box shows that the user edited them.
bool OnlyWhatARunAppends(std::string_view bytes) {
  std::string head, tail;
  AppendRecordHead(head, "");
  AppendRecordTail(tail, 0);
  const std::size_t dateAt = head.find("\r\n");
  const std::string_view issued = std::string_view(head).substr(0, dateAt);
  const std::string_view boxes = std::string_view(head).substr(dateAt);
  const std::size_t numberAt = tail.find('#') + 1;
  const std::string_view mark = std::string_view(tail).substr(0, numberAt);
  const std::string_view rule = std::string_view(tail).substr(tail.find('^'));
  const std::string signature = SignatureLine();
  std::string_view rest = bytes;
  auto take = [&](std::string_view piece, bool& torn) {
    if (rest.size() < piece.size()) {
      torn = piece.substr(0, rest.size()) == rest;
      return torn;
    }
    if (rest.substr(0, piece.size()) != piece) return false;
    rest.remove_prefix(piece.size());
    return true;
  };
  for (;;) {
    bool torn = false;
    if (rest.empty()) return true;
    if (take(signature, torn)) return torn || rest.empty();
    if (!take(issued, torn)) return false;
    if (torn) return true;
    const std::size_t dateEnd = rest.find("\r\n");
    if (dateEnd == std::string_view::npos) return rest.size() <= 64;  // the date line cut short
    rest.remove_prefix(dateEnd);
    if (!take(boxes, torn)) return false;
    if (torn) return true;
    const std::size_t textEnd = rest.find(mark);
    if (textEnd == std::string_view::npos) return true;  // cut short within the text
    rest.remove_prefix(textEnd + mark.size());
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
    if (!take(rule, torn)) return false;
    if (torn) return true;
  }
}

// A taken file of the user's own, as the recovery finds it.
struct Taken {
  std::string privateName;
  TakenParts parts;
  bool settled = false;  // deleted, given back, or left
};

std::string FullName(const std::string& name) {
  try {
    return fs::JoinPath(fs::CurrentDirectory(), name);
  } catch (const RuntimeError&) {
    return name;
  }
}

// Whether the entry is the user's own regular file with one name.
bool OwnSingleFile(const std::string& name) {
  try {
    const fs::EntryFacts f = fs::FactsOfEntry(name);
    return f.kind == fs::EntryFacts::Kind::kRegular && f.mine && f.links == 1;
  } catch (const RuntimeError&) {
    return false;
  }
}

void GiveBack(Taken& t, RecoveryReport& report) {
  if (fs::GiveNameBack(t.privateName, t.parts.name)) ++report.givenBack;
  else ++report.leftTaken;
  t.settled = true;
}

// The newest of the user's own files named like a digest, other than skip.
std::string NewestDigest(const std::string& skip) {
  std::string newest;
  std::int64_t when = std::numeric_limits<std::int64_t>::min();
  fs::ForEachRegularFile(".", [&](std::string_view n) {
    const std::string name(n);
    if (name == skip || !LooksLikeDigestName(name) || !OwnSingleFile(name)) return;
    try {
      const fs::FileStamp s = fs::EntryStamp(name);
      if (s.mtime_ns > when) {
        when = s.mtime_ns;
        newest = name;
      }
    } catch (const RuntimeError&) {
    }
  });
  return newest;
}

// The name of the user's own regular file with that inode, if any.
std::string FileWithInode(std::uint64_t ino) {
  std::string found;
  if (ino == 0) return found;
  fs::ForEachRegularFile(".", [&](std::string_view n) {
    if (!found.empty()) return;
    const std::string name(n);
    try {
      if (fs::EntryStamp(name).ino == ino && OwnSingleFile(name)) found = name;
    } catch (const RuntimeError&) {
    }
  });
  return found;
}

// A taken file whose record is to be looked for: its record's date and text
// as the run wrote them.
struct Expected {
  Taken* taken;
  fs::FileStamp stamp;
  std::string key;  // date, a NUL, decoded text
};

// Whether torn is the beginning of e's record as the run writes it, up to
// its number (what follows is checked by its form).
bool BeginsRecordOf(std::string_view torn, const Expected& e) {
  const std::size_t split = e.key.find('\0');
  std::string record;
  AppendRecordHead(record, std::string_view(e.key).substr(0, split));
  record.append(e.key, split + 1);
  std::string tail;
  AppendRecordTail(tail, 0);
  record.append(tail, 0, tail.find('#') + 1);
  const std::size_t n = std::min(torn.size(), record.size());
  return torn.substr(0, n) == std::string_view(record).substr(0, n);
}

std::string KeyOf(std::string_view date, std::string_view text) {
  std::string key;
  key.reserve(date.size() + 1 + text.size());
  key.append(date);
  key.push_back('\0');
  key.append(text);
  return key;
}

// Reads and decodes a taken file; false when it cannot be matched (a writer
// holds it, it cannot be read, its decoding fails: such a file's record, if
// any, stays and the file is converted again).
bool ExpectedRecord(Taken& t, std::chrono::milliseconds quiet, Expected& e) {
  try {
    fs::LeasedFile file(t.privateName, quiet);
    if (file.BeingWritten() || file.Links() != 1) return false;
    std::string bytes;
    file.ReadInto(bytes, &e.stamp);
    std::string text;
    if (DecodeFormpost(bytes, text) != 0) return false;
    e.key = KeyOf(fs::FormatDateTime(static_cast<std::time_t>(e.stamp.mtime_ns / 1000000000)), text);
    e.taken = &t;
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}

// Finds, among the digest's last records (those numbered from `from` on,
// each numbered below the one after it), the records of the files expected,
// in the order the files were taken; returns the files found, and sets
// lastEnd past the last whole record (or to the end of the bytes) and tornAt
// where a record cut short begins.
std::vector<Expected*> Match(std::string_view digest, const JournalState& state, std::vector<Expected>& expected,
                             std::size_t& tornAt) {
  const std::int64_t from = state.from;
  // A take of a group after the last final one has its record after that
  // group's records, never among them: a second submission like one of
  // that group (the same text in the same second) is not taken for it.
  auto mayBeItsRecord = [&](const Taken& t, std::int64_t number) {
    if (state.laterTakes == 0) return true;
    return t.parts.seq >= state.laterTakes ? number >= state.laterFrom : number < state.laterFrom;
  };
  const ParsedDigest parsed = ParseDigest(digest);
  tornAt = parsed.tornAt;
  std::unordered_map<std::string_view, std::vector<Expected*>> byKey;
  for (Expected& e : expected) byKey[e.key].push_back(&e);  // in the order taken
  std::vector<Expected*> found;
  std::uint64_t below = std::numeric_limits<std::uint64_t>::max();
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  for (auto r = parsed.records.rbegin(); r != parsed.records.rend(); ++r) {
    if (r->number < from || r->number >= next) break;
    next = r->number;
    const auto it = byKey.find(KeyOf(r->date, r->text));
    if (it == byKey.end()) continue;
    // The latest take before the one found last.
    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) {
      if ((*c)->taken->settled || (*c)->taken->parts.seq >= below || !mayBeItsRecord(*(*c)->taken, r->number))
        continue;
      (*c)->taken->settled = true;
      below = (*c)->taken->parts.seq;
      found.push_back(*c);
      break;
    }
  }
  return found;
}

// Recovers the files one run took: those whose records are whole in its
// digest are deleted, the others given their names back.
void RecoverRun(std::vector<Taken*>& taken, const std::optional<JournalState>& state, const std::string& todaysDigest,
                std::chrono::milliseconds quiet, RecoveryReport& report) {
  std::sort(taken.begin(), taken.end(), [](const Taken* a, const Taken* b) { return a->parts.seq < b->parts.seq; });
  std::vector<Expected> expected;
  expected.reserve(taken.size());
  for (Taken* t : taken) {
    Expected e;
    if (!t->parts.name.empty() && ExpectedRecord(*t, quiet, e)) expected.push_back(std::move(e));
  }
  // The digest the run wrote: by its name, else by its inode (renamed); with
  // no journal, today's and the newest one.
  std::vector<std::string> digests;
  auto add = [&](const std::string& name) {
    if (!name.empty() && std::find(digests.begin(), digests.end(), name) == digests.end() && OwnSingleFile(name))
      digests.push_back(name);
  };
  if (state) {
    add(state->digest);
    add(FileWithInode(state->digestIno));
  } else {
    add(todaysDigest);
    add(NewestDigest(todaysDigest));
  }
  const JournalState bounds = state ? *state : JournalState{};
  for (std::size_t d = 0; d < digests.size(); ++d) {
    const std::string& name = digests[d];
    std::string bytes;
    fs::FileStamp stamp;
    try {
      bytes = fs::ReadFile(name, &stamp);
    } catch (const RuntimeError&) {
      continue;
    }
    std::size_t tornAt = std::string::npos;
    const std::vector<Expected*> found = Match(bytes, bounds, expected, tornAt);
    // A record cut short by the crash at the end of the run's own digest is
    // cut off: the file it was for gets its name back, and is recorded
    // whole by the next run.  It is known by what it holds: the beginning of
    // a taken file's record, as written; anything else (a record the user
    // edited, bytes of another program) stays.
    const bool own = !state || state->digestIno == 0 || stamp.ino == state->digestIno;
    bool cut = false;
    if (own && tornAt != std::string::npos) {
      const std::string_view torn = std::string_view(bytes).substr(tornAt);
      cut = OnlyWhatARunAppends(torn) &&
            std::any_of(expected.begin(), expected.end(), [&](const Expected& e) {
              return !e.taken->settled && BeginsRecordOf(torn, e);
            });
    }
    if (found.empty() && !cut) continue;
    {
      fs::OutputFile out(name, fs::OutputFile::Mode::kInPlace, false);
      if (cut) out.Truncate(static_cast<std::int64_t>(tornAt));
      // The records found are made durable before their files go.
      out.Sync();
      out.Close();
    }
    for (Expected* e : found) {
      Taken& t = *e->taken;
      try {
        if (fs::DeleteTaken(t.privateName, e->stamp, quiet) == fs::DeleteCheck::kDeleted) {
          ++report.finished;
          continue;
        }
      } catch (const RuntimeError&) {
      }
      if (fs::IsRegularFileEntry(t.privateName)) GiveBack(t, report);
    }
  }
  for (Taken* t : taken) {
    if (t->settled) continue;
    // A name too long for the private name is known from the journal.
    if (t->parts.name.empty() && state)
      for (const auto& [seq, name] : state->longNames)
        if (seq == t->parts.seq) t->parts.name = name;
    if (t->parts.name.empty()) {
      ++report.leftTaken;
      t->settled = true;
      continue;
    }
    GiveBack(*t, report);
  }
}

}  // namespace

RecoveryReport RecoverInterruptedRuns(std::chrono::milliseconds quiet, const std::string& todaysDigest) {
  RecoveryReport report;
  std::vector<Taken> taken;
  std::vector<std::string> journals;
  const std::size_t prefix = std::strlen(kConvertFilePrefix);
  const std::string journalPrefix = std::string(kJournalName) + ".";
  fs::ForEachRegularFile(".", [&](std::string_view n) {
    if (n.substr(0, prefix) != kConvertFilePrefix) return;
    const std::string name(n);
    const bool journal = name.rfind(journalPrefix, 0) == 0;
    std::optional<TakenParts> parts = ParseTakenName(name);
    if (!journal && !parts) return;  // an earlier version's, or kept aside: passed over
    if (!OwnSingleFile(name)) {
      // Another user's (a shared folder): neither obeyed nor touched.
      report.passedOver.push_back(name);
      return;
    }
    if (journal) journals.push_back(name);
    else taken.push_back({name, std::move(*parts)});
  });
  if (taken.empty() && journals.empty()) return report;
  std::map<std::string, std::optional<JournalState>> runs;
  for (Taken& t : taken) runs[t.parts.runId];
  bool damaged = false;
  for (const std::string& j : journals) {
    JournalReading reading;
    try {
      reading = ReadJournal(fs::ReadFile(j));
    } catch (const RuntimeError&) {
      reading.kind = JournalReading::Kind::kDamaged;
    }
    if (reading.kind == JournalReading::Kind::kDamaged) {
      if (!damaged) {
        report.damagedJournal = FullName(j);
        for (int attempt = 0; attempt < 8 && report.keptAs.empty(); ++attempt) {
          const std::string aside = fs::UnpredictableName(kDamagedJournalPrefix);
          try {
            if (fs::RenameNoReplace(j, aside)) report.keptAs = FullName(aside);
          } catch (const RuntimeError&) {
            break;
          }
        }
      }
      damaged = true;
      continue;
    }
    // A journal's state is its run's; one without a state says nothing.
    if (reading.last && j == journalPrefix + reading.last->runId) runs[reading.last->runId] = reading.last;
  }
  if (damaged) {
    // Nothing is finished that the journal cannot prove: every taken file
    // gets its name back, and the digests are left as they are.
    for (Taken& t : taken) GiveBack(t, report);
  } else {
    for (auto& [runId, state] : runs) {
      std::vector<Taken*> mine;
      for (Taken& t : taken)
        if (t.parts.runId == runId) mine.push_back(&t);
      if (state || !mine.empty()) RecoverRun(mine, state, todaysDigest, quiet, report);
    }
  }
  fs::SyncDirectory(".");
  if (report.leftTaken > 0) return report;  // the journals that name them stay
  for (const std::string& j : journals) {
    try {
      if (fs::IsRegularFileEntry(j)) fs::DeleteFile(j);
    } catch (const RuntimeError&) {
    }
  }
  fs::SyncDirectory(".");
  return report;
}

}  // namespace korrimo
