// Exactly once across kills and power cuts: how the convert run takes its
// files, and how the next run finishes or undoes a run that was cut short.
//
// A formpost is taken before it is recorded: it leaves its name for a private
// one in the same folder (a rename within one folder, never replacing a
// file), which carries the run's id, the order in which the run took it and
// the name it had:
//   .korrimo-convert.t.<run id>.<number>.<name>
// Only a file the run has taken is read and recorded, so a file that another
// program renames meanwhile is taken once under one of its names or not at
// all, and a file the user may not take (another user's in a shared folder,
// one a virus scanner holds on Windows) is never recorded.  A taken file is
// deleted only once its record is durable in the digest; one that is not to
// be deleted gets its name back (never replacing a file: a new formpost may
// have taken the name, and ours then gets the name, a dot and random digits).
//
// The run keeps to this order for each group of files:
//   1. the files are taken, read, and their records appended to the digest;
//   2. the folder is synced (the renames, and the deletes of the group
//      before) and the digest is synced;
//   3. the files are deleted.
// A run cut short leaves files under private names.  The next run decides for
// each of them by what the digest holds, not by where: a file whose record
// (its date and decoded text, in order among the run's last records; the
// check boxes may have been ticked since) is whole in the digest is deleted,
// after the digest is synced; any other gets its name back.  So a digest
// saved, ticked or renamed between the crash and the next run neither loses
// a submission nor gets a second copy, and a digest that is gone leaves the
// files to be converted again.
//
// The journal (.korrimo-convert.journal.<run id>) tells the next run which
// digest the run wrote (name and inode), from which record number on its files
// may still be under private names, and the names of files whose name is too
// long to be carried in a private name.  It is a sequence of records, each a
// whole state, appended and synced; the first before any file is taken.  A
// last record shorter than it declares is a crash within its write and is
// dropped; a whole record with a bad checksum, or anything after the records,
// is damage: then nothing is finished, every taken file gets its name back,
// and the journal is kept aside under another name.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"

namespace korrimo {

// The beginning of every name the convert run gives its own files in the
// auto-path (no filter takes them).
inline constexpr const char* kConvertFilePrefix = ".korrimo-convert.";
// A run's journal is this name, a dot and the run's id; an earlier version
// of the program wrote it under this name alone.
inline constexpr const char* kJournalName = ".korrimo-convert.journal";
// A file taken for conversion: this prefix, the run's id, a dot, the number
// of the take in hexadecimal, a dot and its name.
inline constexpr const char* kTakenPrefix = ".korrimo-convert.t.";
// A damaged journal, kept for the user to look at: this prefix and twelve
// random digits.
inline constexpr const char* kDamagedJournalPrefix = ".korrimo-convert.damaged.";
inline constexpr std::size_t kRunIdLength = 12;
// The longest name a file may take: longer names are not carried in the
// private name, the journal holds them.
inline constexpr std::size_t kLongestFileName = 255;

struct JournalState {
  std::string runId;
  std::string digest;            // its bare name
  std::uint64_t digestIno = 0;   // 0 until the digest was opened
  std::int64_t from = 1;         // records numbered from this on may belong to files still taken
  // Where the last group made final ends: its takes are numbered below
  // laterTakes and their records below laterFrom, and a later take's record
  // can only be numbered laterFrom or more.  0 while no group was made
  // final (and in a journal written before the run kept it).
  std::uint64_t laterTakes = 0;
  std::int64_t laterFrom = 0;
  std::vector<std::pair<std::uint64_t, std::string>> longNames;  // take number and name
};

std::string EncodeJournalRecord(const JournalState& state);

struct JournalReading {
  enum class Kind {
    kNoState,  // empty, or a first record cut short: nothing known
    kState,    // the last whole state (a record cut short after it dropped)
    kDamaged,  // a whole record that fails its checksum, or bytes after the records
    kOtherVersion,
  };
  Kind kind = Kind::kNoState;
  std::optional<JournalState> last;
};
JournalReading ReadJournal(std::string_view bytes);

// The private name of the take number seq of the file name in the run runId;
// the name part is left empty when the whole would be too long.
std::string TakenName(const std::string& runId, std::uint64_t seq, const std::string& name);
struct TakenParts {
  std::string runId;
  std::uint64_t seq = 0;
  std::string name;  // empty: held in the journal
};
std::optional<TakenParts> ParseTakenName(std::string_view name);

// A file the run will not write into or trust, named in plain words for the
// message: a link, a folder, a FIFO, another user's file, a file with a
// second name.
// Its subject is the file's full name, its cause the reason in a sentence.
class RefusedFile : public RuntimeError {
 public:
  RefusedFile(const std::string& path, const std::string& why) : RuntimeError(err::kPathFileAccess, path, why) {}
};

// Throws RefusedFile unless the facts are those of the user's own regular
// file with one name (or of no file at all).
void RequireOwnSingleFile(const std::string& name, const fs::EntryFacts& facts);

class RunJournal {
 public:
  RunJournal() = default;
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Creates the run's journal (a new file, never through a link) with the
  // first state, and makes both durable with the journal's directory entry.
  void Begin(const JournalState& state);
  // Appends a state and makes it durable (a state left unsynced could come
  // back from a power cut as bytes that were never written, which would read
  // as damage).  A state whose write fails leaves the one before, which says
  // less and is never wrong.
  void Note(const JournalState& state);
  bool Started() const { return out_ != nullptr; }
  // Closes the journal and removes it: the run left nothing to finish.
  void Remove() noexcept;
  // Closes the journal and leaves it: a file stays under its private name.
  void Keep() noexcept;

 private:
  std::unique_ptr<fs::OutputFile> out_;
  std::string name_;
};

// What the recovery did, for the run's messages.
struct RecoveryReport {
  // Set when a journal was damaged: its full name, and where it was kept.
  std::string damagedJournal;
  std::string keptAs;
  int givenBack = 0;  // taken files given their names back
  int finished = 0;   // taken files whose records were whole: deleted
  // Files of the run's names that are not the user's own (another user's
  // journal or file in a shared folder): passed over.
  std::vector<std::string> passedOver;
  // Taken files that could not be given their names back (the journal that
  // names them stays).
  int leftTaken = 0;
};

// Finishes or undoes what runs that were cut short left behind in the current
// directory (see above); the caller holds the folder's lock.  todaysDigest
// is searched, with the newest file named like a digest, where no journal
// says which digest a run wrote.  A taken file is deleted only while it is
// still as its record says and no writer holds it (quiet: as for the run).
RecoveryReport RecoverInterruptedRuns(std::chrono::milliseconds quiet, const std::string& todaysDigest);

// A new run's id: twelve random hexadecimal digits.
std::string NewRunId();

}  // namespace korrimo
