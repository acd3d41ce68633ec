// A reply to the sender of a record: the mailto: URI that opens the user's
// mail program with a new message to the record's e-mail address, its
// subject and the record quoted (RFC 6068).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/export/digest_records.h"

namespace korrimo::reply {

// Mail programs take a mailto: URI of up to about 2,000 characters; the URI
// stays under this many.
inline constexpr std::size_t kMaxMailtoLength = 2000;
// The line that stands for what of the quoted record had no room.
inline constexpr std::string_view kCutLine = "[\xE2\x80\xA6]";

// Whether the text (blanks around it aside) is one e-mail address: a local
// part of the characters an address's atoms take and dots, "@", and a domain
// of at least two labels.
bool IsMailAddress(std::string_view text);

// The value of the record's first field that is one e-mail address, blanks
// around it left out; "" when none is.
std::string AddressOf(const digest::Record& r);

// UTF-8 text percent-encoded for a mailto: URI: every byte but the
// unreserved characters (letters, digits, "-._~") as "%" and two hexadecimal
// digits, and "@" too unless keepAt.
std::string PercentEncode(std::string_view text, bool keepAt = false);

// The subject: "Re: " and the first line of the record's field "subject"
// (any case), else "Re: your form of " and the issued date.
std::string SubjectOf(const digest::Record& r);

// The whole URI: "mailto:", the address, "?subject=" and "&body=" with the
// record's lines quoted ("> " before each) after an empty line, cut at a
// line with "[…]" where the URI would reach kMaxMailtoLength (the subject is
// shortened too when it alone would).  The address must not be empty.
std::string MailtoUri(const digest::Record& r, const std::string& address);

}  // namespace korrimo::reply
