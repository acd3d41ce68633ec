// The file list: the regular files of one directory whose names match a
// pattern, bare names sorted by name in byte order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korrimo {

// "*" matches any run of characters (also none), "?" exactly one; every other
// character matches itself, case-sensitively.  An empty pattern matches no
// name: a settings file without a filter must not hand every file of a
// folder to the convert command.
bool MatchPattern(std::string_view pattern, std::string_view name);

class FileList {
 public:
  std::string Path;
  std::string Pattern;

  // Reads the directory again.  Throws RuntimeError when it cannot be read.
  void Refresh();
  int ListCount() const { return static_cast<int>(names_.size()); }
  const std::string& List(int i) const { return names_.at(static_cast<std::size_t>(i)); }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

}  // namespace korrimo
