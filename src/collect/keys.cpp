#include "collect/keys.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <vector>

#include "collect/memory.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"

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

// The bytes of one line are taken as they come: the few at its start that
// decide what becomes of it (an mbox From_ line, a header field mail
// programs change, a quoted "From ", an empty line) are held until that is
// decided, and the rest goes to the hash at once, less a carriage return
// that may turn out to stand before the line feed.
struct ContentKeyBuilder::State {
  enum class Mode { kDecide, kEmit, kSkip, kDone };
  // A header line longer than this without a colon is no field a mail
  // program changes (their names are at most 17 characters).
  static constexpr std::size_t kMaxFieldStart = 4096;

  Hasher hash;
  bool first = true;     // no line taken yet
  bool inHeader = true;
  bool skipping = false;  // within a left-out header field (its continuation lines too)
  std::size_t emptyLines = 0;  // held back until a line that is not empty follows
  // The line so far.
  Mode mode = Mode::kDecide;
  std::string held;      // its bytes while its fate is open
  std::size_t quotes = 0;  // in the body: its leading ">", not in held
  bool any = false;      // it has a byte
  bool started = false;  // something of it went to the hash
  bool heldCr = false;   // a last "\r" not yet given to the hash
  bool colon = false;    // held has a ":"

  void Hash(std::string_view s) {
    if (s.empty()) return;
    if (!started) {
      for (; emptyLines > 0; --emptyLines) hash.Add("\n");
      started = true;
    }
    hash.Add(s);
  }
  // Bytes of the line that stay in it, a carriage return before its line
  // feed aside.
  void Emit(std::string_view s) {
    if (s.empty()) return;
    if (heldCr) {
      Hash("\r");
      heldCr = false;
    }
    if (s.back() == '\r') {
      s.remove_suffix(1);
      heldCr = true;
    }
    Hash(s);
  }
  void StartEmitting(std::string_view prefix) {
    mode = Mode::kEmit;
    Emit(prefix);
    Emit(held);
    held.clear();
  }

  // Decides the line's fate from what is held, when that can be told yet.
  void Decide(bool lineEnd) {
    std::string_view line = held;
    if (lineEnd && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (!lineEnd && held.size() < 5) return;
      first = false;
      if (line.substr(0, 5) == "From ") {  // an mbox's envelope line
        mode = Mode::kSkip;
        return;
      }
    }
    if (inHeader) {
      if (lineEnd && line.empty()) {
        inHeader = false;
        ++emptyLines;
        mode = Mode::kDone;
        return;
      }
      if (!lineEnd && (held.empty() || held == "\r")) return;
      if (held.front() == ' ' || held.front() == '\t') {
        if (skipping) {
          mode = Mode::kSkip;
        } else {
          StartEmitting({});
        }
        return;
      }
      if (!colon && !lineEnd && held.size() <= kMaxFieldStart) return;
      skipping = colon && IsKeeperField(line);
      if (skipping) {
        mode = Mode::kSkip;
      } else {
        StartEmitting({});
      }
      return;
    }
    if (quotes == 0) {
      if (lineEnd && line.empty()) {
        ++emptyLines;
        mode = Mode::kDone;
        return;
      }
      if (!lineEnd && (held.empty() || held == "\r")) return;
      StartEmitting({});
      return;
    }
    if (!lineEnd && held.size() < 5) return;
    // ">From " (any number of ">") is taken as "From ".
    if (line.substr(0, 5) == "From ") {
      StartEmitting({});
    } else {
      const std::string marks(quotes, '>');
      StartEmitting(marks);
    }
  }

  void Bytes(std::string_view s) {
    if (s.empty()) return;
    any = true;
    while (!s.empty()) {
      if (mode == Mode::kEmit) {
        Emit(s);
        return;
      }
      if (mode != Mode::kDecide) return;
      const char c = s.front();
      s.remove_prefix(1);
      if (!inHeader && !first && held.empty() && c == '>') {
        ++quotes;
        continue;
      }
      held.push_back(c);
      colon = colon || c == ':';
      Decide(false);
    }
  }

  void EndLine() {
    if (mode == Mode::kDecide) Decide(true);
    if (mode == Mode::kEmit) {
      heldCr = false;
      Hash("\n");
    }
    mode = Mode::kDecide;
    held.clear();
    quotes = 0;
    any = started = heldCr = colon = false;
  }
};

ContentKeyBuilder::ContentKeyBuilder() : s_(std::make_unique<State>()) {}
ContentKeyBuilder::~ContentKeyBuilder() = default;

void ContentKeyBuilder::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t nl = piece.find('\n');
    if (nl == std::string_view::npos) {
      s_->Bytes(piece);
      return;
    }
    s_->Bytes(piece.substr(0, nl));
    s_->EndLine();
    piece.remove_prefix(nl + 1);
  }
}

std::string ContentKeyBuilder::Finish() {
  if (s_->any) s_->EndLine();  // a last line without its line feed
  return "sha256 " + s_->hash.Hex();
}

std::string ContentKey(std::string_view message) {
  ContentKeyBuilder b;
  b.Feed(message);
  return b.Finish();
}

namespace {

template <typename Each>
void ForEachPiece(int fd, std::int64_t start, std::int64_t end, const std::string& what, Each each) {
  std::vector<char> buf(1 << 16);
  for (std::int64_t at = start; at < end;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(buf.size())));
    const ssize_t n = fs::detail::HookedCall(fs::SysOp::kRead, what, [&] { return ::pread(fd, buf.data(), want, static_cast<off_t>(at)); });
    if (n < 0) {
      ThrowErrno(errno, what);
    }
    if (n == 0) throw RuntimeError(err::kDeviceIO, what + " ended before the message did");
    each(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    at += n;
  }
}

}  // namespace

std::string ContentKeyOfFile(int fd, std::int64_t start, std::int64_t end, const std::string& what) {
  ContentKeyBuilder b;
  ForEachPiece(fd, start, end, what, [&](std::string_view piece) { b.Feed(piece); });
  return b.Finish();
}

std::string LegacyMboxKey(std::string_view message) {
  Hasher h;
  h.Add(message);
  h.Add("\n");
  return "mbox-sha256 " + h.Hex();
}

std::string LegacyMboxKeyOfFile(int fd, std::int64_t start, std::int64_t end, const std::string& what) {
  Hasher h;
  ForEachPiece(fd, start, end, what, [&](std::string_view piece) { h.Add(piece); });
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
