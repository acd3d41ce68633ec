#include "collect/keys.h"

#include <glib.h>

#include <array>
#include <cctype>

#include "collect/memory.h"

namespace korrimo::collect {
namespace {

bool EqualsLower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != lower[i]) return false;
  return true;
}

// A header field that mail programs add to or change in a message they keep.
bool IsKeeperField(std::string_view line) {
  static constexpr std::array<std::string_view, 12> kFields = {
      "status", "x-status", "x-mozilla-status", "x-mozilla-status2", "x-mozilla-keys", "x-keywords",
      "x-uid", "x-imap", "x-imapbase", "x-evolution", "content-length", "lines"};
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  for (std::string_view f : kFields)
    if (EqualsLower(name, f)) return true;
  return false;
}

class Hasher {
 public:
  Hasher() : sum_(g_checksum_new(G_CHECKSUM_SHA256)) {}
  ~Hasher() { g_checksum_free(sum_); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void Add(std::string_view s) {
    if (!s.empty()) g_checksum_update(sum_, reinterpret_cast<const guchar*>(s.data()), static_cast<gssize>(s.size()));
  }
  std::string Hex() { return g_checksum_get_string(sum_); }

 private:
  GChecksum* sum_;
};

}  // namespace

std::string ContentKey(std::string_view message) {
  Hasher h;
  bool inHeader = true;
  bool skipping = false;   // within a left-out header field (its continuation lines too)
  std::size_t emptyLines = 0;  // held back until a line that is not empty follows
  std::size_t pos = 0;
  bool first = true;
  while (pos < message.size()) {
    std::size_t nl = message.find('\n', pos);
    if (nl == std::string_view::npos) nl = message.size();
    std::string_view line = message.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line.substr(0, 5) == "From ") continue;  // an mbox's envelope line
    }
    if (inHeader) {
      if (line.empty()) {
        inHeader = false;
      } else if (line.front() == ' ' || line.front() == '\t') {
        if (skipping) continue;
      } else {
        skipping = IsKeeperField(line);
        if (skipping) continue;
      }
    } else {
      std::size_t quotes = 0;
      while (quotes < line.size() && line[quotes] == '>') ++quotes;
      if (quotes > 0 && line.substr(quotes, 5) == "From ") line.remove_prefix(quotes);
    }
    if (line.empty() && !inHeader) {
      ++emptyLines;
      continue;
    }
    for (; emptyLines > 0; --emptyLines) h.Add("\n");
    h.Add(line);
    h.Add("\n");
  }
  return "sha256 " + h.Hex();
}

std::string LegacyMboxKey(std::string_view message) {
  Hasher h;
  h.Add(message);
  h.Add("\n");
  return "mbox-sha256 " + h.Hex();
}

std::string MaildirUniqueName(std::string_view fileName) {
  std::size_t end = fileName.size();
  for (std::string_view sep : {":2,", ";2,"}) {
    const std::size_t at = fileName.find(sep);
    if (at != std::string_view::npos && at < end) end = at;
  }
  return std::string(fileName.substr(0, end));
}

std::string MaildirNameKey(std::string_view unique) { return "maildir " + EscapeForMemory(std::string(unique)); }

std::string LegacyMaildirNameKey(std::string_view unique) {
  std::string key = "maildir " + std::string(unique);
  for (char& c : key)
    if (c == '\n' || c == '\r') c = ' ';
  return key;
}

}  // namespace korrimo::collect
