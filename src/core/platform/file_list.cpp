/*
 * Matches names against a wildcard pattern and keeps a sorted snapshot of a directory's matching
 * files, which changes only on Refresh.
 */
#include "core/platform/file_list.h"

#include <algorithm>

#include "core/platform/directories.h"

namespace korrimo {

bool MatchPattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  // Iterative wildcard match with backtracking to the last "*": linear in
  // practice, never exponential.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and retry: "a*bc" on "abbc" fails at the second
      // b, then matches with the star covering the first.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void FileList::Refresh() {
  std::vector<std::string> all = fs::ListRegularFiles(Path.empty() ? "." : Path);
  std::vector<std::string> kept;
  kept.reserve(all.size());
  for (auto& name : all) {
    if (MatchPattern(Pattern, name)) kept.push_back(std::move(name));
  }
  std::sort(kept.begin(), kept.end());
  // Replaced only at the end, so a listing that throws leaves the previous names.
  names_ = std::move(kept);
}

}  // namespace korrimo
