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
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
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
    for (int i = 0; i < 256; ++i) value[i] = 16;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = static_cast<unsigned char>(10 + i);
  }
};
constexpr HexTable kHex;

}  // namespace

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
    part[i / 16] = part[i / 16] << 4 | (v & 15);
  }
  for (std::size_t i = 32; i < n; ++i) bad |= kHex.value[p[i]] & 16;
  if (bad) return false;
  d.hi = part[0];
  d.lo = part[1];
  return true;
}

bool KeySet::Has(std::string_view key) const {
  Digest d;
  if (AsDigest(key, d)) return added_.count(d) != 0 || std::binary_search(sorted_.begin(), sorted_.end(), d);
  return text_.count(std::string(key)) != 0;
}

bool KeySet::Insert(std::string_view key) {
  Digest d;
  if (AsDigest(key, d)) {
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

void KeySet::Seal() {
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

void KeySet::AppendLines(std::string& out) const {
  std::vector<Digest> digests(sorted_);
  digests.insert(digests.end(), added_.begin(), added_.end());
  std::sort(digests.begin(), digests.end());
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

Memory::Memory(std::string file) : file_(std::move(file)) {
  std::string text;
  try {
    text = fs::ReadFile(file_);
  } catch (const RuntimeError& e) {
    if (e.code() != err::kFileNotFound) throw;
  }
  Load(text);
  // A damaged file is written again with what could be read of it, so that
  // the damage is said once.
  if (damaged_ || lines_ > 2 * (keys_.Size() + interrupted_.size()) + kCompactSlack) Compact();
}

Memory::~Memory() = default;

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

}  // namespace

void Memory::Load(const std::string& text) {
  std::vector<Pending> pending;
  std::unordered_map<std::string, std::size_t> pendingAt;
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
      std::vector<std::string> parts = SplitTabs(line.substr(kPendingPrefix.size()));
      Pending p;
      p.key = parts.front();
      if (!WellFormedKey(p.key)) {
        // Its files go as a killed run's; its message is collected anew.
        damaged_ = true;
        lost.push_back(std::to_string(number));
        continue;
      }
      for (std::size_t i = 1; i < parts.size(); ++i)
        if (!parts[i].empty()) p.temps.push_back(UnescapeFromMemory(parts[i]));
      const auto [found, fresh] = pendingAt.emplace(p.key, pending.size());
      if (fresh) {
        pending.push_back(std::move(p));
      } else {
        pending[found->second] = std::move(p);
      }
      continue;
    }
    if (WellFormedKey(line)) {
      if (StartsWith(line, "mbox-sha256 ")) legacyMbox_ = true;
      if (StartsWith(line, kTailPrefix)) tails_ = true;
      keys_.Load(line);
      continue;
    }
    // A damaged line (a byte changed or lost).  A content key is known by
    // any 128 bits of its digest that can still be read whole: its first
    // half, or its second half (also when a line break cut the key in two,
    // the half after the break).
    damaged_ = true;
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
  keys_.Seal();
  for (Pending& p : pending)
    if (!Has(p.key)) interrupted_.push_back(std::move(p));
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

bool Memory::Has(const std::string& key) const {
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
