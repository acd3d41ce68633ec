#include "convert/convert_run.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "convert/formpost_decoder.h"
#include "platform/dir_watch.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace korrimo {
namespace {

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
    fs::FileStamp sa = fs::StatFile(a), sb = fs::StatFile(b);
    return sa.dev == sb.dev && sa.ino == sb.ino;
  } catch (const RuntimeError&) {
    return false;
  }
}

// The digest file of the run: opened on the first record and kept open.
// Records are appended to it and made durable in groups; a group that could
// not be made durable is cut off again, so that the file never ends in a torn
// record.
class DigestWriter {
 public:
  explicit DigestWriter(std::string name) : name_(std::move(name)) {}

  void Append(const std::string& bytes) {
    if (broken_) throw RuntimeError(brokenCode_, name_);
    try {
      if (!out_) Open();
      out_->Write(bytes);
    } catch (const RuntimeError& e) {
      // Nothing is made durable again in this run: cut off what was
      // appended since the last sync, bytes still buffered included, so
      // that closing the file cannot write them after the failure.
      Rollback();
      Break(e.code());
      throw;
    }
  }

  // Makes every appended byte durable, and the digest's directory entry at
  // the first sync of the run.  After a failed sync nothing is taken as
  // durable again in this run: the kernel may have dropped the data.
  void Sync() {
    if (broken_) throw RuntimeError(brokenCode_, name_);
    if (!out_) return;
    try {
      out_->Sync();
      // The directory entry is synced once a run: the digest may have been
      // created by an earlier run that was cut short before it synced.
      if (!directorySynced_) {
        fs::SyncDirectory(".");
        directorySynced_ = true;
      }
      durableSize_ = out_->Size();
    } catch (const RuntimeError& e) {
      Break(e.code());
      throw;
    }
  }

  // Cuts off what was appended since the last sync; best effort.
  void Rollback() noexcept {
    if (!out_) return;
    try {
      out_->Truncate(durableSize_);
    } catch (const RuntimeError&) {
      // The next run repairs a torn end before it appends.
    }
  }

  void Close() {
    if (out_) out_->Close();
    out_.reset();
  }

 private:
  void Open() {
    // A run that was cut short (a crash, a power cut) may have left a record
    // without its line end: start on a line of our own.
    std::string tail;
    if (fs::FileExists(name_)) tail = fs::ReadTail(name_, 2);
    out_ = std::make_unique<fs::OutputFile>(name_, fs::OutputFile::Mode::kAppend);
    durableSize_ = out_->Size();
    if (!tail.empty() && tail.back() != '\n') out_->Write(tail.back() == '\r' ? "\n" : "\r\n");
  }
  void Break(int code) {
    broken_ = true;
    brokenCode_ = code;
  }

  std::string name_;
  std::unique_ptr<fs::OutputFile> out_;
  std::int64_t durableSize_ = 0;
  bool directorySynced_ = false;
  bool broken_ = false;
  int brokenCode_ = 0;
};

// The files still to convert, in name order; the last is taken first.  Files
// that come into the directory during the run join it, from change
// notifications where the system gives them and from a new listing of the
// directory otherwise.
class WorkList {
 public:
  WorkList(PostModule& pm, bool programDir, bool watch)
      : pm_(pm), programDir_(programDir), watcher_(watch ? "." : "") {}

  void Fill() {
    pm_.File1.Refresh();
    for (const std::string& name : pm_.File1.Names()) Offer(name, false);
  }
  bool Empty() const { return pending_.empty(); }
  int Total() const { return total_; }

  std::string TakeLast() {
    auto last = std::prev(pending_.end());
    std::string name = std::move(*last);
    pending_.erase(last);
    return name;
  }

  // Never converted again in this run.
  void LeaveOut(const std::string& name) { leftOut_.insert(name); }

  // Takes in the files that arrived; lists the directory when the
  // notifications cannot tell (or, without them, when asked to).
  void TakeArrivals(bool relistWithoutWatcher) {
    if (watcher_.Available()) {
      std::vector<std::string> names;
      bool complete = watcher_.Take(names);
      for (const std::string& n : names) Offer(n, true);
      if (complete) return;
    } else if (!relistWithoutWatcher) {
      return;
    }
    pm_.File1.Refresh();
    for (const std::string& name : pm_.File1.Names()) Offer(name, true);
  }

 private:
  void Offer(const std::string& name, bool arrival) {
    if (!MatchPattern(pm_.File1.Pattern, name) || IsProtectedName(name, pm_.DigestFile, programDir_) ||
        leftOut_.count(name) || pending_.count(name))
      return;
    if (arrival) {
      // Arrivals are taken in after a group's deletes: a notification or
      // listing may name a file that is gone by then, or that is no regular
      // file (a symbolic link is none: it is neither followed nor deleted).
      try {
        if (!fs::IsRegularFileEntry(name)) return;
      } catch (const RuntimeError&) {
        return;
      }
    }
    pending_.insert(name);
    ++total_;
  }

  PostModule& pm_;
  bool programDir_;
  fs::DirectoryWatcher watcher_;
  std::set<std::string> pending_;
  std::set<std::string> leftOut_;
  int total_ = 0;
};

struct Recorded {
  std::string name;
  fs::FileStamp stamp;
};

// Makes the group's records durable, then deletes their files.  A file that
// changed after it was read (a mail client still writing it) is not deleted
// and left for the next run.  A failed delete does not stop the others, whose
// records are safe; the first failure is passed on afterwards.
void CommitGroup(DigestWriter& digest, std::vector<Recorded>& group, WorkList& work) {
  if (group.empty()) return;
  digest.Sync();
  std::optional<RuntimeError> first;
  for (const Recorded& r : group) {
    try {
      if (fs::StatFile(r.name) != r.stamp) {
        work.LeaveOut(r.name);
        continue;
      }
      fs::DeleteFile(r.name);
    } catch (const RuntimeError& e) {
      // A file that someone else removed meanwhile is gone as it should be.
      if (e.code() == err::kFileNotFound) continue;
      if (!first) first = e;
    }
  }
  group.clear();
  if (first) throw *first;
}

// Records are made durable in groups that grow from a few files to many, so
// that a long run syncs the disk a handful of times rather than once a file.
constexpr std::size_t kFirstGroup = 16;
constexpr std::size_t kLargestGroup = 2048;

void ReportFailure(Prompter& ui, int code) {
  ui.MsgBox("auto!fuct: " + std::to_string(code), msg::kOk, {});
}

}  // namespace

bool IsProtectedName(const std::string& name, const std::string& digestFile, bool inProgramDir) {
  return name == digestFile || LooksLikeDigestName(name) || name == kSettingsFileName || name == kSettingsTempName ||
         (inProgramDir && name == kProgramFileName);
}

ConvertOutcome ConvertRun(PostModule& pm, Prompter& ui, const Clock& clock, const SetTextFn& setText,
                          const ConvertOptions& options) {
  std::unique_ptr<DigestWriter> digest;
  std::unique_ptr<WorkList> work;
  std::vector<Recorded> group;
  ProgressSink* progress = nullptr;
  try {
    EnterAutoPath(pm.AutoPath);
    pm.DigestFile = DigestFileName(clock.Now());
    pm.File1.Path = pm.AutoPath;
    pm.File1.Pattern = pm.FileFilter;
    // The watch starts before the listing, so that no arrival falls between.
    const bool programDir = SameDirectory(".", pm.AppDir) || SameDirectory(".", pm.ProgramDir);
    work = std::make_unique<WorkList>(pm, programDir, options.useChangeNotifications);
    work->Fill();
    if (work->Empty()) {
      ui.MsgBox("No formpost files in directory: " + pm.AutoPath, msg::kOk, {});
      return ConvertOutcome::kNoFiles;
    }

    digest = std::make_unique<DigestWriter>(pm.DigestFile);
    progress = ui.BeginProgress("Korrimo");
    std::int16_t number = options.recordsBefore;
    std::size_t groupLimit = kFirstGroup;
    int done = 0;
    pm.DecodedText.clear();
    for (;;) {
      if (work->Empty()) {
        // Deleting the group's files may make room for arrivals; look again.
        CommitGroup(*digest, group, *work);
        work->TakeArrivals(true);
        if (work->Empty()) break;
      }
      const std::string name = work->TakeLast();
      fs::FileStamp stamp;
      const bool decoded = DecodeFormpostFile(pm, ui, name, &stamp);
      if (number == std::numeric_limits<std::int16_t>::max()) throw RuntimeError(err::kOverflow, "record number");
      ++number;
      const std::string when =
          stamp.size >= 0 ? fs::FormatDateTime(static_cast<std::time_t>(stamp.mtime_ns / 1000000000))
                          : fs::FileDateTimeText(name);
      digest->Append(FormatRecord(when, pm.DecodedText, number));
      pm.DecodedText.clear();
      if (decoded) {
        group.push_back({name, stamp});
      } else {
        // A file whose decoding failed stays for the next run to try again.
        work->LeaveOut(name);
      }
      ++done;
      if (progress && !progress->Report(done, work->Total(), name)) break;  // the user stopped the run
      if (group.size() >= groupLimit) {
        CommitGroup(*digest, group, *work);
        groupLimit = std::min(groupLimit * 2, kLargestGroup);
        // Files that arrived meanwhile join the list; looking once a group
        // rather than once a file costs no system call per file.
        work->TakeArrivals(false);
      }
    }
    CommitGroup(*digest, group, *work);
    if (progress) progress->Finish();
    progress = nullptr;

    digest->Append(SignatureLine());
    digest->Close();

    const bool shown = ShowDigest(pm, ui, setText);
    pm.TextChanged = 0;
    if (!shown) return ConvertOutcome::kTooLong;
    // The text area now holds the digest, not the document that was open: a
    // later save must not write it over that document's file.
    pm.CurrentFile = "noname";
    pm.DocumentLineEnd = editor::LineEnd::kCrLf;
    return ConvertOutcome::kShown;
  } catch (const RuntimeError& e) {
    if (progress) progress->Finish();
    // What was done stays done: records written before the failure are made
    // durable and their files deleted; when that cannot be, they are cut off
    // and their files stay for the next run.
    if (digest) {
      try {
        CommitGroup(*digest, group, *work);
      } catch (const RuntimeError&) {
        digest->Rollback();
      }
    }
    if (e.code() != err::kFileNotFound) {
      ReportFailure(ui, e.code());
      return ConvertOutcome::kEnded;
    }
  }
  // File not found: the user may choose another auto-path.  A failure while
  // the dialog opens ends the command with its code, also when it is another
  // "file not found", rather than opening the dialog again and again.
  try {
    ui.AutoPathDialog();
  } catch (const RuntimeError& e) {
    ReportFailure(ui, e.code());
  }
  return ConvertOutcome::kEnded;
}

}  // namespace korrimo
