// Lines of a text, split as sequential text files are read.
#pragma once

#include <cstddef>
#include <string_view>

namespace korrimo::fs {

// Splits text into lines the way sequential text files are read: a line ends
// at a carriage return, at carriage return plus line feed, or at a lone line
// feed; the line end is not part of the line; a last line without a line end
// is a line too; an empty text has no lines.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Gives the next line; false when nothing is left.
  bool Next(std::string_view& line);
  // The line end that ended the last line given ("" for a last line without one).
  std::string_view LastLineEnd() const { return last_end_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view last_end_;
};

}  // namespace korrimo::fs
