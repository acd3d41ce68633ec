// The convert command's work: every formpost file of the auto-path becomes a
// numbered record of today's digest file, and the digest is shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app/post_module.h"
#include "core/app/reserved_names.h"
#include "core/convert/digest.h"
#include "core/platform/clock.h"
#include "core/ui/prompter.h"

namespace korrimo {

enum class ConvertOutcome {
  kShown,    // the digest is in the text area
  kTooLong,  // the digest was written but is too long to show
  kNoFiles,  // nothing to convert; nothing was written
  kEnded,    // a failure ended the run (reported; what was done stays done)
  kConverted,  // records were written: the digest is the caller's to show (ShowConvertedDigest)
};

struct ConvertOptions {
  // The record number before the run's first record (0: the first record is
  // number 1).  Lets a test reach the counter's limit without 32767 files.
  std::int16_t recordsBefore = 0;
  // Learn of files that arrive during the run from the system's change
  // notifications; without them the directory is listed again after each
  // group of deletions.
  bool useChangeNotifications = true;
  // Where the system cannot tell whether another process holds a file open
  // for writing, a file that changed less than this long ago is taken to be
  // still being written, and is left for the next run.
  std::chrono::milliseconds quietTime{2000};
  // The run's means to speed, each on by default and changing nothing of what
  // a run does, only how fast; the benchmark turns one off at a time to
  // measure what it gains.  readAhead: a crew of threads takes and reads the
  // files a few ahead of their records.  sharedDeletes: a group's files are
  // deleted from several threads.
  bool readAhead = true;
  bool sharedDeletes = true;
};

// A message the run leaves for its caller to show once the digest is shown.
struct RunNotice {
  std::string prompt;
  std::string detail;
};

// What a run did, for the window to show.
struct ConvertReport {
  int converted = 0;   // formpost files whose records were written and that were deleted
  int remaining = 0;   // formpost files the filter matches that stay in the auto-path
  bool cancelled = false;
  // The code of the failure that ended the run (ConvertOutcome::kEnded), the
  // one its message gives ("auto!fuct: 61"; 53 when the auto-path dialog
  // was opened instead); 0 when no failure ended it.
  int failureCode = 0;
  // ConvertOutcome::kConverted: where in the digest file (pm.DigestFile)
  // this run's first record begins, and what is to be told once the digest
  // is shown (files left for their writers, other users' files).
  std::int64_t firstRecordOffset = 0;
  std::vector<RunNotice> notices;
  // Set by ShowConvertedDigest: the line of the shown digest where this
  // run's first record begins.
  std::size_t firstRecordLine = 0;
};

// True when the bare name is one the run never converts, whatever the filter
// says: today's digest, any file named like a digest, the settings file and
// its temporary file, the collector's memory and temporary files, the
// copies a save of a document writes first (and leaves when it is cut
// short), and the program and the collector themselves when the run is in
// their directory.
bool IsProtectedName(const std::string& name, const std::string& digestFile, bool inProgramDir);

// Runs the command up to the digest shown: makes AutoPath current, finishes
// or undoes a run of the folder that was cut short (its journal,
// run_journal.h), converts the files from the end of the sorted list,
// deleting each once its record is on disk for good and written down in the
// journal, and appends the signature line.  A run that wrote records gives
// kConverted, and the caller shows the digest (ShowConvertedDigest).
// Every submission is recorded exactly once, also across kills and power
// cuts.  A digest that is not the user's own regular file with one name (a
// link, a folder, a FIFO, another user's file, a second name of a file) is
// refused, naming it in the message's detail, and nothing is converted.  A file whose decoding failed keeps its record but
// stays in the directory, left out for the rest of the run.  So does a file
// that another process still holds open for writing, or that still has a
// second name (a collector delivering it): it is neither recorded nor
// deleted, and the run's end says how many were left so.  The run holds
// the folder's lock throughout; while another run holds it, it waits, says
// so through the progress display, and ends when the user cancels.  The
// running program's own file is never converted, whatever its name.
// Failures end the run: file not found (53) opens the auto-path dialog, any
// other code shows "auto!fuct: " and the code (7 when memory ran out).
// A run the user cancels says in one message, before the digest is shown,
// how many formposts it converted and how many stay.  What the run did goes
// into report.
ConvertOutcome ConvertRun(PostModule& pm, Prompter& ui, const Clock& clock, const ConvertOptions& options,
                          ConvertReport& report);

// The end of a run that gave kConverted: shows the digest it wrote, read
// once (ShowDigest), clears TextChanged, makes the digest the document
// (CurrentFile names it) when it was shown, sets report.firstRecordLine, and
// then tells the run's notices.  The digest shown is the document, so that
// a record ticked and saved is written to the digest itself.  Gives kShown,
// or kTooLong when the digest is too long for the text area.  A failure
// ends the command as the run's own failures do (file not found opens the
// auto-path dialog, any other code shows "auto!fuct: " and the code): the
// digest is not shown, TextChanged stays, and kEnded is given.
ConvertOutcome ShowConvertedDigest(PostModule& pm, Prompter& ui, const SetTextFn& setText, ConvertReport& report);

// ConvertRun and, when it converted, ShowConvertedDigest: the whole command
// for a caller that adds no window's steps of its own (a command line, a
// test).
ConvertOutcome ConvertAndShow(PostModule& pm, Prompter& ui, const Clock& clock, const SetTextFn& setText,
                              const ConvertOptions& options = {}, ConvertReport* report = nullptr);

// Makes room in the process's table of open files, once, for every file a
// run may keep open.  Called early in main, before any thread starts: in a
// process with threads, the table's growth during a run would wait for the
// kernel at every doubling.
void ReserveDescriptorsForRuns();

}  // namespace korrimo
