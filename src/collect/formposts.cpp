#include "collect/formposts.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <functional>
#include <cctype>
#include <mutex>
#include <optional>

#include "collect/body_forms.h"
#include "collect/names.h"
#include "core/platform/errors.h"

namespace korrimo::collect {
namespace {

// Holds one reference of a GObject and drops it when it goes.
template <typename T>
class Ref {
 public:
  explicit Ref(T* p = nullptr) : p_(p) {}
  ~Ref() {
    if (p_) g_object_unref(p_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

bool IsAttachment(GMimeObject* obj) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(obj);
  return d && g_mime_content_disposition_is_attachment(d);
}

bool IsType(GMimeObject* obj, const char* type, const char* subtype) {
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  return ct && g_mime_content_type_is_type(ct, type, subtype);
}

// Reads the part's content with its transfer encoding undone, and nothing
// else (no charset conversion, no line-end conversion), a piece at a time,
// so that a part is never held whole unless the caller keeps it; `each`
// returns false to stop.  The content stays in the message's stream (a file
// for a message on standard input) until it is read here.
// The filter that undoes a transfer encoding; none for 7bit, 8bit, binary.
GMimeFilter* DecoderFor(GMimeContentEncoding encoding) {
  switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE:
      return g_mime_filter_basic_new(encoding, FALSE);
    default:
      return nullptr;
  }
}

void ForEachDecodedPiece(GMimePart* part, const std::function<bool(std::string_view)>& each) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return;
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  if (!raw) return;
  Ref<GMimeFilter> decoder(DecoderFor(g_mime_data_wrapper_get_encoding(content)));
  // The decoder is driven here, piece by piece, and completed at the end,
  // so that what it holds back for the last piece is never lost.
  g_mime_stream_reset(raw);
  char buf[65536];
  bool more = true;
  while (more) {
    const ssize_t n = g_mime_stream_read(raw, buf, sizeof buf);
    const bool last = n <= 0;
    char* out = buf;
    size_t outLen = last ? 0 : static_cast<size_t>(n);
    if (decoder) {
      size_t prespace = 0;
      if (last) {
        g_mime_filter_complete(decoder.get(), buf, 0, 0, &out, &outLen, &prespace);
      } else {
        g_mime_filter_filter(decoder.get(), buf, static_cast<size_t>(n), 0, &out, &outLen, &prespace);
      }
    }
    if (outLen > 0 && !each(std::string_view(out, outLen))) break;
    more = !last;
  }
  g_mime_stream_reset(raw);
}

std::string DecodedContent(GMimePart* part) {
  std::string bytes;
  ForEachDecodedPiece(part, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

// The first text/plain part inside an alternative (which may nest, e.g. a
// multipart/related holding the plain text).
GMimePart* PlainInside(GMimeObject* obj) {
  if (GMIME_IS_MULTIPART(obj)) {
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i)
      if (GMimePart* p = PlainInside(g_mime_multipart_get_part(mp, i))) return p;
    return nullptr;
  }
  if (GMIME_IS_PART(obj) && IsType(obj, "text", "plain") && !IsAttachment(obj)) return GMIME_PART(obj);
  return nullptr;
}

// The message's text units: each inline text part, and each alternative as
// one unit (with its plain-text part, when it has one).  Attached messages
// are not part of the body.
void CollectTextUnits(GMimeObject* obj, std::vector<GMimePart*>& plain, int& units) {
  if (GMIME_IS_MULTIPART(obj)) {
    if (IsType(obj, "multipart", "alternative")) {
      ++units;
      plain.push_back(PlainInside(obj));
      return;
    }
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) CollectTextUnits(g_mime_multipart_get_part(mp, i), plain, units);
    return;
  }
  if (GMIME_IS_PART(obj) && !IsAttachment(obj) && IsType(obj, "text", "*")) {
    ++units;
    plain.push_back(IsType(obj, "text", "plain") ? GMIME_PART(obj) : nullptr);
  }
}

// The plain-text body that may be a form: the only text unit's plain text.
GMimePart* BodyCandidate(GMimeObject* top) {
  std::vector<GMimePart*> plain;
  int units = 0;
  CollectTextUnits(top, plain, units);
  return units == 1 ? plain.front() : nullptr;
}

void Walk(GMimeObject* obj, GMimePart* body, std::vector<std::string>& out) {
  if (GMIME_IS_MULTIPART(obj)) {
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) Walk(g_mime_multipart_get_part(mp, i), body, out);
    return;
  }
  if (GMIME_IS_MESSAGE_PART(obj)) {
    // A form mail forwarded as an attachment still carries its formposts.
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    if (inner && g_mime_message_get_mime_part(inner)) Walk(g_mime_message_get_mime_part(inner), nullptr, out);
    return;
  }
  if (!GMIME_IS_PART(obj)) return;
  GMimePart* part = GMIME_PART(obj);
  const char* filename = g_mime_part_get_filename(part);
  if (IsType(obj, "application", "x-www-form-urlencoded") || (filename && IsFormpostFileName(filename))) {
    out.push_back(DecodedContent(part));
    return;
  }
  if (part == body) {
    // Read on only while the text may still be a form, so that a long
    // letter or a huge body of anything else is never held whole.
    FormShape shape;
    std::string content;
    ForEachDecodedPiece(part, [&](std::string_view piece) {
      if (!shape.Feed(piece)) return false;
      content.append(piece);
      return true;
    });
    if (!shape.Possible()) return;
    if (std::optional<std::string> form = BodyForm(content)) out.push_back(std::move(*form));
  }
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A character that URL encoding leaves as it is.
bool IsPlainFormChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+';
}

// One encoded name or value: plain characters and %XX.
bool IsEncodedText(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      i += 2;
    } else if (!IsPlainFormChar(s[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void InitMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

bool IsUrlEncodedForm(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  text = text.substr(0, end);
  if (text.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t amp = std::min(text.find('&', pos), text.size());
    const std::string_view pair = text.substr(pos, amp - pos);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    if (!IsEncodedText(pair.substr(0, eq)) || !IsEncodedText(pair.substr(eq + 1))) return false;
    if (amp == text.size()) return true;
    pos = amp + 1;
  }
}

bool IsFormpostFileName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return lower == "postdata.att" || FormpostNamePlace(lower).has_value();
}

namespace {

MessageFormposts FormpostsOf(GMimeMessage* msg) {
  MessageFormposts result;
  if (!msg) return result;
  GMimeObject* top = g_mime_message_get_mime_part(msg);
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
  // Bytes without a single header line are no mail message.
  if (!top || !headers || g_mime_header_list_get_count(headers) == 0) return result;
  result.parsed = true;
  if (const char* id = g_mime_message_get_message_id(msg)) result.messageId = id;
  Walk(top, BodyCandidate(top), result.formposts);
  return result;
}

}  // namespace

MessageFormposts FindFormposts(std::string_view message) {
  InitMime();
  if (message.empty()) return {};
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
  return FormpostsOf(msg.get());
}

MessageFormposts FindFormpostsInFile(int fd, std::int64_t start, std::int64_t end) {
  InitMime();
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) ThrowErrno(errno, "the message");
  // The stream owns the copy of the descriptor; its content stays in the
  // file (the parser keeps offsets into a stream that can seek).
  Ref<GMimeStream> stream(g_mime_stream_fs_new_with_bounds(own, start, end));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  g_mime_parser_set_persist_stream(parser.get(), TRUE);
  Ref<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
  return FormpostsOf(msg.get());
}

}  // namespace korrimo::collect
