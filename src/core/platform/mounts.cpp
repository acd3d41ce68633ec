/*
 * Turns the text of a mount table into a sorted list of mount points without duplicates, "/"
 * first. Each line is split into fields; the third, the type, drops the kernel's own file systems,
 * and the second, the mount point, is unescaped and kept when it is absolute and outside /proc and
 * /sys. FileSystemRoots feeds in the running process's table and answers "/" alone when reading it
 * throws a RuntimeError.
 */
#include "core/platform/mounts.h"

#include <algorithm>
#include <array>

#include "core/platform/errors.h"
#include "core/platform/file_reading.h"
#include "core/platform/line_cursor.h"

namespace korrimo {

namespace {

// File systems that hold no user files: the kernel's views of itself.
bool IsPseudoType(std::string_view type) {
  static constexpr std::array<std::string_view, 20> kPseudo = {
      "proc",   "sysfs",       "devtmpfs", "devpts",   "cgroup",    "cgroup2", "securityfs",
      "pstore", "debugfs",     "tracefs",  "configfs", "fusectl",   "mqueue",  "hugetlbfs",
      "bpf",    "binfmt_misc", "autofs",   "efivarfs", "selinuxfs", "nsfs"};
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

// The match must end at a slash or at the end of path: "/sys/fs" is below "/sys", "/system" is
// not.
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
    // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank; a backslash without three octal digits after
    // it is copied as it stands.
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

}  // namespace

std::vector<std::string> ParseMountPoints(std::string_view mountsTable) {
  std::vector<std::string> points;
  fs::LineCursor lines(mountsTable);
  std::string_view line;
  while (lines.Next(line)) {
    std::vector<std::string_view> f = SplitFields(line);
    // The size is tested first, so f[2] is read only when it exists.
    if (f.size() < 3 || IsPseudoType(f[2])) continue;
    // Unescaped only after the split, so a blank in a name cannot break the field in two.
    std::string point = UnescapeMountField(f[1]);
    if (point.empty() || point.front() != '/') continue;
    if (point != "/" && (IsAtOrBelow(point, "/proc") || IsAtOrBelow(point, "/sys"))) continue;
    points.push_back(std::move(point));
  }
  // Added even when the table lists it, so an empty table still gives one root.
  points.push_back("/");
  std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) {
    if (a == "/" || b == "/") return a == "/" && b != "/";
    return a < b;
  });
  // std::unique drops only neighbouring equals, so this relies on the sort.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

#ifndef _WIN32
namespace fs {
std::vector<std::string> FileSystemRoots() {
  try {
    return ParseMountPoints(ReadFile("/proc/self/mounts"));
  } catch (const RuntimeError&) {
    return {"/"};
  }
}
}  // namespace fs
#endif

}  // namespace korrimo
