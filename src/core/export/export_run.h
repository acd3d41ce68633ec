// Reading digests for the CSV export, and the korrimo-export command line.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/app/program_folders.h"
#include "core/export/csv_export.h"

namespace korrimo::exporter {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;    // EX_USAGE: the options are wrong
inline constexpr int kExitData = 65;     // EX_DATAERR: a named file holds no record
inline constexpr int kExitNoInput = 66;  // EX_NOINPUT: a file or folder to read cannot be read
inline constexpr int kExitIo = 74;       // EX_IOERR: the CSV could not be written

// The digest at path, read and parsed (a failure to read throws RuntimeError).
csv::DigestRecords ReadDigest(const std::string& path);

// Every digest of the folder (names "d_m_yy.txt"), dated from..to where they
// are given, in date order (a failure to read throws RuntimeError).
std::vector<csv::DigestRecords> ReadFolderDigests(const std::string& dir, std::optional<csv::Date> from = {},
                                                  std::optional<csv::Date> to = {});

// Sorts digests by date, those without one after them, each group in the
// order given.
void SortByDate(std::vector<csv::DigestRecords>& digests);

// Where korrimo-export runs: its executable's folder (which decides where
// korrimo.ini is, as for korrimo-collect beside it), the environment of the
// per-user folders, where the CSV and the messages go, and the separator
// when none is asked for.
struct ExportContext {
  std::string programDir;
  FolderEnvironment folders;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  char separator = ',';
};

// Runs the command with the arguments after the program name; gives the exit
// code.
int RunExport(const std::vector<std::string>& args, const ExportContext& context);

// The text --help prints.
std::string UsageText();

}  // namespace korrimo::exporter
