#include "collect/names.h"

namespace korrimo::collect {

std::string FormpostName(unsigned n) {
  if (n == 0) return "formpost";
  std::string digits = std::to_string(n);
  // Eight characters while the digits leave room, "form" and the digits after.
  const std::string stem = "formpost";
  const std::size_t keep = digits.size() < 4 ? stem.size() - digits.size() : 4;
  return stem.substr(0, keep) + digits;
}

std::optional<unsigned> FormpostNamePlace(std::string_view name) {
  if (name == "formpost") return 0u;
  if (name.size() < 5 || name.substr(0, 4) != "form") return std::nullopt;
  // The digits are the longest run of digits at the end.
  std::size_t start = name.size();
  while (start > 4 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  const std::string_view digits = name.substr(start);
  if (digits.empty() || digits.size() > 9 || digits.front() == '0') return std::nullopt;
  unsigned n = 0;
  for (char c : digits) n = n * 10 + static_cast<unsigned>(c - '0');
  if (FormpostName(n) != name) return std::nullopt;
  return n;
}

}  // namespace korrimo::collect
