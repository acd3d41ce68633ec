// The file-filter prompt: asks for a new pattern for the formpost files'
// names with the input box, and stores it under "filter" in the settings file.
#pragma once

namespace korrimo {

struct PostModule;
class Prompter;

// Offers the current filter for editing.  An empty answer (typed, or from
// cancelling) changes nothing; any other becomes the filter exactly as typed,
// of the hidden file list too, and is written to the settings file.  When the
// settings file cannot be created again the new filter holds for the session
// and a message says so.
void FileFilterPrompt(PostModule& pm, Prompter& ui);

}  // namespace korrimo
