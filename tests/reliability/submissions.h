// Formpost files with known contents, and the check that none of them was
// lost: each is still in its directory unchanged, or the digest holds its
// complete record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/convert/convert_run.h"
#include "support/scripted_prompter.h"

namespace korrimo::test {

// One conversion of a formpost directory ("form*") on 1 July 1997, with the
// prompts scripted: the run the reliability tests drive.
struct Conversion {
  Conversion(const std::string& appDir, const std::string& autoPath) {
    pm.AppDir = appDir;
    pm.AutoPath = autoPath;
    pm.FileFilter = "form*";
    pm.CrLf = "\r\n";
    clock.SetDate(1997, 7, 1);
  }
  ConvertOutcome Run() {
    return ConvertAndShow(
        pm, ui, clock,
        [this](const std::string& text) {
          shown = text;
          ++shownCount;
        },
        options);
  }
  PostModule pm;
  ConvertOptions options;
  ScriptedPrompter ui;
  FixedClock clock;
  std::string shown;   // the digest the text area was given
  int shownCount = 0;  // how often it was given one
};

struct Submission {
  std::string name;     // bare file name
  std::string bytes;    // the file as the mail client wrote it
  std::string decoded;  // what its record must hold
};

// n submissions named prefix + a five-digit number, each with a unique id and
// a seeded mix of "+", escapes and non-ASCII bytes.  The decoded text is
// built beside the encoded one, piece by piece, not by the decoder.
std::vector<Submission> MakeSubmissions(int n, std::uint32_t seed, const std::string& prefix = "form");
void WriteSubmissions(const std::string& dir, const std::vector<Submission>& subs);

// What a digest file holds, read record by record.
struct DigestScan {
  std::map<std::string, int> complete;  // decoded text of each complete record -> how often
  int torn = 0;                         // record starts that do not run to a complete record
  int signatures = 0;
  int stray = 0;                        // lines that are neither (the ends of torn records)
  bool startsAtLineStarts = true;       // every record and signature begins a line
  bool endsWithSignature = false;
};
DigestScan ScanDigest(const std::string& digest);

// Every submission is either in dir with its original bytes, or has a
// complete record in the digest; nothing else is in dir (but the run's own
// journal and files it renamed to delete them): no other entry of any kind
// (file, directory, link, FIFO), and each original a regular file.
::testing::AssertionResult NothingLost(const std::string& dir, const std::string& digestName,
                                       const std::vector<Submission>& subs);

// The names of every entry in dir but "." and ".." (files, directories,
// links, FIFOs, ...), sorted.
std::vector<std::string> FilesIn(const std::string& dir);

}  // namespace korrimo::test
