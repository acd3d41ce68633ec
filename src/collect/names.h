// The names mail clients give the formpost attachments they save: formpost,
// formpos1 … formpos9, formpo10 … formpo99, formp100 … formp999, form1000 …
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korrimo::collect {

// The name at place n of the sequence (0 is "formpost").
std::string FormpostName(unsigned n);
// The place of a name in the sequence (exact case), or nothing.
std::optional<unsigned> FormpostNamePlace(std::string_view name);

}  // namespace korrimo::collect
