/*
 * Turns a message body that is a form into one URL-encoded formpost. BodyForm trims the end, tries
 * the URL-encoded shape first, then name=value lines, which it encodes anew. FormShape tests the
 * same two shapes on a body arriving in pieces and may only rule a body out, so it has to stay at
 * least as lenient as the whole-text checks. Both paths share the character tests, so a change to
 * one of those moves both.
 */
#include "collect/body_forms.h"

#include "collect/formposts.h"

namespace korrimo::collect {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsTrailing(char c) { return c == '\r' || c == '\n' || IsBlank(c); }
bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A character URL encoding leaves as it is, or one with a meaning of its
// own in an encoded form.
bool IsEncodedFormChar(char c) {
  return IsAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '%' || c == '&' ||
         c == '=';
}

bool IsFieldNameChar(char c) { return IsAlnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c == '[' || c == ']'; }

// A control character a typed value never holds (the tab it may).
bool IsForbiddenInValue(char c) {
  // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20, so UTF-8
  // values would be refused without the cast.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

std::string_view LessTrailing(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrailing(text[end - 1])) --end;
  return text.substr(0, end);
}

// Calls each(line) for every line of text (LF or CRLF ended); stops when it
// returns false and gives that.
template <typename Each>
bool ForEachLine(std::string_view text, Each each) {
  std::size_t pos = 0;
  // The <= gives empty text one empty line, and text ending in LF a last empty one. "a=1\nb=2" has
  // size 7: lines start at 0 and 4, then pos is 8 and the loop ends.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!each(line)) return false;
    pos = end + 1;
  }
  return true;
}

bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (!IsBlank(c)) return false;
  return true;
}

bool IsFieldLine(std::string_view line) {
  const std::size_t eq = line.find('=');
  // The name may not be empty, but the value may: "a=" passes, "=a" does not.
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (char c : line.substr(0, eq))
    if (!IsFieldNameChar(c)) return false;
  for (char c : line.substr(eq + 1))
    if (IsForbiddenInValue(c)) return false;
  return true;
}

void AppendEncoded(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : s) {
    if (IsAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Unsigned, so that the shift gives an index from 0 to 15: byte 0xE9 becomes %E9.
      const auto u = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

}  // namespace

// The state lives in the members, so a piece may end anywhere, even between CR and LF. A flag once
// cleared stays cleared.
bool FormShape::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (encoded_) {
      if (IsTrailing(c)) {
        // Further text after this clears encoded_, so a line end or blank is accepted at the end
        // alone.
        trailing_ = true;
      } else if (trailing_ || !IsEncodedFormChar(c)) {
        encoded_ = false;
      }
    }
    if (plain_) {
      switch (line_) {
        case Line::kStart:
        case Line::kBlank:
          if (c == '\n' || c == '\r') {
            line_ = Line::kStart;
          } else if (IsBlank(c)) {
            line_ = Line::kBlank;
          } else if (line_ == Line::kStart && IsFieldNameChar(c)) {
            line_ = Line::kName;
          } else {
            // A blank before the name lands here too: " a=1" is no field line.
            plain_ = false;
          }
          break;
        case Line::kName:
          if (c == '=') {
            line_ = Line::kValue;
          } else if (!IsFieldNameChar(c)) {
            plain_ = false;
          }
          break;
        case Line::kValue:
          if (c == '\n') {
            // A CR is let through in a value because its LF may come in the next piece;
            // IsFieldLine later refuses one inside the line.
            line_ = Line::kStart;
          } else if (IsForbiddenInValue(c) && c != '\r') {
            plain_ = false;
          }
          break;
      }
    }
    if (!Possible()) return false;
  }
  return true;
}

bool IsPlainTextForm(std::string_view text) {
  text = LessTrailing(text);
  bool fields = false;
  const bool all = ForEachLine(text, [&](std::string_view line) {
    if (IsBlankLine(line)) return true;
    fields = true;
    return IsFieldLine(line);
  });
  // Without fields, text of no lines but blank ones would pass as a form.
  return all && fields;
}

std::string EncodePlainTextForm(std::string_view text) {
  std::string out;
  ForEachLine(LessTrailing(text), [&](std::string_view line) {
    if (IsBlankLine(line)) return true;
    // Expects text that IsPlainTextForm accepted: with no "=", eq + 1 wraps to 0 and the line
    // would be written as both name and value. Later "=" signs belong to the value: "a=1=2" gives
    // a=1%3D2.
    const std::size_t eq = line.find('=');
    if (!out.empty()) out += '&';
    AppendEncoded(out, line.substr(0, eq));
    out += '=';
    AppendEncoded(out, line.substr(eq + 1));
    return true;
  });
  return out;
}

std::optional<std::string> BodyForm(std::string_view body) {
  const std::string_view text = LessTrailing(body);
  if (text.empty()) return std::nullopt;
  // Tried first because "a=%41" fits the plain shape as well, and encoding it again would give
  // a=%2541.
  if (IsUrlEncodedForm(text)) return std::string(text);
  if (IsPlainTextForm(text)) return EncodePlainTextForm(text);
  return std::nullopt;
}

}  // namespace korrimo::collect
