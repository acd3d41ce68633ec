// The names of the program's own files and of the mail collector's, which a
// convert run never takes for formposts, whatever the file filter says.
// Shared by the convert run and the collector, which writes these files.
// The copies a document's save writes first beside it (a name ending in
// fs::kSaveCopySuffix, file_writing.h) are the program's own as well.
#pragma once

namespace korrimo {

// The name of the program's executable, which a run in the program's own
// directory never converts.
inline constexpr const char* kProgramFileName = "korrimo";

// The form mail collector's own files, which no run converts either: its
// executable beside the program, the memory of what it collected beside the
// settings file (and that file's temporary name), and the temporary files
// it writes formposts through (the prefix and the rest of the name).
inline constexpr const char* kCollectorFileName = "korrimo-collect";
inline constexpr const char* kCollectedFileName = "korrimo-collect.seen";
inline constexpr const char* kCollectedTempName = "korrimo-collect.seen.new";
inline constexpr const char* kCollectorTempPrefix = ".korrimo-collect.";
// The collector's log beside the settings file, and its older half.
inline constexpr const char* kCollectorLogName = "korrimo-collect.log";
inline constexpr const char* kCollectorOldLogName = "korrimo-collect.log.old";

}  // namespace korrimo
