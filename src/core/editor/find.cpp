#include "core/editor/find.h"

namespace korrimo::editor {

std::optional<Found> FindWrapping(std::u16string_view text, std::u16string_view what, std::size_t from) {
  if (what.empty() || what.size() > text.size()) return std::nullopt;
  if (from > text.size()) from = text.size();
  if (const std::size_t at = text.find(what, from); at != std::u16string_view::npos) return Found{at, false};
  // From the top, up to a match that would start where the search began.
  const std::size_t at = text.substr(0, from + what.size() - 1).find(what);
  if (at == std::u16string_view::npos) return std::nullopt;
  return Found{at, true};
}

}  // namespace korrimo::editor
