#include "core/convert/run_journal.h"

#include <algorithm>
#include <cstring>

#include "core/convert/digest.h"
#include "core/platform/directories.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"

namespace korrimo {
namespace {

constexpr char kMagic[4] = {'K', 'C', 'J', '1'};

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutBytes(std::string& out, std::string_view bytes) {
  PutU64(out, bytes.size());
  out.append(bytes);
}
void PutStamp(std::string& out, const fs::FileStamp& s) {
  PutU64(out, static_cast<std::uint64_t>(s.size));
  PutU64(out, static_cast<std::uint64_t>(s.mtime_ns));
  PutU64(out, s.dev);
  PutU64(out, s.ino);
}

// FNV-1a, 64 bits: it tells a record cut short or overwritten from a whole one.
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
  bool Stamp(fs::FileStamp& s) { return I64(s.size) && I64(s.mtime_ns) && U64(s.dev) && U64(s.ino); }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

std::optional<JournalState> DecodePayload(std::string_view payload) {
  Reader r(payload);
  JournalState s;
  std::uint64_t count = 0;
  if (!r.Bytes(s.digest) || !r.U64(s.digestDev) || !r.U64(s.digestIno) || !r.I64(s.committed) || !r.I64(s.after) ||
      !r.Bytes(s.committedEnd) || !r.Bytes(s.afterEnd) || !r.U64(count))
    return std::nullopt;
  if (count > payload.size()) return std::nullopt;
  s.group.resize(static_cast<std::size_t>(count));
  for (JournalEntry& e : s.group)
    if (!r.Bytes(e.name) || !r.Stamp(e.stamp)) return std::nullopt;
  if (!r.AtEnd() || s.after < s.committed || s.committed < 0 || s.committedEnd.size() > kEndBytes ||
      s.afterEnd.size() > kEndBytes || static_cast<std::int64_t>(s.committedEnd.size()) > s.committed ||
      static_cast<std::int64_t>(s.afterEnd.size()) > s.after)
    return std::nullopt;
  return s;
}

// A name the journal gives that is not a bare name in this folder is not
// one this program wrote.
bool BareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// True when bytes (what follows the length a recovery cuts the digest
// back to) are what a run appends there and nothing else: a line end that
// ends an earlier torn line, then whole records with their check boxes as
// written, then a signature line, the last of them perhaps cut short by the
// crash.  A record ticked, or a note written below the records, shows that
// the user edited the file since (written in place, or saved into a new file
// that got the old inode number back): such bytes are not cut.
bool OnlyWhatARunAppends(std::string_view bytes) {
  std::string head, tail;
  AppendRecordHead(head, "");
  AppendRecordTail(tail, 0);
  const std::size_t dateAt = head.find("\r\n");
  const std::string_view issued = std::string_view(head).substr(0, dateAt);  // "issued:  "
  const std::string_view boxes = std::string_view(head).substr(dateAt);      // line end, check boxes, blank line
  const std::size_t numberAt = tail.find('#') + 1;
  const std::string_view mark = std::string_view(tail).substr(0, numberAt);         // blank line, "___#"
  const std::string_view rule = std::string_view(tail).substr(tail.find('^'));     // "^___", blank lines
  const std::string signature = SignatureLine();
  // rest is what is left; piece must stand at its start, or all of rest be
  // piece's beginning (the crash came within it).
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
  if (rest.substr(0, 2) == "\r\n") rest.remove_prefix(2);
  else if (rest.substr(0, 1) == "\n") rest.remove_prefix(1);
  for (;;) {
    bool torn = false;
    if (rest.empty()) return true;
    if (take(signature, torn)) return torn || rest.empty();
    if (!take(issued, torn)) return false;
    if (torn) return true;
    const std::size_t dateEnd = rest.find("\r\n");
    if (dateEnd == std::string_view::npos) return rest.size() <= kEndBytes;  // the date line cut short
    rest.remove_prefix(dateEnd);
    if (!take(boxes, torn)) return false;
    if (torn) return true;
    // The decoded text is anything; its record ends at the mark.
    const std::size_t textEnd = rest.find(mark);
    if (textEnd == std::string_view::npos) return true;  // cut short within the text
    rest.remove_prefix(textEnd + mark.size());
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
    if (!take(rule, torn)) return false;
    if (torn) return true;
  }
}

}  // namespace

std::string EncodeJournalRecord(const JournalState& state) {
  std::string payload;
  PutBytes(payload, state.digest);
  PutU64(payload, state.digestDev);
  PutU64(payload, state.digestIno);
  PutU64(payload, static_cast<std::uint64_t>(state.committed));
  PutU64(payload, static_cast<std::uint64_t>(state.after));
  PutBytes(payload, state.committedEnd);
  PutBytes(payload, state.afterEnd);
  PutU64(payload, state.group.size());
  for (const JournalEntry& e : state.group) {
    PutBytes(payload, e.name);
    PutStamp(payload, e.stamp);
  }
  std::string record(kMagic, sizeof kMagic);
  PutU64(record, payload.size());
  record += payload;
  PutU64(record, Checksum(payload));
  return record;
}

std::optional<JournalState> LastJournalRecord(std::string_view bytes) {
  std::optional<JournalState> last;
  std::size_t pos = 0;
  while (bytes.size() - pos >= sizeof kMagic + 16 && std::memcmp(bytes.data() + pos, kMagic, sizeof kMagic) == 0) {
    Reader head(bytes.substr(pos + sizeof kMagic, 8));
    std::uint64_t length64 = 0;
    head.U64(length64);
    const std::size_t start = pos + sizeof kMagic + 8;
    if (length64 > bytes.size() - start - 8) break;
    const auto length = static_cast<std::size_t>(length64);  // fits: checked against the bytes
    const std::string_view payload = bytes.substr(start, length);
    Reader tail(bytes.substr(start + length, 8));
    std::uint64_t sum = 0;
    tail.U64(sum);
    if (sum != Checksum(payload)) break;
    std::optional<JournalState> state = DecodePayload(payload);
    if (!state) break;
    last = std::move(state);
    pos = start + length + 8;
  }
  return last;
}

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
  out_ = std::make_unique<fs::OutputFile>(kJournalName, fs::OutputFile::Mode::kCreateNew, false);
  out_->Write(EncodeJournalRecord(state));
  out_->Sync();
  fs::SyncDirectory(".");
}

void RunJournal::Record(const JournalState& state) {
  out_->Write(EncodeJournalRecord(state));
  out_->Sync();
}

void RunJournal::Remove(const JournalState& ifItStays) noexcept {
  if (!out_) return;
  // Closed without a word: whatever it still held is of no use any more.
  out_.reset();
  try {
    fs::DeleteFile(kJournalName);
  } catch (const RuntimeError&) {
    // The journal stays: it says at least that every byte is final, so that
    // the next run cuts nothing off.
    try {
      out_ = std::make_unique<fs::OutputFile>(kJournalName, fs::OutputFile::Mode::kAppend, false);
      Record(ifItStays);
    } catch (const RuntimeError&) {
    }
    out_.reset();
  }
}

void RunJournal::Keep(const JournalState& last) noexcept {
  if (!out_) return;
  try {
    Record(last);
  } catch (const RuntimeError&) {
    // The state before it stands.
  }
  out_.reset();
}

namespace {
bool IsPrivateName(std::string_view n) {
  return n.substr(0, std::strlen(fs::kDeletingPrefix)) == fs::kDeletingPrefix;
}

// The private folders the run's deleters hide files in for their last look:
// folders of the user's own in the current directory, named as private
// names are (a link of that name is none).
std::vector<std::string> PrivateFolders() {
  std::vector<std::string> folders;
  for (std::string& n : fs::ListSubdirectories(".")) {
    if (!IsPrivateName(n)) continue;
    const fs::EntryFacts facts = fs::LookAtEntry(n);
    if (facts.kind == fs::EntryFacts::Kind::kDirectory && facts.mine) folders.push_back(std::move(n));
  }
  return folders;
}

// Every file under a private name: beside the other files, or in a private
// folder.
std::vector<std::string> FilesUnderPrivateNames(const std::vector<std::string>& folders) {
  std::vector<std::string> hidden;
  fs::ForEachRegularFile(".", [&](std::string_view n) {
    if (IsPrivateName(n)) hidden.emplace_back(n);
  });
  for (const std::string& folder : folders)
    fs::ForEachRegularFile(folder, [&](std::string_view n) { hidden.push_back(fs::JoinPath(folder, std::string(n))); });
  return hidden;
}
}  // namespace

bool AnyLeftUnderPrivateName() {
  try {
    return !FilesUnderPrivateNames(PrivateFolders()).empty();
  } catch (const RuntimeError&) {
    return true;  // cannot tell: the journal had better stay
  }
}

namespace {
// Removes the private folders that are empty; one that still holds a file
// stays, with the journal that tells what the file is.
void RemoveEmptyPrivateFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    try {
      fs::RemoveEmptyDirectory(folder);
    } catch (const RuntimeError&) {
    }
  }
}
}  // namespace

void RecoverInterruptedRun(std::chrono::milliseconds quiet) {
  const fs::EntryFacts facts = fs::LookAtEntry(kJournalName);
  if (facts.kind == fs::EntryFacts::Kind::kMissing) return;
  RequireOwnSingleFile(kJournalName, facts);
  std::optional<JournalState> state = LastJournalRecord(fs::ReadFile(kJournalName));
  // No whole record: the run was cut short while it created the journal,
  // before it wrote anything into the digest.
  if (state && BareName(state->digest)) {
    // Every file of the journal lies in this folder, so on its file system:
    // the device number it had then is no sign (a disk mounted again after
    // a power cut, a loop device, may come back under another), the inode
    // number is.
    const std::uint64_t dev = fs::StatFile(".").dev;
    for (JournalEntry& e : state->group) e.stamp.dev = dev;
    bool same = false;
    fs::FileStamp digest;
    if (fs::LookAtEntry(state->digest).kind == fs::EntryFacts::Kind::kRegular) {
      digest = fs::LinkStamp(state->digest);
      same = digest.dev == dev && digest.ino == state->digestIno;
    }
    // The group's records were synced before its state was: a digest that is
    // still the same file, that long, holds them.  The bytes before the ends
    // tell a file that took the name and, by chance, the inode number of the
    // one written: it is left as it is.
    auto endsWith = [&](std::int64_t at, const std::string& bytes) {
      const std::int64_t from = at - static_cast<std::int64_t>(bytes.size());
      if (digest.size < at || from < 0) return false;
      return fs::ReadTail(state->digest, static_cast<std::size_t>(digest.size - from)).compare(0, bytes.size(), bytes) ==
             0;
    };
    same = same && endsWith(state->committed, state->committedEnd);
    const bool groupHeld = same && !state->group.empty() && endsWith(state->after, state->afterEnd);
    // Files the run had renamed for their last look: deleted when their
    // records are held, else given their names back.
    const std::vector<std::string> folders = PrivateFolders();
    for (const std::string& h : FilesUnderPrivateNames(folders)) {
      const fs::FileStamp s = fs::LinkStamp(h);
      auto entry = std::find_if(state->group.begin(), state->group.end(), [&](const JournalEntry& e) {
        return e.stamp.dev == s.dev && e.stamp.ino == s.ino && BareName(e.name);
      });
      if (entry == state->group.end()) continue;
      if (groupHeld && s == entry->stamp) {
        // Looked at for a writer as any file of the group is.
        try {
          if (fs::DeleteIfStill(h, entry->stamp, quiet) == fs::DeleteCheck::kDeleted) continue;
        } catch (const RuntimeError&) {
        }
        if (!fs::IsRegularFileEntry(h)) continue;  // gone, or given its name back
      }
      if (!fs::RenameNoReplace(h, entry->name)) {
        fs::RenameNoReplace(h, fs::UnpredictableName(entry->name + "."));
      }
    }
    if (groupHeld) {
      for (const JournalEntry& e : state->group) {
        if (!BareName(e.name)) continue;
        try {
          fs::DeleteIfStill(e.name, e.stamp, quiet);
        } catch (const RuntimeError&) {
          // Gone already, or it cannot be deleted: a file that stays is
          // converted again, as one whose delete failed.
        }
      }
    }
    RemoveEmptyPrivateFolders(folders);
    const std::int64_t keep = groupHeld ? state->after : state->committed;
    if (same && digest.size > keep &&
        OnlyWhatARunAppends(fs::ReadTail(state->digest, static_cast<std::size_t>(digest.size - keep)))) {
      fs::OutputFile out(state->digest, fs::OutputFile::Mode::kInPlace, false);
      out.Truncate(keep);
      out.Sync();
      out.Close();
    }
    fs::SyncDirectory(".");
  }
  fs::DeleteFile(kJournalName);
}

}  // namespace korrimo
