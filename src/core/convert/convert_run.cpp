#include "core/convert/convert_run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/convert/formpost_decoder.h"
#include "core/convert/read_ahead.h"
#include "core/convert/run_journal.h"
#include "core/platform/descriptors.h"
#include "core/platform/dir_watch.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/group_deleter.h"
#include "core/platform/leased_file.h"
#include "core/platform/line_cursor.h"
#include "core/platform/paths.h"
#include "core/settings/settings.h"

namespace korrimo {
namespace {

// A file of the group: its record appended, it waits under its private name
// (held open, where it may be) for its delete once the record is final.
using FileToDelete = fs::StampedName;

// The digest's last bytes the run keeps, to tell whether it ends a line.
constexpr std::size_t kLastBytesKept = 64;

// Makes the auto-path the current directory.  An auto-path that is not (or no
// longer) a directory counts as not found, so that the user is offered to
// choose another one.
void EnterAutoPath(const std::string& path) {
  try {
    fs::ChangeDirectory(path);
  } catch (const RuntimeError&) {
    if (!fs::DirectoryExists(path)) throw RuntimeError(err::kFileNotFound, path);
    throw;
  }
}

bool SameDirectory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  try {
    fs::FileStamp sa = fs::TargetStamp(a), sb = fs::TargetStamp(b);
    return sa.dev == sb.dev && sa.ino == sb.ino;
  } catch (const RuntimeError&) {
    return false;
  }
}

// The digest file of the run: opened on the first record and kept open.
// Records are appended to it and made final in groups, each written down in
// the run's journal before its files are deleted (run_journal.h); a group
// that could not be made durable is cut off again, so that the file never
// ends in a torn record.
class DigestWriter {
 public:
  explicit DigestWriter(std::string name) : name_(std::move(name)) {}

  void Append(std::string_view bytes) { Append({bytes}); }
  void Append(std::initializer_list<std::string_view> pieces) {
    if (broken_) throw RuntimeError(brokenCode_, name_);
    try {
      if (!out_) Open();
      out_->Write(pieces);
      for (std::string_view p : pieces) {
        size_ += static_cast<std::int64_t>(p.size());
        KeepLastBytes(p);
      }
    } catch (const RuntimeError& e) {
      // Nothing is made durable again in this run: cut off what was
      // appended since the last sync, bytes still buffered included, so
      // that closing the file cannot write them after the failure.
      Rollback();
      MarkBroken(e.code());
      throw;
    } catch (const std::bad_alloc&) {
      Rollback();
      MarkBroken(err::kOutOfMemory);
      throw;
    }
  }

  // Appends one record (its head, the decoded text and its tail with the
  // record number); member is its file's place in the group, or kNoMember
  // for a file that stays whatever happens.
  static constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);
  void AppendRecord(std::string_view head, std::string_view text, std::string_view tail, std::int16_t number,
                    std::size_t member) {
    const std::int64_t start = out_ ? size_ : -1;
    Append({head, text, tail});
    spans_.push_back({start < 0 ? firstRecord_ : start, size_, number, member});
  }

  // Takes the records of the group's members marked in drop out of the
  // digest again, before they were made durable: their files changed or a
  // writer came for them after they were read.  The records after them move
  // up and are numbered anew.  Returns how many records went.
  int Drop(const std::vector<bool>& drop) {
    auto dropped = [&](const Span& s) { return s.member != kNoMember && drop[s.member]; };
    auto first = std::find_if(spans_.begin(), spans_.end(), dropped);
    if (first == spans_.end()) return 0;
    if (broken_) throw RuntimeError(brokenCode_, name_);
    try {
      out_->Flush();
      CheckStillNamed();
      const std::int64_t from = first->start;
      const std::string tail = fs::ReadTail(name_, static_cast<std::size_t>(size_ - from));
      if (static_cast<std::int64_t>(tail.size()) != size_ - from)
        throw RuntimeError(err::kDeviceIO, name_ + " could not be read back");
      out_->Truncate(from);
      size_ = from;
      lastBytes_ = fs::ReadTail(name_, kLastBytesKept);
      int gone = 0;
      std::vector<Span> kept(spans_.begin(), first);
      std::string numbered;
      for (auto s = first; s != spans_.end(); ++s) {
        if (dropped(*s)) {
          ++gone;
          continue;
        }
        numbered.clear();
        AppendRecordTail(numbered, s->number);
        const std::string_view bytes =
            std::string_view(tail).substr(static_cast<std::size_t>(s->start - from),
                                          static_cast<std::size_t>(s->end - s->start) - numbered.size());
        const auto number = static_cast<std::int16_t>(s->number - gone);
        numbered.clear();
        AppendRecordTail(numbered, number);
        const std::int64_t start = size_;
        out_->Write({bytes, numbered});
        size_ += static_cast<std::int64_t>(bytes.size() + numbered.size());
        KeepLastBytes(bytes);
        KeepLastBytes(numbered);
        kept.push_back({start, size_, number, s->member});
      }
      spans_ = std::move(kept);
      return gone;
    } catch (const RuntimeError& e) {
      Rollback();
      MarkBroken(e.code());
      throw;
    }
  }

  // Makes every appended byte durable.  After a failed sync nothing is taken
  // as durable again in this run: the kernel may have dropped the data.
  void Sync() {
    if (broken_) throw RuntimeError(brokenCode_, name_);
    if (!out_) return;
    try {
      out_->Sync();
    } catch (const RuntimeError& e) {
      MarkBroken(e.code());
      throw;
    }
  }

  // The group's records are durable: from now on they are final, and the
  // group's files are to be deleted, by this run or by the next one.  The
  // journal says that the records from `from` on may belong to files still
  // taken (the groups before were deleted durably), and that takes numbered
  // laterTakes or more (the next group's) have records numbered laterFrom
  // or more.
  void Commit(std::int64_t from, std::uint64_t laterTakes, std::int64_t laterFrom) {
    if (broken_) throw RuntimeError(brokenCode_, name_);
    if (!out_) return;
    durableSize_ = size_;
    durableLastBytes_ = lastBytes_;
    spans_.clear();
    if (state_.from == from && state_.laterTakes == laterTakes && state_.laterFrom == laterFrom) return;
    state_.from = from;
    state_.laterTakes = laterTakes;
    state_.laterFrom = laterFrom;
    noteDue_ = true;
  }

  // Before the next group's first take: the journal says where the groups
  // made final end, durably, since a record of theirs must never be taken
  // for a later take's.  Until then the state before is right (the last
  // group's files have records after the group before), so a run of one
  // group notes nothing.  A failure ends the run before anything more is
  // taken.
  void NoteFinalGroups() {
    if (!noteDue_) return;
    journal_.Note(state_);
    noteDue_ = false;
  }

  // Starts the run's journal, before the first file is taken.
  void BeginJournal(const std::string& runId, std::int64_t from) {
    state_.runId = runId;
    state_.digest = name_;
    state_.from = from;
    journal_.Begin(state_);
  }

  // A file whose name is too long to be carried in its private name: the
  // journal holds it, durably, before the file is taken.
  void NoteLongName(std::uint64_t seq, const std::string& name) {
    state_.longNames.emplace_back(seq, name);
    journal_.Note(state_);
  }

  // True while the digest's name still names the file this run writes: an
  // editor that saved the digest by a rename, or a copy put back in its
  // place, leaves this run writing a file that no name shows.  Then nothing
  // more is written or deleted in this run.
  void CheckStillNamed() {
    if (!out_) return;
    fs::FileStamp named, open;
    try {
      named = fs::EntryStamp(name_);
      open = out_->Stamp();
    } catch (const RuntimeError&) {
      named = {};
    }
    if (named.dev == open.dev && named.ino == open.ino && named.ino != 0) return;
    MarkBroken(err::kPathFileAccess);
    throw RuntimeError(err::kPathFileAccess, name_ + " was replaced while the run wrote it");
  }

  // Removes the digest when this run created it and it is still empty (the
  // first record could not be written); best effort, after Close.
  void RemoveIfCreatedEmpty() noexcept {
    if (!created_) return;
    try {
      out_.reset();
      if (fs::EntryStamp(name_).size == 0) {
        fs::DeleteFile(name_);
        fs::SyncDirectory(".");
      }
    } catch (const RuntimeError&) {
      // An empty file does no harm: the next run appends to it.
    }
  }

  // Cuts off what was appended since the last commit; best effort.  True
  // when the digest holds no more than its final bytes.
  bool Rollback() noexcept {
    if (!out_) return true;
    try {
      out_->Truncate(durableSize_);
      size_ = durableSize_;
      lastBytes_ = durableLastBytes_;
      spans_.clear();
      return true;
    } catch (const RuntimeError&) {
      // The next run cuts it off, as the journal says.
      return false;
    }
  }

  // Writes out what is still buffered and closes the file.  When the bytes
  // cannot all be written, what was appended since the last commit is cut off
  // again, so that no torn record stays behind.
  void Close() {
    if (!out_) return;
    try {
      out_->Flush();
    } catch (const RuntimeError& e) {
      Rollback();
      MarkBroken(e.code());
      out_.reset();
      throw;
    }
    std::unique_ptr<fs::OutputFile> out = std::move(out_);
    out->Close();
  }

  // Ends the journal once everything the run appended is final, or cut off:
  // the next run has nothing to finish.  A file that stays under its private
  // name (it could not be given its name back, or the records before it could
  // not be cut off) keeps the journal, for the next run to act on.
  void EndJournal(bool anyTaken) noexcept {
    if (anyTaken) journal_.Keep();
    else journal_.Remove();
  }

  // Where the run's first record begins in the file.
  std::int64_t FirstRecordOffset() const { return firstRecord_; }

 private:
  struct Span {
    std::int64_t start, end;
    std::int16_t number;
    std::size_t member;
  };

  // Keeps the digest's last bytes.
  void KeepLastBytes(std::string_view bytes) {
    if (bytes.size() >= kLastBytesKept) {
      lastBytes_.assign(bytes.substr(bytes.size() - kLastBytesKept));
      return;
    }
    lastBytes_.append(bytes);
    if (lastBytes_.size() > kLastBytesKept) lastBytes_.erase(0, lastBytes_.size() - kLastBytesKept);
  }

  void Open() {
    // Records go into no file but the user's own digest: never through a
    // link, never into another user's file or one with a second name.
    RequireOwnSingleFile(name_, fs::FactsOfEntry(name_));
    out_ = std::make_unique<fs::OutputFile>(name_, fs::OutputFile::Mode::kAppend, false);
    RequireOwnSingleFile(name_, out_->Facts());
    stamp_ = out_->Stamp();
    created_ = out_->Created();
    // The run holds the folder's lock, so what is in the file now was
    // written by earlier runs: a rollback never cuts below it.
    durableSize_ = size_ = out_->Size();
    if (size_ > 0) lastBytes_ = fs::ReadTail(name_, kLastBytesKept);
    durableLastBytes_ = lastBytes_;
    // The journal knows the digest by its inode too, should it be renamed
    // before the next run.
    state_.digestIno = stamp_.ino;
    try {
      journal_.Note(state_);
    } catch (const RuntimeError&) {
      // Without it, a digest renamed after a crash is not found again: its
      // files are given back and converted again.
    }
    // A run that was cut short (a crash, a power cut) before its journal
    // could say so may have left a record without its line end: start on a
    // line of our own.
    const std::string tail = lastBytes_;
    if (!tail.empty() && tail.back() != '\n') {
      const std::string_view end = tail.back() == '\r' ? "\n" : "\r\n";
      out_->Write(end);
      size_ += static_cast<std::int64_t>(end.size());
      KeepLastBytes(end);
    }
    firstRecord_ = size_;
  }
  void MarkBroken(int code) {
    broken_ = true;
    brokenCode_ = code;
  }

  std::string name_;
  std::unique_ptr<fs::OutputFile> out_;
  RunJournal journal_;
  JournalState state_;
  bool noteDue_ = false;  // the state holds a group made final that the journal does not say yet
  fs::FileStamp stamp_;
  std::vector<Span> spans_;  // the records appended since the last commit
  std::string lastBytes_;         // the digest's last bytes
  std::string durableLastBytes_;  // its last final bytes
  std::int64_t size_ = 0;
  std::int64_t durableSize_ = 0;
  std::int64_t firstRecord_ = 0;
  bool created_ = false;
  bool broken_ = false;
  int brokenCode_ = 0;
};

// The files still to convert, in name order; the last is taken first.  Files
// that come into the directory during the run join it, from change
// notifications where the system gives them and from a new listing of the
// directory otherwise.  Each name is held once, in a sorted sequence that
// grows in blocks (a vector's growth would, for a moment, hold the names up
// to three times over).
class WorkList {
 public:
  WorkList(PostModule& pm, bool programDir, bool watch)
      : pm_(pm), programDir_(programDir), watcher_(watch ? "." : "") {}

  void Fill() {
    fs::ForEachRegularFile(".", [&](std::string_view name) {
      if (Wanted(name)) pending_.emplace_back(name);
    });
    std::sort(pending_.begin(), pending_.end());
    total_ = static_cast<int>(pending_.size());
  }
  bool Empty() const { return pending_.empty(); }
  int Total() const { return total_; }

  // Takes up to n names off the end, the last first.
  template <typename Item>
  std::vector<Item> TakeLast(std::size_t n) {
    std::vector<Item> taken(std::min(n, pending_.size()));
    for (Item& item : taken) {
      item.name = std::move(pending_.back());
      pending_.pop_back();
    }
    return taken;
  }

  // Never converted again in this run.
  void LeaveOut(const std::string& name) { leftOut_.insert(name); }
  const std::set<std::string>& LeftOut() const { return leftOut_; }

  // The formpost files in the directory now, those left out included.  The
  // directory is the current one: an auto-path given relative to the folder
  // the run started in names another folder from here.
  int CountInDirectory() {
    int n = 0;
    fs::ForEachRegularFile(".", [&](std::string_view name) {
      if (MatchPattern(pm_.File1.Pattern, name) && !IsProtectedName(std::string(name), pm_.DigestFile, programDir_))
        ++n;
    });
    return n;
  }

  // Takes in the files that arrived; lists the directory when the
  // notifications cannot tell (or, without them, when asked to).
  void TakeArrivals(bool relistWithoutWatcher) {
    if (watcher_.Available()) {
      std::vector<std::string> names;
      bool complete = watcher_.Take(names);
      for (const std::string& n : names) Offer(n);
      if (complete) return;
    } else if (!relistWithoutWatcher) {
      return;
    }
    fs::ForEachRegularFile(".", [&](std::string_view name) { Offer(name); });
  }

 private:
  bool Wanted(std::string_view name) const {
    if (!MatchPattern(pm_.File1.Pattern, name)) return false;
    const std::string n(name);
    return !IsProtectedName(n, pm_.DigestFile, programDir_) && !leftOut_.count(n);
  }

  void Offer(std::string_view name) {
    if (!Wanted(name)) return;
    auto at = std::lower_bound(pending_.begin(), pending_.end(), name,
                               [](const std::string& a, std::string_view b) { return a < b; });
    if (at != pending_.end() && *at == name) return;
    // Arrivals are taken in after a group's deletes: a notification or
    // listing may name a file that is gone by then, or that is no regular
    // file (a symbolic link is none: it is neither followed nor deleted).
    const std::string n(name);
    try {
      if (!fs::IsRegularFileEntry(n)) return;
    } catch (const RuntimeError&) {
      return;
    }
    pending_.insert(at, n);
    ++total_;
  }

  PostModule& pm_;
  bool programDir_;
  fs::DirectoryWatcher watcher_;
  std::deque<std::string> pending_;
  std::set<std::string> leftOut_;
  int total_ = 0;
};

// Records are made durable in groups that grow from a few files to many, so
// that a long run syncs the disk a handful of times rather than once a file.
constexpr std::size_t kFirstGroup = 16;
constexpr std::size_t kLargestGroup = 2048;
// How long a group's commit may take, while a display that answers during
// the run's work is shown, before the groups grow no further.
constexpr std::chrono::milliseconds kCommitWithDisplay{200};
// The room for a file's bytes that is kept from one file to the next.
constexpr std::size_t kKeptReadBuffer = 1 << 20;

std::string FormpostCountText(int n) { return std::to_string(n) + (n == 1 ? " formpost" : " formposts"); }

// The one message of a run the user stopped.
std::string StoppedText(const ConvertReport& report, int leftWriting) {
  std::string text = "The conversion was stopped: " + FormpostCountText(report.converted) +
                     (report.converted == 1 ? " was" : " were") + " converted, " +
                     FormpostCountText(report.remaining) + (report.remaining == 1 ? " stays" : " stay") +
                     " in the auto-path";
  if (leftWriting > 0) text += ", " + std::to_string(leftWriting) + " of them still being written";
  return text + ".";
}

// A failure's subject as a full name: the run names its files relative to
// the auto-path.
std::string InAutoPath(const std::string& autoPath, const std::string& subject) {
  if (subject.empty() || fs::IsAbsolutePath(subject)) return subject;
  return fs::JoinPath(autoPath, subject);
}

// "auto!fuct: " and the code, with the failure's subject, its cause and what
// to do below it.  A refused file (the digest or the journal not the user's
// own file with one name) stopped the run before anything was converted.
void ReportFailure(Prompter& ui, const RuntimeError& e, const std::string& autoPath, bool refused = false) {
  if (refused) {
    ui.MsgBox("auto!fuct: " + std::to_string(e.code()), msg::kOk, {},
              DetailText(e.subject(), e.cause(), "Nothing was converted."));
    return;
  }
  std::string advice;
  switch (e.code()) {
    case err::kPermissionDenied:
    case err::kPathFileAccess:
      advice = "Check that you may write in the auto-path folder, or choose another one (" +
               ui.MenuPathAndShortcut("Auto", "formpost dir ...", MenuCommand::kAutoDir) + ").";
      break;
    case err::kDiskFull:
      advice = "Free some space on that disk, then convert again" + ui.ShortcutHint(MenuCommand::kConvert) + ".";
      break;
    default:
      break;
  }
  if (!advice.empty()) advice += ' ';
  advice += "The formpost files not yet converted stay in the folder for the next run.";
  ui.MsgBox("auto!fuct: " + std::to_string(e.code()), msg::kOk, {},
            DetailText(InAutoPath(autoPath, e.subject()), CauseSentence(e), advice));
}

// The end of a run, or of showing its digest, by a failure: file not found
// (53) opens the auto-path dialog, any other code shows "auto!fuct: " and
// the code.  The code goes into the report.
ConvertOutcome EndWithFailure(PostModule& pm, Prompter& ui, int code, const std::optional<RuntimeError>& error,
                              bool refused, ConvertReport& report) {
  report.failureCode = code;
  if (code != err::kFileNotFound) {
    ReportFailure(ui, error ? *error : RuntimeError(code), pm.AutoPath, refused);
    return ConvertOutcome::kEnded;
  }
  // The user may choose another auto-path.  A failure while the dialog
  // opens ends the command with its code, also when it is another "file
  // not found", rather than opening the dialog again and again.
  try {
    ui.AutoPathDialog();
  } catch (const RuntimeError& e) {
    report.failureCode = e.code();
    ReportFailure(ui, e, pm.AutoPath);
  }
  return ConvertOutcome::kEnded;
}

// Below the message of a damaged journal: which, and what became of its files.
std::string DamagedJournalDetail(const RecoveryReport& r, const Prompter& ui) {
  std::string text = r.damagedJournal +
                     "\ncannot be read as this program writes it (a disk error, or another program wrote into it), so "
                     "nothing it names was finished. ";
  text += std::to_string(r.givenBack) + (r.givenBack == 1 ? " formpost was" : " formposts were") +
          " given back its name in the auto-path; whose record the digest already holds is recorded again by the next "
          "run. Nothing was cut from the digest.";
  if (!r.keptAs.empty()) text += " The journal was kept as " + r.keptAs + ".";
  return text + " Convert again" + ui.ShortcutHint(MenuCommand::kConvert) + " to go on.";
}

// Below "No formpost files in directory: ": why none was found.
std::string NoFilesDetail(const PostModule& pm, const Prompter& ui) {
  const std::string filter = ui.MenuPath("Auto", "file-filter");
  if (pm.FileFilter.empty())
    return "The file filter is empty, so it matches no file. Set one with " + filter +
           ui.ShortcutHint(MenuCommand::kFileFilter) + ", for example form*.";
  return "No file there matches the file filter " + pm.FileFilter + ". " + filter +
         ui.ShortcutHint(MenuCommand::kFileFilter) + " changes the filter, " + ui.MenuPath("Auto", "formpost dir ...") +
         ui.ShortcutHint(MenuCommand::kAutoDir) + " the folder.";
}

constexpr const char* kWaitingText = "waiting for another conversion of this folder to end";

// Takes the folder's lock, waiting while another run holds it and saying so
// through the progress display; false when the user stopped waiting.
bool TakeFolderLock(fs::DirectoryLock& lock, Prompter& ui, ProgressSink*& progress) {
  if (lock.TryLock()) return true;
  if (!progress) progress = ui.BeginProgress("Korrimo");
  if (!progress) {
    lock.Lock();
    return true;
  }
  while (!lock.TryLock()) {
    if (!progress->Waiting(kWaitingText)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A file taken away under its private name: it gets its name back when this
// goes, unless it was handed on (Release: recorded, to be deleted or given
// back by the group).
class TakenGuard {
 public:
  TakenGuard() = default;
  TakenGuard(std::string taken, std::string name) : taken_(std::move(taken)), name_(std::move(name)), held_(true) {}
  TakenGuard(TakenGuard&& o) noexcept : taken_(std::move(o.taken_)), name_(std::move(o.name_)), held_(std::exchange(o.held_, false)) {}
  TakenGuard& operator=(TakenGuard&& o) noexcept {
    if (this != &o) {
      GiveBack();
      taken_ = std::move(o.taken_);
      name_ = std::move(o.name_);
      held_ = std::exchange(o.held_, false);
    }
    return *this;
  }
  ~TakenGuard() { GiveBack(); }
  bool Held() const { return held_; }
  const std::string& Taken() const { return taken_; }
  void Release() { held_ = false; }
  // False when the file keeps its private name.
  bool GiveBack() noexcept {
    if (!held_) return true;
    held_ = false;
    return fs::GiveNameBack(taken_, name_);
  }

 private:
  std::string taken_, name_;
  bool held_ = false;
};

// A file as the run takes it: to be read, passed over, left for the writer
// (or, on Windows, the reader) that still holds it, or left to its owner.
struct TakenFile {
  enum class Outcome { kToDecode, kPassedOver, kLeftForWriter, kAnotherUsers };
  Outcome outcome = Outcome::kPassedOver;
  // kToDecode: the file open under its lease, or null when it could not be
  // opened, with the failure for the decoder to report.
  std::unique_ptr<fs::LeasedFile> file;
  int openFailure = 0;
  // kToDecode with a file: it was taken under its private name.
  TakenGuard name;
};

// Opens the file to be read in this run, looked at for a writer on the
// descriptor that is read (and, where the system grants it, under a lease:
// a writer that opens the file then waits until it is given back, and the
// run sees that one came), and takes it under its private name before a byte
// of it is read: only a file taken is recorded.  Passed over: the running
// program's own file under any name, a file that is gone (removed, or
// renamed by another program: it is taken under its new name, if the filter
// matches it) or that is no regular file any more.  Left for its writer: a
// file another process is still writing or holds.  Left to its owner: a file
// the user may not take (another user's, in a shared folder).  Any other
// failure to open it is left to the decoder to report (openFailure); the
// file then stays where it is.
TakenFile TakeFile(const std::string& name, const std::string& privateName, const std::optional<fs::FileStamp>& self,
                   std::chrono::milliseconds quiet) {
  TakenFile taken;
  try {
    taken.file = std::make_unique<fs::LeasedFile>(name, quiet);
  } catch (const RuntimeError& e) {
    if (e.code() == err::kFileNotFound) return taken;
    // A name that is no longer a regular file (a symbolic link put in the
    // listed file's place) is left alone: it is never opened through a link.
    try {
      if (!fs::IsRegularFileEntry(name)) return taken;
    } catch (const RuntimeError&) {
    }
    taken.outcome = TakenFile::Outcome::kToDecode;
    taken.openFailure = e.code();
    return taken;
  }
  const fs::FileStamp& stamp = taken.file->Stamp();
  if (self && stamp.dev == self->dev && stamp.ino == self->ino) {
    taken.file.reset();
    return taken;
  }
  // A file with a second name is still being delivered: a mail program
  // links its temporary file to the formpost name and then takes the
  // temporary name away.
  if (taken.file->BeingWritten() || taken.file->Links() > 1) {
    taken.file.reset();
    taken.outcome = TakenFile::Outcome::kLeftForWriter;
    return taken;
  }
  switch (fs::TakeName(name, privateName)) {
    case fs::TakeOutcome::kTaken: break;
    case fs::TakeOutcome::kGone:
      taken.file.reset();
      return taken;
    case fs::TakeOutcome::kHeld:
      taken.file.reset();
      taken.outcome = TakenFile::Outcome::kLeftForWriter;
      return taken;
    case fs::TakeOutcome::kNotPermitted:
      taken.file.reset();
      // Another user's file in a shared folder stays his; the user's own
      // file that cannot be taken means a folder he may not change.
      if (!fs::FactsOfEntry(name).mine) {
        taken.outcome = TakenFile::Outcome::kAnotherUsers;
        return taken;
      }
      throw RuntimeError(err::kPermissionDenied, name);
    case fs::TakeOutcome::kNameInUse: throw RuntimeError(err::kPathFileAccess, privateName);
  }
  taken.name = TakenGuard(privateName, name);
  // Another file put in the name's place between the open and the rename was
  // taken instead: it gets its name back, and the one opened (renamed away
  // meanwhile) is taken under its new name, if at all.
  const fs::FileStamp now = fs::EntryStamp(privateName);
  if (now.dev != stamp.dev || now.ino != stamp.ino) {
    taken.name.GiveBack();
    taken.file.reset();
    return taken;
  }
  taken.outcome = TakenFile::Outcome::kToDecode;
  return taken;
}

// A file of the list as the read-ahead crew has taken it (TakeFile) and,
// when it is small, read.  A failure to read it is kept for the decoder to
// report, as if it had read the file itself; any other failure ends the run
// when the file's turn comes.
struct AheadFile {
  std::string name;
  std::string privateName;
  TakenFile taken;
  bool read = false;  // bytes and stamp hold the file as read
  std::string bytes;
  fs::FileStamp stamp;
  std::exception_ptr readFailure;
  std::exception_ptr failure;
};

// Files up to this size are read ahead; a larger one is read when its turn
// comes, so that the files read ahead never hold more than a few megabytes.
constexpr std::int64_t kReadAheadSize = 64 * 1024;

// How many files of a group the crew takes ahead of the one being recorded.
constexpr std::size_t kReadAheadWindow = 32;

// The crew's threads besides the run's own: a handful of opens in flight keep
// ahead of the decoding and the records.
unsigned ReadAheadHelpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(4u, cores - 1);
}

// How many of the names are still regular files in the current directory.
template <typename Names>
int StillThere(const Names& names) {
  int n = 0;
  for (const std::string& name : names) {
    try {
      if (fs::IsRegularFileEntry(name)) ++n;
    } catch (const RuntimeError&) {
      ++n;  // cannot tell: it may well be there
    }
  }
  return n;
}

std::string LeftWritingText(int n) {
  return "Files still being written, left for the next run: " + std::to_string(n);
}

// One run of the convert command, step by step: Prepare takes the folder,
// finishes what a run cut short left and lists the files; ConvertNext takes
// one file into the digest and the group (ConvertFile); CommitGroup makes a group's
// records final and deletes its files; Finish signs and shows the digest;
// Recover keeps what a failed run did and says why it ended.
class ConvertSession {
 public:
  ConvertSession(PostModule& pm, Prompter& ui, const Clock& clock, const ConvertOptions& options,
                 ConvertReport& report)
      : pm_(pm), ui_(ui), clock_(clock), options_(options), report_(report) {}

  ConvertOutcome Run() {
    Failure failure;
    try {
      if (const std::optional<ConvertOutcome> ended = Prepare()) return *ended;
      while (ConvertNext()) {
      }
      return Finish();
    } catch (const RefusedFile& e) {
      failure = {e.code(), e, true};
    } catch (const RuntimeError& e) {
      failure = {e.code(), e, false};
    } catch (const std::bad_alloc&) {
      // A file too large for the memory the program may take: the run ends
      // as on any failure, and the program goes on.
      pm_.DecodedText.clear();
      pm_.DecodedText.shrink_to_fit();
      failure.code = err::kOutOfMemory;
    }
    return Recover(failure);
  }

 private:
  struct Failure {
    int code = 0;
    std::optional<RuntimeError> error;
    bool refused = false;  // a file refused: nothing was converted
  };

  // Takes the folder and lists what is to convert; an outcome when the run
  // ends here.
  std::optional<ConvertOutcome> Prepare() {
    EnterAutoPath(pm_.AutoPath);
    // One run at a time in a folder, held to the run's end: two runs would
    // convert the same files twice, and one's rollback could cut off what
    // the other wrote.
    lock_ = std::make_unique<fs::DirectoryLock>(".");
    if (!TakeFolderLock(*lock_, ui_, progress_)) {
      EndProgress();
      return ConvertOutcome::kEnded;
    }
    pm_.DigestFile = DigestFileName(clock_.Now());
    // A run that was cut short is finished or undone first, before the
    // listing: what it deleted, and what it gave back, decide what is to
    // convert.
    recovery_ = RecoverInterruptedRuns(options_.quietTime, pm_.DigestFile);
    if (!recovery_.damagedJournal.empty()) {
      EndProgress();
      lock_.reset();
      ui_.MsgBox("The run's journal is damaged: nothing was converted.", msg::kOk, {}, DamagedJournalDetail(recovery_, ui_));
      return ConvertOutcome::kEnded;
    }
    pm_.File1.Path = pm_.AutoPath;
    pm_.File1.Pattern = pm_.FileFilter;
    // The watch starts before the listing, so that no arrival falls between.
    const bool programDir = SameDirectory(".", pm_.AppDir) || SameDirectory(".", pm_.ProgramDir);
    work_ = std::make_unique<WorkList>(pm_, programDir, options_.useChangeNotifications);
    work_->Fill();
    if (work_->Empty()) {
      EndProgress();
      lock_.reset();
      ui_.MsgBox("No formpost files in directory: " + pm_.AutoPath, msg::kOk, {}, NoFilesDetail(pm_, ui_));
      TellOfOthers();
      return ConvertOutcome::kNoFiles;
    }
    StartDigest();
    return std::nullopt;
  }

  void StartDigest() {
    // Records go only into the user's own regular file with one name: a
    // link would put them into whatever file it names, another user's file
    // (a shared folder) or a second name of one would hand them to him, and
    // a FIFO or a folder cannot take them.
    RequireOwnSingleFile(pm_.DigestFile, fs::FactsOfEntry(pm_.DigestFile));
    try {
      self_ = fs::ProgramFileStamp();
    } catch (const RuntimeError&) {
      // Without it, only the program's own name keeps its file out.
    }
    digest_ = std::make_unique<DigestWriter>(pm_.DigestFile);
    if (!progress_) progress_ = ui_.BeginProgress("Korrimo");
    number_ = committedNumber_ = options_.recordsBefore;
    holdLimit_ = fs::FilesThatMayStayOpen(kLargestGroup);
    pm_.DecodedText.clear();
    // The journal is there before the first file is taken.
    runId_ = NewRunId();
    digest_->BeginJournal(runId_, number_ + 1);
  }

  // Converts the next file of the list; false once no file is left or the
  // user stopped the run.  The files that can still join the group are
  // taken off the list together and opened and read ahead; none is taken
  // ahead across a group's end, where arrivals join the list.
  bool ConvertNext() {
    // A Cancel is seen before the next file, also one given while a group
    // was being committed.
    if (progress_ && !progress_->Poll()) {
      ahead_.Drop();
      report_.cancelled = true;
      return false;
    }
    if (!ahead_.HasNext()) {
      if (work_->Empty()) {
        // Deleting the group's files may make room for arrivals; look again.
        report_.converted += CommitGroupAnswering();
        work_->TakeArrivals(true);
        if (work_->Empty()) return false;
      }
      std::vector<AheadFile> batch = work_->TakeLast<AheadFile>(groupLimit_ - group_.size());
      if (!batch.empty()) digest_->NoteFinalGroups();
      for (AheadFile& f : batch) {
        f.privateName = TakenName(runId_, ++takes_, f.name);
        if (ParseTakenName(f.privateName)->name.empty()) digest_->NoteLongName(takes_, f.name);
      }
      ahead_.Begin(std::move(batch), !fs::FaultHookInstalled());
    }
    if (!ConvertFile(ahead_.Next())) {  // the user stopped the run
      // The files read ahead and not recorded stay for the next run.
      ahead_.Drop();
      report_.cancelled = true;
      return false;
    }
    if (group_.size() >= groupLimit_) {
      const auto started = std::chrono::steady_clock::now();
      report_.converted += CommitGroupAnswering();
      // Groups grow, to spread the commit's sync over more files, but with a
      // display that answers while the run works none grows beyond what is
      // committed in a short while: a Cancel waits for the group under way
      // to be committed.
      if (Answering() && std::chrono::steady_clock::now() - started > kCommitWithDisplay)
        groupLimit_ = std::max(groupLimit_ / 2, kFirstGroup);
      else
        groupLimit_ = std::min(groupLimit_ * 2, kLargestGroup);
      // Files that arrived meanwhile join the list; looking once a group
      // rather than once a file costs no system call per file.
      work_->TakeArrivals(false);
    }
    return true;
  }

  // Reads and decodes one file and appends its record; a decoded file
  // joins the group, to be deleted once its record is final.  False when
  // the user stopped the run.
  bool ConvertFile(AheadFile ahead) {
    if (ahead.failure) std::rethrow_exception(ahead.failure);
    std::string& name = ahead.name;
    TakenFile& taken = ahead.taken;
    if (taken.outcome != TakenFile::Outcome::kToDecode) {
      if (taken.outcome == TakenFile::Outcome::kLeftForWriter) writing_.push_back(name);
      if (taken.outcome == TakenFile::Outcome::kAnotherUsers) others_.push_back(name);
      work_->LeaveOut(name);
      return true;
    }
    std::unique_ptr<fs::LeasedFile>& file = taken.file;
    fs::FileStamp stamp;
    const bool decoded = DecodeFormpostFile(
        pm_, ui_,
        [&](std::string& bytes) {
          if (taken.openFailure != 0) throw RuntimeError(taken.openFailure, name);
          if (ahead.readFailure) std::rethrow_exception(ahead.readFailure);
          if (!ahead.read) {
            file->ReadInto(bytes, &stamp);
            return;
          }
          // The crew's buffer goes back with the item; the run keeps the bytes.
          bytes.swap(ahead.bytes);
          stamp = ahead.stamp;
        },
        readBuffer_);
    // A file that is not to be deleted gives its lease back at once, and
    // so does one beyond what may be held open.
    if (group_.empty()) held_ = 0;
    if (!decoded || held_ >= holdLimit_) file.reset();
    std::string dateFromDirectory;
    const std::optional<std::string_view> when =
        RecordDate(taken.name.Held() ? taken.name.Taken() : name, stamp, dateFromDirectory);
    if (!when) {
      // Someone else took the file away after the run looked at it:
      // nothing to record, and no sign that the auto-path is gone.
      pm_.DecodedText.clear();
      work_->LeaveOut(name);
      return true;
    }
    // Only a file taken is deleted; one that could not be opened stays.
    const bool member = decoded && taken.name.Held();
    AppendRecord(*when, member ? group_.size() : DigestWriter::kNoMember);
    const std::string* current = &name;
    if (member) {
      held_ += file != nullptr;
      taken.name.Release();
      group_.push_back({taken.name.Taken(), std::move(name), stamp, std::move(file)});
      current = &group_.back().shown;
    } else {
      // A file whose decoding failed stays for the next run to try again
      // (given its name back as ahead goes).
      work_->LeaveOut(name);
    }
    ++done_;
    return !progress_ || progress_->Report(done_, work_->Total(), *current);
  }

  // Takes a file for the read-ahead crew and reads it when it is small;
  // every failure stays in f, for its turn.
  void TakeAhead(AheadFile& f) noexcept {
    try {
      f.taken = TakeFile(f.name, f.privateName, self_, options_.quietTime);
      if (f.taken.outcome != TakenFile::Outcome::kToDecode || !f.taken.file ||
          f.taken.file->Stamp().size > kReadAheadSize)
        return;
      try {
        f.taken.file->ReadInto(f.bytes, &f.stamp);
        f.read = true;
      } catch (...) {
        f.readFailure = std::current_exception();
      }
    } catch (...) {
      f.failure = std::current_exception();
    }
  }

  // The record's date: the file's time as it was read, or, where the read
  // failed, as the directory shows it now (into dateFromDirectory); none
  // when the file is gone.
  std::optional<std::string_view> RecordDate(const std::string& name, const fs::FileStamp& stamp,
                                             std::string& dateFromDirectory) {
    if (stamp.size >= 0) return dates_.For(static_cast<std::time_t>(stamp.mtime_ns / 1000000000));
    try {
      dateFromDirectory = fs::FileDateTimeText(name);
    } catch (const RuntimeError& e) {
      if (e.code() != err::kFileNotFound) throw;
      return std::nullopt;
    }
    return std::string_view(dateFromDirectory);
  }

  // Appends the next record: its head, the decoded text as it is, and its
  // tail with the record's number.
  void AppendRecord(std::string_view when, std::size_t member) {
    if (number_ == std::numeric_limits<std::int16_t>::max())
      throw RuntimeError(err::kOverflow, {}, "more records than one run can number (32767)");
    ++number_;
    // A large file's bytes are not kept for the next one.
    if (readBuffer_.capacity() > kKeptReadBuffer) std::string().swap(readBuffer_);
    record_.clear();
    AppendRecordHead(record_, when);
    const std::size_t headSize = record_.size();
    AppendRecordTail(record_, number_);
    const std::string_view pieces(record_);
    digest_->AppendRecord(pieces.substr(0, headSize), pm_.DecodedText, pieces.substr(headSize), number_, member);
    pm_.DecodedText.clear();
  }

  // Makes the group's records final, then deletes their files, several at
  // a time.  First every file is looked at again: the record of one that
  // changed since it was read, or that a writer came for, or that has a
  // second name, is taken out of the digest before anything is synced, and
  // the file gets its name back for the next run (DropChanged).  Then the
  // folder is synced (the group's takes, and the deletes of the group
  // before), the digest is synced, and the files deleted (DeleteGroup).
  // Nothing is deleted when the digest's name no longer names the file the
  // records went into.  Returns how many files are gone; the records taken
  // out take their numbers with them.
  int CommitGroup() {
    if (group_.empty()) return 0;
    const int dropped = DropChanged();
    number_ = static_cast<std::int16_t>(number_ - dropped);
    done_ -= dropped;
    if (group_.empty()) return 0;
    fs::SyncDirectory(".");
    digest_->Sync();
    digest_->CheckStillNamed();
    // Every take so far is of this group or of one before (a group's files
    // are taken only once the group before is committed).
    digest_->Commit(committedNumber_ + 1, takes_ + 1, number_ + 1);
    committedNumber_ = number_;
    return DeleteGroup();
  }

  bool Answering() const { return progress_ && progress_->AnswersWhileBusy(); }

  // CommitGroup while the progress display keeps answering: a commit takes
  // a while (a sync, then a delete for each file of up to kLargestGroup),
  // so with a display that answers while the run works it runs on a helper
  // thread and this one polls the display meanwhile; a Cancel given then is
  // seen before the next file.  The commit's failure comes back here.
  int CommitGroupAnswering() {
    if (!Answering() || group_.empty()) return CommitGroup();
    std::packaged_task<int()> task([this] { return CommitGroup(); });
    std::future<int> committed = task.get_future();
    std::thread helper(std::move(task));
    while (committed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) progress_->Poll();
    helper.join();
    return committed.get();
  }

  // Gives a file of the group its name back; one that keeps its private
  // name keeps the journal.
  void GiveBack(const FileToDelete& r) {
    if (!fs::GiveNameBack(r.name, r.shown)) ++leftTaken_;
  }

  // Takes the records of the group's files that are no longer as read out
  // of the digest, and those files out of the group; returns how many.
  int DropChanged() {
    std::vector<bool> drop(group_.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < group_.size(); ++i) {
      fs::DeleteCheck check = fs::DeleteCheck::kUnchanged;
      try {
        check = fs::ChangeSinceRead(group_[i].name, group_[i].stamp, group_[i].held.get());
      } catch (const RuntimeError&) {
        // Gone, or it cannot be looked at: the delete looks again and says.
      }
      if (check == fs::DeleteCheck::kUnchanged) continue;
      drop[i] = any = true;
      if (check == fs::DeleteCheck::kBeingWritten) writing_.push_back(group_[i].shown);
      work_->LeaveOut(group_[i].shown);
    }
    if (!any) return 0;
    const int dropped = digest_->Drop(drop);
    std::vector<FileToDelete> kept;
    kept.reserve(group_.size());
    for (std::size_t i = 0; i < group_.size(); ++i) {
      if (!drop[i]) {
        kept.push_back(std::move(group_[i]));
        continue;
      }
      // The writer that broke the lease goes on once the file is closed.
      group_[i].held.reset();
      GiveBack(group_[i]);
    }
    group_ = std::move(kept);
    return dropped;
  }

  // Deletes the files of the group, except one that changed or that a
  // writer came for after all (its record stays; the file gets its name back
  // and is converted again).  A failed delete does not stop the others, whose
  // records are safe; the first failure in the order of the records is
  // passed on afterwards, once.  The deletes are made durable with the next
  // group's takes, or at the run's end.  Returns how many files are gone.
  int DeleteGroup() {
    std::vector<fs::DeleteResult> results;
    deleter_.Delete(group_, results, options_.quietTime);
    int deleted = 0;
    std::optional<RuntimeError> first;
    for (std::size_t i = 0; i < group_.size(); ++i) {
      switch (results[i].outcome) {
        case fs::DeleteResult::Outcome::kBeingWritten:
          writing_.push_back(group_[i].shown);
          work_->LeaveOut(group_[i].shown);
          GiveBack(group_[i]);
          break;
        case fs::DeleteResult::Outcome::kChanged:
          work_->LeaveOut(group_[i].shown);
          GiveBack(group_[i]);
          break;
        case fs::DeleteResult::Outcome::kFailed:
          if (!first) first = RuntimeError(results[i].code, group_[i].shown);
          work_->LeaveOut(group_[i].shown);
          GiveBack(group_[i]);
          break;
        case fs::DeleteResult::Outcome::kDeleted:
        case fs::DeleteResult::Outcome::kGone:  // someone else removed it: gone as it should be
          ++deleted;
          break;
      }
    }
    group_.clear();
    if (first) {
      // The deletes that were done are made durable before the failure ends
      // the run.
      fs::SyncDirectory(".");
      throw *first;
    }
    return deleted;
  }

  // The last group committed: signs the digest, ends the journal, lets go
  // of the folder and shows the digest.
  ConvertOutcome Finish() {
    report_.converted += CommitGroupAnswering();
    EndProgress();
    // The last group's deletes are made durable.
    fs::SyncDirectory(".");
    // A file its writer renamed or removed meanwhile is not left for the
    // next run.
    const int leftWriting = StillThere(writing_);
    if (done_ == 0) return FinishWithoutRecords(leftWriting);
    digest_->Append(SignatureLine());
    digest_->Close();
    // Everything is final: the journal goes, and its going is made durable.
    digest_->EndJournal(leftTaken_ > 0);
    fs::SyncDirectory(".");
    // What stays in the folder: with the list done, the files left out that
    // are still there; a stopped run's untaken files are counted where they
    // lie.
    report_.remaining = report_.cancelled ? work_->CountInDirectory() : StillThere(work_->LeftOut());
    // The folder is another run's again while this one's digest is shown.
    lock_.reset();
    // A stopped run says so, and what it did, before the digest is shown.
    if (report_.cancelled) ui_.MsgBox(StoppedText(report_, leftWriting), msg::kOk, {});
    report_.firstRecordOffset = digest_->FirstRecordOffset();
    if (leftWriting > 0 && !report_.cancelled) report_.notices.push_back({LeftWritingText(leftWriting), {}});
    if (std::optional<RunNotice> others = OthersNotice()) report_.notices.push_back(std::move(*others));
    return ConvertOutcome::kConverted;
  }

  // Every file was left out: records there may have been, all taken back
  // again, so the digest holds nothing new that is not final, and the
  // journal goes.  Nothing to append or show.
  ConvertOutcome FinishWithoutRecords(int leftWriting) {
    digest_->Close();
    digest_->EndJournal(leftTaken_ > 0);
    digest_->RemoveIfCreatedEmpty();
    fs::SyncDirectory(".");
    lock_.reset();
    if (leftWriting > 0)
      ui_.MsgBox(LeftWritingText(leftWriting), msg::kOk, {});
    else if (others_.empty())
      ui_.MsgBox("No formpost files in directory: " + pm_.AutoPath, msg::kOk, {}, NoFilesDetail(pm_, ui_));
    TellOfOthers();
    return ConvertOutcome::kNoFiles;
  }

  // Names, once, the files of other users the run left alone: formposts it
  // may not take, and files of the run's names that are not the user's own.
  std::optional<RunNotice> OthersNotice() const {
    std::vector<std::string> names = others_;
    names.insert(names.end(), recovery_.passedOver.begin(), recovery_.passedOver.end());
    if (names.empty()) return std::nullopt;
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : "\n") + fs::JoinPath(pm_.AutoPath, n);
    return RunNotice{"Files of other users, left as they are: " + std::to_string(names.size()),
                     "They are not yours to convert or delete; their owners convert them.\n" + list};
  }
  void TellOfOthers() {
    if (const std::optional<RunNotice> others = OthersNotice()) ui_.MsgBox(others->prompt, msg::kOk, {}, others->detail);
  }

  // After a failure: keeps what was done, lets go of the folder and says
  // why the run ended.
  ConvertOutcome Recover(const Failure& failure) {
    ahead_.Drop();
    EndProgress();
    KeepWhatWasDone();
    lock_.reset();
    return EndWithFailure(pm_, ui_, failure.code, failure.error, failure.refused, report_);
  }

  // What was done stays done: records written before the failure are made
  // durable and their files deleted; when that cannot be, they are cut off
  // and their files get their names back for the next run.  Where even that
  // cannot be done, the files stay under their private names with the
  // journal, and the next run finds their records whole, or gives them back.
  void KeepWhatWasDone() {
    if (!digest_) return;
    bool whole = false;
    try {
      CommitGroup();
      // A record kept in the buffer (a file whose decoding failed) reaches
      // the file now, while the folder is still this run's: once the lock
      // is gone, another run may be appending.
      digest_->Close();
      whole = true;
    } catch (const RuntimeError&) {
      whole = digest_->Rollback();
    } catch (const std::bad_alloc&) {
      whole = digest_->Rollback();
    }
    if (whole) {
      for (FileToDelete& r : group_) {
        r.held.reset();
        GiveBack(r);
      }
    } else {
      leftTaken_ += static_cast<int>(group_.size());
    }
    group_.clear();
    try {
      fs::SyncDirectory(".");
    } catch (const RuntimeError&) {
    }
    // Records that could not be cut off keep the journal, for the next run
    // to cut off what is torn.
    digest_->EndJournal(leftTaken_ > 0 || !whole);
    // A digest this run created and could not write a record to is no
    // file of the day's: it goes again.
    if (whole) digest_->RemoveIfCreatedEmpty();
    digest_.reset();
    try {
      fs::SyncDirectory(".");
    } catch (const RuntimeError&) {
      // Nothing more can be done; the failure is reported after this.
    }
  }

  void EndProgress() {
    if (progress_) progress_->Finish();
    progress_ = nullptr;
  }

  PostModule& pm_;
  Prompter& ui_;
  const Clock& clock_;
  const ConvertOptions& options_;
  ConvertReport& report_;
  std::unique_ptr<fs::DirectoryLock> lock_;
  std::unique_ptr<DigestWriter> digest_;
  std::unique_ptr<WorkList> work_;
  // The records appended since the last commit, with their files; those
  // within holdLimit_ are kept open from their read to their delete.
  std::vector<FileToDelete> group_;
  std::size_t groupLimit_ = kFirstGroup;
  std::size_t holdLimit_ = 0;
  std::size_t held_ = 0;
  fs::GroupDeleter deleter_{options_.sharedDeletes ? fs::GroupDeleter::DefaultThreads() : 1u,
                           std::chrono::microseconds(0)};
  ProgressSink* progress_ = nullptr;
  std::vector<std::string> writing_;  // the files left for the writers that still held them
  std::vector<std::string> others_;   // other users' files, left to them
  RecoveryReport recovery_;
  std::string runId_;
  std::uint64_t takes_ = 0;          // the files taken so far, numbering their private names
  int leftTaken_ = 0;                // files that could not be given their names back
  std::int16_t committedNumber_ = 0;  // the last record's number that is final
  std::optional<fs::FileStamp> self_;  // the running program's own file
  std::int16_t number_ = 0;            // the last record's number
  int done_ = 0;                       // the records appended (and not taken back)
  // Kept from file to file: the bytes read, the record, the date texts.
  std::string readBuffer_, record_;
  DateTimeTexts dates_;
  // The files of the group to come, opened and read a few ahead (TakeAhead).
  // Declared last, so that its threads end before the members they use go.
  ReadAhead<AheadFile> ahead_{options_.readAhead ? ReadAheadHelpers() : 0u, kReadAheadWindow,
                              [this](AheadFile& f) { TakeAhead(f); }};
};
}  // namespace

bool IsProtectedName(const std::string& name, const std::string& digestFile, bool inProgramDir) {
  return name == digestFile || LooksLikeDigestName(name) || name == kSettingsFileName || name == kSettingsTempName ||
         name == kCollectedFileName || name == kCollectedTempName || name.rfind(kCollectorTempPrefix, 0) == 0 ||
         name.rfind(kConvertFilePrefix, 0) == 0 || name == kCollectorLogName || name == kCollectorOldLogName ||
         fs::IsSaveCopyName(name) ||
         (inProgramDir && (name == kProgramFileName || name == kCollectorFileName));
}

ConvertOutcome ConvertRun(PostModule& pm, Prompter& ui, const Clock& clock, const ConvertOptions& options,
                          ConvertReport& report) {
  report = {};
  return ConvertSession(pm, ui, clock, options, report).Run();
}

ConvertOutcome ShowConvertedDigest(PostModule& pm, Prompter& ui, const SetTextFn& setText, ConvertReport& report) {
  ShownDigest shown;
  try {
    shown = ShowDigest(pm, ui, setText, report.firstRecordOffset);
  } catch (const RuntimeError& e) {
    // As a failure of the run's own steps: the digest is not shown and
    // TextChanged stays as it was.
    return EndWithFailure(pm, ui, e.code(), e, false, report);
  } catch (const std::bad_alloc&) {
    return EndWithFailure(pm, ui, err::kOutOfMemory, std::nullopt, false, report);
  }
  pm.TextChanged = 0;
  if (shown.shown) {
    // The text area now holds the digest, not the document that was open:
    // the digest is the document, so that a record ticked and saved is
    // written to the digest itself, never over the earlier document's file.
    pm.CurrentFile = pm.Origin.name;
    pm.DocumentLineEnd = editor::LineEnd::kCrLf;
    report.firstRecordLine = shown.lineOfFrom;
  }
  for (const RunNotice& n : report.notices) ui.MsgBox(n.prompt, msg::kOk, {}, n.detail);
  return shown.shown ? ConvertOutcome::kShown : ConvertOutcome::kTooLong;
}

ConvertOutcome ConvertAndShow(PostModule& pm, Prompter& ui, const Clock& clock, const SetTextFn& setText,
                              const ConvertOptions& options, ConvertReport* report) {
  ConvertReport unused;
  ConvertReport& done = report ? *report : unused;
  const ConvertOutcome outcome = ConvertRun(pm, ui, clock, options, done);
  return outcome == ConvertOutcome::kConverted ? ShowConvertedDigest(pm, ui, setText, done) : outcome;
}

void ReserveDescriptorsForRuns() {
  // The first 256 descriptors stay for everything else; the group's files
  // are held above them.
  fs::ReserveDescriptorTable(256 + fs::FilesThatMayStayOpen(kLargestGroup));
}

}  // namespace korrimo
