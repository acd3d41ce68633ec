// What the collector has collected before: one file beside korrimo.ini,
// korrimo-collect.seen, that grows by appending lines.
//
// A line is one of:
//   <key>                                  the message with this key is collected
//   pending <key>\t<file>\t<file>...       its formposts, staged in these
//                                          temporary files, are being linked
// A key is a message's content key ("sha256 ...") or a Maildir unique name
// ("maildir ..."); earlier versions also wrote "message-id ..." and
// "mbox-sha256 ..." keys, which are honoured as they stand.  Tabs, line
// breaks and backslashes inside keys and file names are written as \t, \n,
// \r and \\.
//
// A delivery is exactly once because its pending line is durable before
// the first link and its key is durable before the temporary files go: a
// run that finds a pending line without its key (the collector was killed or
// lost its power in between) finishes that delivery from the temporary
// files that are still there (one with a second name is linked already) or,
// when none is left, collects the message anew.
//
// The file is compacted (rewritten durably with only what is still needed)
// when it has grown to several times that, so that its size stays linear in
// what was collected and each message costs one append.
#pragma once

#include <cstdint>
#include <memory>
#include <compare>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/app/reserved_names.h"

namespace korrimo::fs {
class OutputFile;
}

namespace korrimo::collect {

// (The convert run knows these names too, and never converts such files.)
inline constexpr const char* kMemoryFileName = kCollectedFileName;
inline constexpr const char* kMemoryTempName = kCollectedTempName;

// A key or a file name as it stands in the memory file: tab, line feed,
// carriage return and backslash escaped, so that every name has one form
// and no line is broken.
std::string EscapeForMemory(const std::string& text);
std::string UnescapeFromMemory(const std::string& text);

// The keys of a memory.  Content keys ("sha256 " and a hex digest) are kept
// by the first 128 bits of their digest, in a sorted array for what was
// loaded and a hash set for what was added since, so that a million of them
// load in a fraction of a second and take 16 bytes each; other keys are kept
// as text.
class KeySet {
 public:
  bool Has(std::string_view key) const;
  // False when the key was there already.
  bool Insert(std::string_view key);
  // While loading: takes a key without looking for it; Seal() then sorts.
  void Load(std::string_view key);
  void Seal();
  std::size_t Size() const { return sorted_.size() + added_.size() + text_.size(); }
  // Every key, one a line, in a stable order.
  void AppendLines(std::string& out) const;

 private:
  struct Digest {
    std::uint64_t hi = 0, lo = 0;
    auto operator<=>(const Digest&) const = default;
  };
  struct DigestHash {
    std::size_t operator()(const Digest& d) const { return static_cast<std::size_t>(d.lo ^ (d.hi * 0x9e3779b97f4a7c15ULL)); }
  };
  static bool AsDigest(std::string_view key, Digest& d);

  std::vector<Digest> sorted_;
  std::unordered_set<Digest, DigestHash> added_;
  std::unordered_set<std::string> text_;
};

class Memory {
 public:
  // A delivery begun but not completed: its key and its temporary files.
  struct Pending {
    std::string key;
    std::vector<std::string> temps;  // absolute paths
  };

  // The memory kept in file; a missing file is an empty memory.  Other
  // failures to read throw RuntimeError.  The caller holds the collectors'
  // lock on the file's folder.
  explicit Memory(std::string file);
  // The same memory for a run that knows beforehand the keys it will ask
  // about (one message on standard input): of the keys in the file only
  // those are taken, with the deliveries an earlier run left under way, so
  // that a delivery does not pay for everything collected before it.  Asked
  // about any other key it loads the rest first, and a file that is damaged
  // or due to be compacted is loaded whole, so that it answers as the whole
  // memory does.
  Memory(std::string file, const std::vector<std::string>& asked);
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  bool Has(const std::string& key);
  // What loading found worth a word: damaged lines, a last line cut short.
  const std::vector<std::string>& Notes() const { return notes_; }
  // The deliveries that an earlier run begun and did not complete.
  const std::vector<Pending>& Interrupted() const { return interrupted_; }

  // Queues a key (Has() knows it at once); Commit() makes it durable.
  void Add(const std::string& key);
  // Queues a pending line for a delivery about to be linked.
  void Begin(const Pending& delivery);
  // Appends what was queued in one write and syncs it.  On failure the file
  // is cut back to what it held (when that can be done), the queue is
  // dropped and RuntimeError is thrown; an unfinished last line is never
  // taken as a pending delivery.
  void Commit();

  std::size_t Keys() {
    LoadWhole();
    return keys_.Size();
  }
  // Whether an earlier version remembered mbox messages by their bytes.
  bool HasLegacyMboxKeys() const { return legacyMbox_; }

 private:
  // Reads the file: every key, or with `only` just the keys it holds.
  void Load(const std::string& text, const std::vector<std::string>* only);
  // What the constructor does after reading; false when the file must be
  // loaded whole first (damaged, or due to be compacted).
  bool Settle(bool partial);
  // Takes the keys a partial load left out.
  void LoadWhole();
  bool HasLoaded(const std::string& key) const;
  void Compact();

  std::string file_;
  KeySet keys_;
  std::unique_ptr<KeySet> asked_;  // a partial load's keys; null once whole
  std::size_t keyLines_ = 0;       // lines that gave keys_ a key, or would have
  std::vector<Pending> interrupted_;
  std::string queued_;
  std::unique_ptr<fs::OutputFile> out_;
  std::size_t lines_ = 0;
  bool mendLastLine_ = false;  // the file ends without a line feed
  std::int64_t cutTo_ = -1;    // where a last line cut short begins (cut off before the next append)
  bool damaged_ = false;       // lines that no version wrote so
  bool tails_ = false;         // keys known by the second half of their digest
  std::vector<std::string> notes_;
  bool legacyMbox_ = false;
};

}  // namespace korrimo::collect
