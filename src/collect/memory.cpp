#include "collect/memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"

namespace korrimo::collect {
namespace {

constexpr std::string_view kPendingPrefix = "pending ";

// Dead lines (completed pending lines, keys written twice) beyond the live
// ones by more than this make the next load compact the file.
constexpr std::size_t kCompactSlack = 4096;

// Keeps empty parts, so n tabs give n + 1 parts and even an empty string gives one; Load() relies
// on this when it takes the front part as the key.
std::vector<std::string> SplitTabs(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t tab = s.find('\t', pos);
    parts.emplace_back(s.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
    if (tab == std::string_view::npos) return parts;
    pos = tab + 1;
  }
}

}  // namespace

std::string EscapeForMemory(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeFromMemory(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      // Covers the escaped backslash; an unknown escape such as \x gives just the x.
      default: out += text[i];
    }
  }
  return out;
}

namespace {

// The value of a lower-case hex digit, or 16.
struct HexTable {
  unsigned char value[256];
  constexpr HexTable() : value() {
    // 16 is the one bit that no digit value (0 to 15) has, so AsDigest() can gather failures with
    // | and test them once at the end.
    for (int i = 0; i < 256; ++i) value[i] = 16;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = static_cast<unsigned char>(10 + i);
  }
};
constexpr HexTable kHex;

}  // namespace

// Needs the prefix and at least 32 lower-case hex digits. Digits after the 32nd must be hex too
// but are not kept, so a key of 64 digits equals the same key cut to 32. With anything else, such
// as an upper-case digit, d is left alone and the key is held as text.
bool KeySet::AsDigest(std::string_view key, Digest& d) {
  constexpr std::string_view kPrefix = "sha256 ";
  if (key.size() < kPrefix.size() + 32 || key.substr(0, kPrefix.size()) != kPrefix) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(key.data()) + kPrefix.size();
  const std::size_t n = key.size() - kPrefix.size();
  std::uint64_t part[2] = {0, 0};
  unsigned bad = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned v = kHex.value[p[i]];
    bad |= v & 16;
    // Digits 0 to 15 fill part[0] and 16 to 31 fill part[1], four bits each, the first digit
    // ending up highest.
    part[i / 16] = part[i / 16] << 4 | (v & 15);
  }
  for (std::size_t i = 32; i < n; ++i) bad |= kHex.value[p[i]] & 16;
  if (bad) return false;
  d.hi = part[0];
  d.lo = part[1];
  return true;
}

// The binary search needs sorted_ in order, so after Load() this may be asked only once Seal() has
// run; the same holds for Insert().
bool KeySet::Has(std::string_view key) const {
  Digest d;
  if (AsDigest(key, d)) return added_.count(d) != 0 || std::binary_search(sorted_.begin(), sorted_.end(), d);
  return text_.count(std::string(key)) != 0;
}

bool KeySet::Insert(std::string_view key) {
  Digest d;
  if (AsDigest(key, d)) {
    // Looking in sorted_ first keeps a digest from standing in both containers, which Size() would
    // count twice.
    if (std::binary_search(sorted_.begin(), sorted_.end(), d)) return false;
    return added_.insert(d).second;
  }
  return text_.emplace(key).second;
}

void KeySet::Load(std::string_view key) {
  Digest d;
  if (AsDigest(key, d)) {
    sorted_.push_back(d);
  } else {
    text_.emplace(key);
  }
}

// Dropping duplicates makes Size() count distinct keys, which the compaction test compares with
// the number of lines.
void KeySet::Seal() {
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

// Digests are written with 32 digits even if they were read with more; AsDigest() reads these back
// to the same value.
void KeySet::AppendLines(std::string& out) const {
  std::vector<Digest> digests(sorted_);
  digests.insert(digests.end(), added_.begin(), added_.end());
  std::sort(digests.begin(), digests.end());
  // Prefix, digits, line feed and the terminating NUL of snprintf: 41 bytes, of which 40 are
  // appended.
  char line[7 + 32 + 2];
  for (const Digest& d : digests) {
    std::snprintf(line, sizeof line, "sha256 %016llx%016llx\n", static_cast<unsigned long long>(d.hi),
                  static_cast<unsigned long long>(d.lo));
    out.append(line, sizeof line - 1);
  }
  std::vector<const std::string*> texts;
  texts.reserve(text_.size());
  for (const std::string& k : text_) texts.push_back(&k);
  std::sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* k : texts) out.append(*k).push_back('\n');
}

namespace {

constexpr std::string_view kDigestPrefix = "sha256 ";
constexpr std::string_view kTailPrefix = "sha256-tail ";
constexpr std::string_view kDamagedPrefix = "damaged ";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool AllHex(std::string_view s) {
  for (unsigned char c : s)
    if (kHex.value[c] == 16) return false;
  return true;
}

// A key of a kind this program or an earlier version writes.
bool WellFormedKey(std::string_view key) {
  if (StartsWith(key, kDigestPrefix)) return key.size() >= kDigestPrefix.size() + 32 && AllHex(key.substr(kDigestPrefix.size()));
  if (StartsWith(key, kTailPrefix)) return key.size() == kTailPrefix.size() + 32 && AllHex(key.substr(kTailPrefix.size()));
  for (std::string_view prefix : {"maildir ", "message-id ", "mbox-sha256 ", "damaged "})
    if (StartsWith(key, prefix) && key.size() > prefix.size()) return true;
  return false;
}

// How a key line is matched in a partial load: a content key by the first
// 128 bits of its digest as KeySet keeps it (32 lower-case hex digits, so
// that equal text is an equal key), any other key by its text.
std::string_view KeyForm(std::string_view key) {
  constexpr std::size_t kDigestForm = kDigestPrefix.size() + 32;
  if (StartsWith(key, kDigestPrefix) && key.size() >= kDigestForm && AllHex(key.substr(kDigestPrefix.size())))
    return key.substr(0, kDigestForm);
  return key;
}

// Asks a partial load for the key, and for the form a damaged line may
// have left of it (the second half of its digest).
void AskFor(KeySet& asked, std::vector<std::string>& forms, const std::string& key) {
  asked.Insert(key);
  forms.emplace_back(KeyForm(key));
  if (key.size() == kDigestPrefix.size() + 64 && StartsWith(key, kDigestPrefix)) {
    const std::string tail = std::string(kTailPrefix) + key.substr(key.size() - 32);
    asked.Insert(tail);
    forms.push_back(tail);
  }
}

// Each line of a memory that is a key as this program writes keys.
template <typename Each>
void ForEachKeyLine(const std::string& text, Each each) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!StartsWith(line, kPendingPrefix) && WellFormedKey(line)) each(line);
  }
}

std::string ReadMemoryFile(const std::string& file) {
  try {
    return fs::ReadFile(file);
  } catch (const RuntimeError& e) {
    if (e.code() != err::kFileNotFound) throw;
  }
  return {};
}

}  // namespace

Memory::Memory(std::string file) : file_(std::move(file)) {
  Load(ReadMemoryFile(file_), nullptr);
  Settle(false);
}

Memory::Memory(std::string file, const std::vector<std::string>& asked) : file_(std::move(file)) {
  const std::string text = ReadMemoryFile(file_);
  asked_ = std::make_unique<KeySet>();
  std::vector<std::string> forms;
  for (const std::string& key : asked) AskFor(*asked_, forms, key);
  Load(text, &forms);
  if (!Settle(true)) {
    asked_.reset();
    Load(text, nullptr);
    Settle(false);
    return;
  }
  // Recover() asks about the deliveries under way, whose keys were looked
  // for in the whole file.
  for (const Pending& p : interrupted_) AskFor(*asked_, forms, p.key);
}

Memory::~Memory() = default;

void Memory::Load(const std::string& text, const std::vector<std::string>* only) {
  keys_ = KeySet();
  interrupted_.clear();
  notes_.clear();
  lines_ = keyLines_ = 0;
  mendLastLine_ = damaged_ = tails_ = legacyMbox_ = false;
  cutTo_ = -1;
  // A pending line is taken apart only when no key line says its delivery
  // was completed, which is what nearly every one of them says.
  struct PendingLine {
    std::string_view key, files;
  };
  std::vector<PendingLine> pending;
  // A partial load: the pending keys that no key line after them has named
  // yet, by their KeyForm (a delivery's key line follows its pending line).
  std::unordered_set<std::string_view> open;
  std::size_t pos = 0;
  std::size_t number = 0;
  std::vector<std::string> proven, lost;  // what damaged lines said: line numbers
  while (pos < text.size()) {
    const std::size_t at = pos;
    std::size_t nl = text.find('\n', pos);
    const bool whole = nl != std::string::npos;
    if (!whole) nl = text.size();
    std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file edited on Windows
    if (line.empty()) continue;
    ++lines_;
    if (!whole && !WellFormedKey(line)) {
      // A last line cut short by a kill or a full disk: a pending line was
      // never synced whole, so nothing was linked after it, and a key was
      // not durable, so its pending line before it stands.  It is cut off
      // before the next append rather than made a line of its own.
      cutTo_ = static_cast<std::int64_t>(at);
      damaged_ = true;
      notes_.push_back(fs::BaseName(file_) + ": its last line was cut short (a run was ended while it wrote) and is "
                       "left out; what that run did not finish is completed or collected anew");
      continue;
    }
    if (StartsWith(line, kPendingPrefix)) {
      line.remove_prefix(kPendingPrefix.size());
      const std::size_t tab = line.find('\t');
      const std::string_view key = line.substr(0, tab);
      if (!WellFormedKey(key)) {
        // Its files go as a killed run's; its message is collected anew.
        damaged_ = true;
        lost.push_back(std::to_string(number));
        continue;
      }
      pending.push_back({key, tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1)});
      if (only) open.insert(KeyForm(key));
      continue;
    }
    if (WellFormedKey(line)) {
      if (StartsWith(line, "mbox-sha256 ")) legacyMbox_ = true;
      if (StartsWith(line, kTailPrefix)) tails_ = true;
      ++keyLines_;
      if (!only) {
        keys_.Load(line);
      } else {
        // (A well-formed content key has its 32 hex digits.)
        const std::string_view form = StartsWith(line, kDigestPrefix) ? line.substr(0, kDigestPrefix.size() + 32) : line;
        if (!open.empty()) open.erase(form);
        if (std::find(only->begin(), only->end(), form) != only->end()) keys_.Load(line);
      }
      continue;
    }
    // A damaged line (a byte changed or lost).  A content key is known by
    // any 128 bits of its digest that can still be read whole: its first
    // half, or its second half (also when a line break cut the key in two,
    // the half after the break).
    damaged_ = true;
    ++keyLines_;
    std::string_view hex = line;
    if (StartsWith(hex, kDigestPrefix)) hex.remove_prefix(kDigestPrefix.size());
    if (StartsWith(line, kDigestPrefix) && hex.size() >= 32 && AllHex(hex.substr(0, 32))) {
      keys_.Load(std::string(kDigestPrefix) + std::string(hex.substr(0, 32)));
      proven.push_back(std::to_string(number));
    } else if (hex.size() >= 32 && hex.size() <= 64 && AllHex(hex.substr(hex.size() - 32)) &&
               (StartsWith(line, kDigestPrefix) ? hex.size() == 64 : AllHex(hex))) {
      keys_.Load(std::string(kTailPrefix) + std::string(hex.substr(hex.size() - 32)));
      tails_ = true;
      proven.push_back(std::to_string(number));
    } else {
      keys_.Load(std::string(kDamagedPrefix) + EscapeForMemory(std::string(line)));
      lost.push_back(std::to_string(number));
    }
  }
  mendLastLine_ = !text.empty() && text.back() != '\n' && cutTo_ < 0;
  if (!open.empty()) {
    // Pending keys no key line after them named (a delivery under way, or
    // a key that stands before its pending line, or in another form): the
    // whole file is looked through for them as KeySet knows keys.
    KeySet looked;
    std::vector<std::string> forms;
    for (const PendingLine& line : pending)
      if (open.count(KeyForm(line.key))) AskFor(looked, forms, std::string(line.key));
    ForEachKeyLine(text, [&](std::string_view line) {
      if (looked.Has(line)) keys_.Load(line);
    });
  }
  keys_.Seal();
  // The deliveries without their key, in the order of their first pending
  // line, each with the files its last one names.
  std::unordered_map<std::string, std::size_t> pendingAt;
  for (const PendingLine& line : pending) {
    Pending p{std::string(line.key), {}};
    if ((only && !open.count(KeyForm(line.key))) || HasLoaded(p.key)) continue;
    for (const std::string& file : SplitTabs(line.files))
      if (!file.empty()) p.temps.push_back(UnescapeFromMemory(file));
    const auto [found, fresh] = pendingAt.emplace(p.key, interrupted_.size());
    if (fresh) {
      interrupted_.push_back(std::move(p));
    } else {
      interrupted_[found->second] = std::move(p);
    }
  }
  auto list = [](const std::vector<std::string>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size() && i < 10; ++i) out += (i ? ", " : "") + numbers[i];
    if (numbers.size() > 10) out += " and " + std::to_string(numbers.size() - 10) + " more";
    return out;
  };
  if (!proven.empty())
    notes_.push_back(fs::BaseName(file_) + ": damaged line" + (proven.size() > 1 ? "s " : " ") + list(proven) +
                     ": the messages they name are known by the part of their keys that can still be read");
  if (!lost.empty())
    notes_.push_back(fs::BaseName(file_) + ": damaged line" + (lost.size() > 1 ? "s " : " ") + list(lost) +
                     " cannot be read (kept, marked as damaged): the messages they named may be collected again");
}

bool Memory::Settle(bool partial) {
  // A partial load counts the key lines, which are never fewer than the
  // keys: when even they leave too many dead lines, the file is compacted,
  // which needs every key.  (Otherwise a partial load leaves the file as it
  // is, only longer than it may be, until a whole load.)
  const std::size_t live = (partial ? keyLines_ : keys_.Size()) + interrupted_.size();
  const bool compact = damaged_ || lines_ > 2 * live + kCompactSlack;
  if (compact && partial) return false;
  // A damaged file is written again with what could be read of it, so that
  // the damage is said once.
  if (compact) Compact();
  return true;
}

void Memory::LoadWhole() {
  if (!asked_) return;
  asked_.reset();
  // The file holds what this run committed; what it queued since is in
  // keys_ alone.  What the first load found (the deliveries under way, its
  // notes, how the file ends) stays as it was.
  std::vector<std::string> queued;
  for (std::size_t pos = 0; pos < queued_.size();) {
    const std::size_t nl = queued_.find('\n', pos);
    const std::string line = queued_.substr(pos, nl - pos);
    pos = nl + 1;
    if (!StartsWith(line, kPendingPrefix)) queued.push_back(line);
  }
  std::vector<Pending> interrupted = std::move(interrupted_);
  std::vector<std::string> notes = std::move(notes_);
  const bool mend = mendLastLine_, damaged = damaged_;
  const std::int64_t cutTo = cutTo_;
  Load(ReadMemoryFile(file_), nullptr);
  interrupted_ = std::move(interrupted);
  notes_ = std::move(notes);
  mendLastLine_ = mend;
  damaged_ = damaged;
  cutTo_ = cutTo;
  for (const std::string& key : queued) keys_.Insert(key);
}

bool Memory::Has(const std::string& key) {
  if (asked_ && !asked_->Has(key)) LoadWhole();
  return HasLoaded(key);
}

bool Memory::HasLoaded(const std::string& key) const {
  if (keys_.Has(key)) return true;
  // A key a damaged line kept by the second half of its digest.
  return tails_ && key.size() == kDigestPrefix.size() + 64 && StartsWith(key, kDigestPrefix) &&
         keys_.Has(std::string(kTailPrefix) + key.substr(key.size() - 32));
}

void Memory::Compact() {
  std::string text;
  keys_.AppendLines(text);
  for (const Pending& p : interrupted_) {
    text.append(kPendingPrefix).append(p.key);
    for (const std::string& t : p.temps) text.append("\t").append(EscapeForMemory(t));
    text.push_back('\n');
  }
  // The temporary name is the collectors' own, and the caller holds their
  // lock: whatever stands there was left by a collector that was killed.
  const std::string temp = fs::JoinPath(fs::DirName(file_), kMemoryTempName);
  try {
    if (fs::FileExists(temp)) fs::DeleteFile(temp);
    fs::ReplaceFile(file_, text, temp);
  } catch (const RuntimeError&) {
    // The file as it is stays whole and right, only longer than it needs
    // to be; appending goes on.
    return;
  }
  lines_ = keys_.Size() + interrupted_.size();
  mendLastLine_ = false;
  cutTo_ = -1;
}

void Memory::Add(const std::string& key) {
  if (key.empty() || Has(key) || !keys_.Insert(key)) return;
  queued_.append(key).push_back('\n');
}

void Memory::Begin(const Pending& delivery) {
  queued_.append(kPendingPrefix).append(delivery.key);
  for (const std::string& t : delivery.temps) queued_.append("\t").append(EscapeForMemory(t));
  queued_.push_back('\n');
}

void Memory::Commit() {
  if (queued_.empty()) return;
  std::string text;
  text.swap(queued_);
  if (mendLastLine_) text.insert(text.begin(), '\n');
  std::int64_t before = -1;
  try {
    if (!out_) out_ = std::make_unique<fs::OutputFile>(file_, fs::OutputFile::Mode::kAppend, false);
    if (cutTo_ >= 0) {
      out_->Truncate(cutTo_);
      cutTo_ = -1;
    }
    before = out_->Size();
    out_->Write(text);
    out_->Sync();
  } catch (const RuntimeError&) {
    if (out_ && before >= 0) {
      try {
        out_->Truncate(before);
      } catch (const RuntimeError&) {
        // What stays is an unfinished last line at worst (see Load).
        mendLastLine_ = true;
      }
    }
    out_.reset();
    throw;
  }
  mendLastLine_ = false;
  lines_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace korrimo::collect
