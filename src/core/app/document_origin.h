// What the program keeps of its document's file (PostModule holds it; the
// editor's document functions fill it in and look at it): the line end the
// file used and the file as the text was taken from it.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform/file_stamp.h"

namespace korrimo::editor {

enum class LineEnd { kCrLf, kLf };

// The file a document's text came from (or was last written to), as it was
// then.  An empty name: the text belongs to no file.
struct DocumentOrigin {
  std::string name;
  fs::FileStamp stamp;
  std::int64_t changed_ns = 0;  // its change time (fs::ChangeTime)
};

}  // namespace korrimo::editor
