#include "collect/memory.h"

#include <unistd.h>

#include <algorithm>

#include "platform/errors.h"
#include "platform/files.h"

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

Memory::Memory(std::string file) : file_(std::move(file)) {
  std::string text;
  try {
    text = fs::ReadFile(file_);
  } catch (const RuntimeError& e) {
    if (e.code() != err::kFileNotFound) throw;
  }
  Load(text);
  if (lines_ > 2 * (keys_.size() + interrupted_.size()) + kCompactSlack) Compact();
}

Memory::~Memory() = default;

void Memory::Load(const std::string& text) {
  std::vector<Pending> pending;
  std::unordered_map<std::string, std::size_t> pendingAt;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // A last line without its line feed: a hand-edited key counts; a pending
    // line cut short by a crash or a full disk was never synced whole, so
    // nothing was linked after it.
    const bool whole = nl != std::string::npos;
    if (!whole) nl = text.size();
    const std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    if (line.empty()) continue;
    ++lines_;
    if (line.substr(0, kPendingPrefix.size()) == kPendingPrefix) {
      if (!whole) continue;
      std::vector<std::string> parts = SplitTabs(line.substr(kPendingPrefix.size()));
      Pending p;
      p.key = parts.front();
      for (std::size_t i = 1; i < parts.size(); ++i)
        if (!parts[i].empty()) p.temps.push_back(UnescapeFromMemory(parts[i]));
      const auto [at, fresh] = pendingAt.emplace(p.key, pending.size());
      if (fresh) {
        pending.push_back(std::move(p));
      } else {
        pending[at->second] = std::move(p);
      }
      continue;
    }
    std::string key(line);
    if (!key.empty() && key.back() == '\r') key.pop_back();  // a file edited on Windows
    if (key.empty()) continue;
    if (key.rfind("mbox-sha256 ", 0) == 0) legacyMbox_ = true;
    keys_.insert(std::move(key));
  }
  mendLastLine_ = !text.empty() && text.back() != '\n';
  for (Pending& p : pending)
    if (!keys_.count(p.key)) interrupted_.push_back(std::move(p));
}

void Memory::Compact() {
  std::vector<const std::string*> sorted;
  sorted.reserve(keys_.size());
  for (const std::string& k : keys_) sorted.push_back(&k);
  std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  std::string text;
  for (const std::string* k : sorted) text.append(*k).push_back('\n');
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
  lines_ = keys_.size() + interrupted_.size();
  mendLastLine_ = false;
  compacted_ = true;
}

void Memory::Add(const std::string& key) {
  if (key.empty() || !keys_.insert(key).second) return;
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
