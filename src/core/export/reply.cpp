/*
 * Finds the address to reply to in a record and builds the mailto: URI. AddressOf tests the field
 * values in order with IsMailAddress; MailtoUri then joins the encoded address, the subject from
 * SubjectOf and the quoted lines, keeping the total under kMaxMailtoLength. Lengths are measured
 * after percent-encoding, where one byte can become three characters.
 */
#include "core/export/reply.h"

#include <algorithm>
#include <vector>

#include "core/platform/codec.h"

namespace korrimo::reply {
namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The characters of an address's atoms (RFC 5322 atext).
bool IsAtext(char c) {
  return IsAsciiAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters alone; other bytes have to match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// The text cut to at most n bytes, at the start of a UTF-8 character.
std::string_view CutUtf8(std::string_view s, std::size_t n) {
  // This return also makes s[n] below a valid read. The loop then steps back over UTF-8
  // continuation bytes: "a\xC3\xA9" cut to 2 bytes would split the last character, so n drops to 1
  // and "a" is left.
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

bool IsMailAddress(std::string_view text) {
  const std::string_view a = Trimmed(text);
  const std::size_t at = a.find('@');
  if (a.empty() || a.size() > 254 || at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos)
    return false;
  const std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos)
    return false;
  for (char c : local)
    if (!IsAtext(c) && c != '.') return false;
  // Labels of letters, digits and hyphens (or the bytes of a name in
  // another script), at least two of them.
  std::size_t labels = 0, start = 0;
  for (;;) {
    // Without a further dot find gives npos, and min turns that into the domain's end. A trailing
    // dot, as in "example.org.", leaves an empty last label and is refused.
    const std::size_t dot = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsAsciiAlnum(c) && c != '-' && static_cast<unsigned char>(c) < 0x80) return false;
    ++labels;
    if (dot == domain.size()) break;
    start = dot + 1;
  }
  return labels >= 2;
}

std::string AddressOf(const digest::Record& r) {
  for (const digest::Field& f : r.fields)
    if (IsMailAddress(f.value)) return std::string(Trimmed(f.value));
  return {};
}

std::string PercentEncode(std::string_view text, bool keepAt) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Unsigned, because a negative char would give a wrong index into kHex. Byte 0xE2 becomes
    // "%E2": 226 >> 4 is 14 and 226 & 15 is 2.
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~' || (keepAt && ch == '@')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string SubjectOf(const digest::Record& r) {
  for (const digest::Field& f : r.fields) {
    if (!EqualsIgnoringCase(f.name, "subject")) continue;
    std::string_view first = f.value;
    // A missing line end gives npos, the largest value, so min picks whichever comes first, or the
    // whole value. If that first line is blank, the search goes on to the next field named
    // "subject".
    first = first.substr(0, std::min(first.find('\r'), first.find('\n')));
    if (!Trimmed(first).empty()) return "Re: " + std::string(first);
  }
  return "Re: your form of " + r.issued;
}

std::string MailtoUri(const digest::Record& r, const std::string& address) {
  const std::string to = "mailto:" + PercentEncode(address, true);
  const std::string cut = PercentEncode("\r\n" + std::string(kCutLine));
  const std::string start = PercentEncode("\r\n");  // the empty line the reply is typed into
  std::string subject = SubjectOf(r);
  // Takes subject by reference, so it must be called after the shortening below. Each pass there
  // drops at least one byte, about a sixteenth: 400 bytes lose at least 25.
  auto head = [&] { return to + "?subject=" + PercentEncode(subject) + "&body=" + start; };
  // A subject that would take more than half the URI is shortened, so that
  // the quote keeps its room.
  while (PercentEncode(subject).size() > kMaxMailtoLength / 2)
    subject = std::string(CutUtf8(subject, subject.size() - std::max<std::size_t>(1, subject.size() / 16)));
  std::string uri = head();
  std::vector<std::string> pieces;
  std::size_t all = uri.size();
  for (std::string_view line : r.textLines) {
    pieces.push_back(PercentEncode("\r\n> " + LineAsUtf8(line)));
    all += pieces.back().size();
  }
  // The pieces are summed beforehand because the cut line is wanted only if the whole quote does
  // not fit.
  if (all < kMaxMailtoLength) {
    for (const std::string& p : pieces) uri += p;
    return uri;
  }
  for (const std::string& p : pieces) {
    // Reserves the 21 characters of the encoded cut line, so lines are added while the URI stays
    // at 1978 or less. Stopping at the first line without room keeps the quote an unbroken
    // beginning of the record.
    if (uri.size() + p.size() + cut.size() >= kMaxMailtoLength) break;
    uri += p;
  }
  return uri + cut;
}

}  // namespace korrimo::reply
