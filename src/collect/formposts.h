// Finding the form submissions in a mail message.
//
// A formpost in a message is, once its transfer encoding is undone:
// - a part of type application/x-www-form-urlencoded, whatever its
//   disposition or file name;
// - a part whose file name is POSTDATA.ATT or one of the formpost names
//   (formpost, formpos1, …, compared without regard to case);
// - the message's plain-text body (its only text part, or the text/plain
//   alternative) when all of it, less trailing line ends and blanks, is a
//   form (body_forms.h): one URL-encoded form, or the name=value lines of a
//   form posted with enctype="text/plain", which is written URL-encoded.
// An attachment's bytes are the part's content after transfer decoding,
// byte for byte; a body form's are that, less its trailing line ends and
// blanks.
#pragma once

#include <cstdint>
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

// Parses the message held in the file open on fd, from offset start to
// offset end (-1: the file's end).  The message is read from the file as it is needed: a part's
// content stays there until it is looked at, and only a formpost's bytes
// are held whole.  fd stays the caller's.  A formpost too large for the
// memory the process may take throws std::bad_alloc.
MessageFormposts FindFormpostsInFile(int fd, std::int64_t start, std::int64_t end = -1);

// True when text, less trailing CR, LF, blanks and tabs, is one URL-encoded
// form: name=value pairs joined by "&", with only the characters URL encoding
// produces ("%" with two hex digits, "+", letters, digits and "*-._~").
bool IsUrlEncodedForm(std::string_view text);

// True for POSTDATA.ATT and the names of the formpost sequence, in any case.
bool IsFormpostFileName(std::string_view name);

}  // namespace korrimo::collect
