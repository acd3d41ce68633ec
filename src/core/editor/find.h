// Edit > find: the texts of the find box both front ends show, and the
// search that goes on from the top when it reaches the end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korrimo::editor {

inline constexpr const char* kFindTitle = "find";
inline constexpr const char* kFindWhat = "find &what:";
inline constexpr const char* kMatchCase = "match &case";
inline constexpr const char* kFindNextButton = "find &next";
inline constexpr const char* kNotFound = "not found";
inline constexpr const char* kFoundFromTop = "passed the end: found from the top";

struct Found {
  std::size_t at;  // where the match starts, in code units
  bool wrapped;    // found only by going on from the top
};

// The next place of what in text at or after from, else the first before it
// (from the top); nothing when there is none or what is empty.  Exact: a
// search without regard to case folds both texts first.
std::optional<Found> FindWrapping(std::u16string_view text, std::u16string_view what, std::size_t from);

}  // namespace korrimo::editor
