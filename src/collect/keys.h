// The key a message is remembered by: the SHA-256 of its bytes with what
// mail programs change about a message they keep left out, so that one
// message has one key whatever holds it (a Maildir under any flags or flag
// separator, an mbox), and two messages of different content have two keys
// even under one Message-ID.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korrimo::collect {

// "sha256 " and the hex digest of the message's content.  Left out: an mbox
// From_ line at its start; the header fields mail programs add or change
// (Status, X-Status, X-Mozilla-Status, X-Mozilla-Status2, X-Mozilla-Keys,
// X-Keywords, X-UID, X-IMAP, X-IMAPbase, X-Evolution, Content-Length,
// Lines); the ">" quoting of "From " lines; carriage returns before line
// feeds; empty lines at the end.
std::string ContentKey(std::string_view message);

// The same key taken piece by piece, holding no more than a few bytes of a
// line whatever its length: the bytes may come in pieces of any size, and
// the key is the same as ContentKey of them all.
class ContentKeyBuilder {
 public:
  ContentKeyBuilder();
  ~ContentKeyBuilder();
  ContentKeyBuilder(const ContentKeyBuilder&) = delete;
  ContentKeyBuilder& operator=(const ContentKeyBuilder&) = delete;
  void Feed(std::string_view piece);
  // The key; the builder is used up.
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The keys of the message that stands in the file open on fd from offset
// start to offset end, read a piece at a time.  A failure to read throws
// RuntimeError naming `what`.
std::string ContentKeyOfFile(int fd, std::int64_t start, std::int64_t end, const std::string& what);
std::string LegacyMboxKeyOfFile(int fd, std::int64_t start, std::int64_t end, const std::string& what);

// The key earlier versions gave an mbox message: the SHA-256 of its bytes
// after its From_ line and of the empty line after it.
std::string LegacyMboxKey(std::string_view message);

// The unique part of a Maildir file name: what stands before ":2," or ";2,"
// (the flags a mail client adds).
std::string MaildirUniqueName(std::string_view fileName);

// The key of a Maildir unique name (line breaks and tabs escaped), and the
// form earlier versions wrote (line breaks as blanks).
std::string MaildirNameKey(std::string_view unique);
std::string LegacyMaildirNameKey(std::string_view unique);

}  // namespace korrimo::collect
