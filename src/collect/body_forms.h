// Recognising a form in a message's plain-text body.
//
// A body is taken as a form, less its trailing line ends and blanks, when
// it is
// - one URL-encoded form (what a browser sends for method="post" with the
//   default enctype): written as it is;
// - a form posted with enctype="text/plain": every non-empty line is
//   name=value, the name made of ASCII letters, digits and "_-.:[]" (the
//   characters form field names use in practice), the value anything but
//   control characters other than the tab.  It is written URL-encoded, as a
//   browser encodes application/x-www-form-urlencoded, so that it decodes to
//   what was typed.
// A letter has a line without "=", or a blank before its first "=": it is
// never taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korrimo::collect {

// Follows a body as it is read and says as early as it can that it is no
// form, so that the reading can stop: a necessary condition only.
class FormShape {
 public:
  // Takes the next bytes; false once the text can no longer be a form.
  bool Feed(std::string_view bytes);
  bool Possible() const { return encoded_ || plain_; }

 private:
  enum class Line { kStart, kName, kValue, kBlank };
  bool encoded_ = true;  // still one URL-encoded form (trailing space aside)
  bool trailing_ = false;  // inside the trailing line ends and blanks
  bool plain_ = true;    // still name=value lines
  Line line_ = Line::kStart;
};

// True when text (trailing line ends and blanks aside) is a form posted
// with enctype="text/plain".
bool IsPlainTextForm(std::string_view text);

// The URL-encoded formpost of a text/plain form's lines.
std::string EncodePlainTextForm(std::string_view text);

// The formpost a body holds, or nothing when it is no form.
std::optional<std::string> BodyForm(std::string_view body);

}  // namespace korrimo::collect
