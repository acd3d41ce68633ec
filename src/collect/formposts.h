// Finding the form submissions in a mail message.
//
// A formpost in a message is, once its transfer encoding is undone:
// - a part of type application/x-www-form-urlencoded, whatever its
//   disposition or file name;
// - a part whose file name is POSTDATA.ATT or one of the formpost names
//   (formpost, formpos1, …, compared without regard to case);
// - the message's plain-text body (its only text part, or the text/plain
//   alternative) when all of it, less trailing line ends and blanks, is one
//   URL-encoded form.
// The bytes are the part's content after transfer decoding, byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korrimo::collect {

// Starts the MIME library once per process; every function here calls it.
void InitMime();

struct MessageFormposts {
  bool parsed = false;                 // false: not a mail message at all
  std::string messageId;               // "" when it has none
  std::vector<std::string> formposts;  // in the order of the message's parts
};

// Parses one message (RFC 5322 bytes, LF or CRLF line ends).
MessageFormposts FindFormposts(std::string_view message);

// True when text, less trailing CR, LF, blanks and tabs, is one URL-encoded
// form: name=value pairs joined by "&", with only the characters URL encoding
// produces ("%" with two hex digits, "+", letters, digits and "*-._~").
bool IsUrlEncodedForm(std::string_view text);

// True for POSTDATA.ATT and the names of the formpost sequence, in any case.
bool IsFormpostFileName(std::string_view name);

}  // namespace korrimo::collect
