#include "collect/memory.h"

#include <unistd.h>

#include "platform/errors.h"
#include "platform/files.h"

namespace korrimo::collect {

Memory::Memory(std::string file) : file_(std::move(file)) {
  try {
    text_ = fs::ReadFile(file_);
  } catch (const RuntimeError& e) {
    if (e.code() != err::kFileNotFound) throw;
  }
  // A last line without its line feed is a key too.
  if (!text_.empty() && text_.back() != '\n') text_ += '\n';
  std::size_t pos = 0;
  while (pos < text_.size()) {
    const std::size_t nl = text_.find('\n', pos);
    if (nl > pos) keys_.insert(text_.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

void Memory::Add(std::string key) {
  for (char& c : key)
    if (c == '\n' || c == '\r') c = ' ';
  if (key.empty() || !keys_.insert(key).second) return;
  text_ += key;
  text_ += '\n';
  unsaved_ = true;
}

void Memory::Save() {
  // The temporary name is the collectors' own, and the caller holds their
  // lock: whatever stands there was left by a collector that was killed.
  const std::string temp = fs::JoinPath(fs::DirName(file_), kMemoryTempName);
  ::unlink(temp.c_str());
  fs::ReplaceFile(file_, text_, temp);
  unsaved_ = false;
}

}  // namespace korrimo::collect
