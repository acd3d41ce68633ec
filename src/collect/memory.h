// What the collector has collected before: one small file beside korrimo.ini
// holding one key a line (a Maildir unique name, a Message-ID, or the SHA-256
// of a message without one), replaced durably as the settings file is.
#pragma once

#include <string>
#include <unordered_set>

#include "convert/convert_run.h"

namespace korrimo::collect {

// (The convert run knows these names too, and never converts such files.)
inline constexpr const char* kMemoryFileName = kCollectedFileName;
inline constexpr const char* kMemoryTempName = kCollectedTempName;

class Memory {
 public:
  // The memory kept in file; a missing file is an empty memory.  Other
  // failures to read throw RuntimeError.
  explicit Memory(std::string file);

  bool Has(const std::string& key) const { return keys_.count(key) != 0; }
  // Adds a key (line breaks in it become blanks); Save() makes it durable.
  void Add(std::string key);
  bool Unsaved() const { return unsaved_; }
  // Replaces the file with every key (temporary file, sync, rename, directory
  // sync); throws RuntimeError and leaves the old file whole on failure.
  // The caller holds the collectors' lock on the file's folder.
  void Save();

 private:
  std::string file_;
  std::string text_;  // the file's contents: every key and a line feed
  std::unordered_set<std::string> keys_;
  bool unsaved_ = false;
};

}  // namespace korrimo::collect
