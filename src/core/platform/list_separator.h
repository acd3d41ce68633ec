// The character that separates the items of a list in the user's own
// conventions, which a spreadsheet opened by a double click splits a CSV file
// by: on Windows the user's list separator (the semicolon on German or French
// systems), elsewhere the comma.
#pragma once

namespace korrimo {

char ListSeparator();

}  // namespace korrimo
