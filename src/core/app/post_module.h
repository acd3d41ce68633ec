// The program's shared state: one object, owned by the application and
// handed to the routines that use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app/document_origin.h"
#include "core/platform/file_list.h"

namespace korrimo {

struct PostModule {
  // The application directory, without a trailing "/": the folder that
  // stands for the program's own (the current directory at start, the default
  // auto-path).  The executable's directory in a portable installation, the
  // per-user data folder in a system-wide one (app/program_folders.h), the
  // one tests give.
  std::string AppDir;
  // The executable's own directory; empty when it is AppDir.
  std::string ProgramDir;

  std::string CurrentFile;   // the document's file name; "noname" when untitled
  std::string AutoPath;      // the setting "path": the formpost directory
  std::string FileFilter;    // the setting "filter": the formpost name pattern
  std::string IniPath;       // AppDir + "/korrimo.ini", or the per-user settings file
  std::string CrLf;          // carriage return, line feed
  std::int16_t TextChanged = 0;  // 1 while the text area holds unsaved changes
  std::string DecodedText;   // the decoder's output for the current file
  std::string DigestFile;    // bare name of the current conversion's digest file
  std::int16_t RecentCount = 0;  // number of recent-files entries
  // The recent-files entries' file names, entry 1 first (RecentCount of them).
  std::vector<std::string> RecentFiles;
  // The line end the document is written with: the one its file used when it
  // was loaded; carriage return and line feed for new documents and digests.
  editor::LineEnd DocumentLineEnd = editor::LineEnd::kCrLf;
  // The file the text was loaded from or last saved to, as it was then; a
  // save over it first makes sure no one else changed it meanwhile.
  editor::DocumentOrigin Origin;

  // The main window's hidden file list of formpost files.
  FileList File1;
};

}  // namespace korrimo
