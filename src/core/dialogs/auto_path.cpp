#include "dialogs/auto_path.h"

#include "platform/codec.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/files.h"

namespace korrimo {

std::string Label4Text(const std::string& path) {
  // Characters as the label shows them, so that a cut never falls inside a
  // UTF-8 character (nor between the halves of one above U+FFFF).
  LineCodecs codecs;
  const std::u16string shown = DecodeForDisplay(path, &codecs);
  if (shown.size() <= kLabel4Tail) return path;
  std::size_t start = shown.size() - kLabel4Tail;
  if (shown[start] >= 0xDC00 && shown[start] <= 0xDFFF) ++start;
  // The tail keeps the code pages of the lines it holds.
  codecs.erase(codecs.begin(), codecs.begin() + std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(start), u'\n'));
  return "..." + EncodeFromDisplay(std::u16string_view(shown).substr(start), &codecs);
}

namespace {

// File systems that hold no user files: the kernel's views of itself.
bool IsPseudoType(std::string_view type) {
  static constexpr std::array<std::string_view, 20> kPseudo = {
      "proc",   "sysfs",       "devtmpfs", "devpts",   "cgroup",    "cgroup2", "securityfs",
      "pstore", "debugfs",     "tracefs",  "configfs", "fusectl",   "mqueue",  "hugetlbfs",
      "bpf",    "binfmt_misc", "autofs",   "efivarfs", "selinuxfs", "nsfs"};
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

bool IsAtOrBelow(std::string_view path, std::string_view top) {
  if (top == "/") return !path.empty() && path.front() == '/';
  return path.substr(0, top.size()) == top && (path.size() == top.size() || path[top.size()] == '/');
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The mount table writes blanks, tabs, line feeds and backslashes in names
// as "\" and three octal digits.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(v));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool CanList(const std::string& dir) {
  try {
    fs::ListSubdirectories(dir);
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> ParseMountPoints(std::string_view mountsTable) {
  std::vector<std::string> points;
  fs::LineCursor lines(mountsTable);
  std::string_view line;
  while (lines.Next(line)) {
    std::vector<std::string_view> f = SplitFields(line);
    if (f.size() < 3 || IsPseudoType(f[2])) continue;
    std::string point = UnescapeMountField(f[1]);
    if (point.empty() || point.front() != '/') continue;
    if (point != "/" && (IsAtOrBelow(point, "/proc") || IsAtOrBelow(point, "/sys"))) continue;
    points.push_back(std::move(point));
  }
  points.push_back("/");
  std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) {
    if (a == "/" || b == "/") return a == "/" && b != "/";
    return a < b;
  });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

std::vector<std::string> MountedFileSystems() {
  try {
    return ParseMountPoints(fs::ReadFile("/proc/self/mounts"));
  } catch (const RuntimeError&) {
    return {"/"};
  }
}

std::string MountHolding(const std::vector<std::string>& mounts, const std::string& dir) {
  std::string best = "/";
  for (const auto& m : mounts) {
    if (m.size() > best.size() && IsAtOrBelow(dir, m)) best = m;
  }
  return best;
}

std::string NormalizePath(const std::string& path, const std::string& base) {
  std::string whole = (!path.empty() && path.front() == '/') ? path : base + "/" + path;
  std::vector<std::string_view> parts;
  std::string_view rest(whole);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string out;
  for (auto p : parts) out.append("/").append(p);
  return out;
}

std::string ParentDirectory(const std::string& path) {
  if (path == "/") return "/";
  return fs::DirName(path);
}

std::string HomeDirectory() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::vector<DirListEntry> DirListEntries(const std::string& path, std::vector<std::string> subdirs) {
  std::vector<DirListEntry> out;
  out.push_back({"/", "/", 0, true});
  std::string sofar;
  int level = 0;
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    sofar.append("/").append(part);
    out.push_back({sofar, std::string(part), ++level, true});
  }
  std::sort(subdirs.begin(), subdirs.end());
  for (auto& s : subdirs) out.push_back({fs::JoinPath(path, s), s, level + 1, false});
  return out;
}

DirContents ReadDirectoryContents(const std::string& dir) {
  DirContents c;
  c.subdirs = fs::ListSubdirectories(dir);
  c.files = fs::ListRegularFiles(dir);
  std::sort(c.subdirs.begin(), c.subdirs.end());
  std::sort(c.files.begin(), c.files.end());
  return c;
}

std::string StartDirectory(const std::string& autoPath, const std::string& cwd, const std::string& home) {
  if (!autoPath.empty()) {
    std::string p = NormalizePath(autoPath, cwd.empty() ? "/" : cwd);
    for (;;) {
      if (CanList(p)) return p;
      if (p == "/") break;
      p = ParentDirectory(p);
    }
  }
  if (!home.empty()) {
    std::string h = NormalizePath(home, "/");
    if (CanList(h)) return h;
  }
  return "/";
}

}  // namespace korrimo
