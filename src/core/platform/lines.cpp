#include "core/platform/line_cursor.h"

// Splitting text into lines is the same on every system.
namespace korrimo::fs {

bool LineCursor::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  std::size_t end = pos_;
  while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
  line = text_.substr(pos_, end - pos_);
  std::size_t after = end;
  if (end < text_.size()) {
    after = end + 1;
    if (text_[end] == '\r' && after < text_.size() && text_[after] == '\n') ++after;
  }
  last_end_ = text_.substr(end, after - end);
  pos_ = after;
  return true;
}

}  // namespace korrimo::fs
