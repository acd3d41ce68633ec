/*
 * Works out paths by text alone and turns directory listings into the model of a directory list.
 * NormalizePath gives the form the other path helpers rely on: one root from RootDirectory, then
 * components joined by single separators. MountHolding, ParentDirectory and DirListEntries compare
 * or cut such paths without asking the file system. StartDirectory joins the two sides,
 * normalizing a path and then climbing with ParentDirectory until a listing succeeds. Nothing is
 * kept between calls.
 */
#include "core/dialogs/auto_path.h"

#include "core/platform/codec.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/paths.h"

namespace korrimo {

std::string Label4Text(const std::string& path) {
  // Characters as the label shows them, so that a cut never falls inside a
  // UTF-8 character (nor between the halves of one above U+FFFF).
  LineCodecs codecs;
  const std::u16string shown = DecodeForDisplay(path, &codecs);
  if (shown.size() <= kLabel4Tail) return path;
  std::size_t start = shown.size() - kLabel4Tail;
  // The limit counts UTF-16 units, not bytes: 40 units give start 5. If unit 5 is the second half
  // of a pair, start becomes 6 and the tail holds 34 units.
  if (shown[start] >= 0xDC00 && shown[start] <= 0xDFFF) ++start;
  // The tail keeps the code pages of the lines it holds.
  codecs.erase(codecs.begin(), codecs.begin() + std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(start), u'\n'));
  return "..." + EncodeFromDisplay(std::u16string_view(shown).substr(start), &codecs);
}

namespace {

// The listing is made only to see whether it throws, so an empty directory counts as readable.
bool CanList(const std::string& dir) {
  try {
    fs::ListSubdirectories(dir);
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> MountedFileSystems() { return fs::FileSystemRoots(); }

namespace {

// The path's root with the system's separator (and, on Windows, the drive
// letter in capitals): "/", "C:\\", "\\\\server\\share\\".
std::string NormalRoot(const std::string& path) {
  std::string root = path.substr(0, fs::RootLength(path));
  for (char& c : root) {
    if (fs::IsPathSeparator(c)) c = fs::kPathSeparator;
  }
#ifdef _WIN32
  // IsAtOrBelow compares bytes, so "c:\" and "C:\" must become one spelling first.
  if (root.size() >= 2 && root[1] == ':' && root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 32);
#endif
  return root;
}

// True when path (normalized) is top or lies below it, by whole components.
bool IsAtOrBelow(std::string_view path, std::string_view top) {
  if (top.empty() || path.substr(0, top.size()) != top) return false;
  // Without this test "/mnt/ab" would count as lying below "/mnt/a". A top such as "/" already
  // ends in a separator, so whatever follows it is a whole component.
  return path.size() == top.size() || fs::IsPathSeparator(top.back()) || fs::IsPathSeparator(path[top.size()]);
}

// The components below the root of a normalized path.
std::vector<std::string_view> Components(std::string_view rest) {
  // The views point into the caller's string, which must outlive them. Doubled or trailing
  // separators yield no component.
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t i = 0;
    while (i < rest.size() && !fs::IsPathSeparator(rest[i])) ++i;
    if (i > 0) parts.push_back(rest.substr(0, i));
    rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
  }
  return parts;
}

}  // namespace

std::string RootDirectory(const std::string& path) {
  if (fs::IsAbsolutePath(path)) return NormalRoot(path);
#ifdef _WIN32
  return "C:\\";
#else
  return "/";
#endif
}

std::string MountHolding(const std::vector<std::string>& mounts, const std::string& dir) {
  std::string best = RootDirectory(dir);
  for (const auto& m : mounts) {
    // Only a strictly longer mount replaces best, so the order of mounts does not matter, and the
    // root remains when none fits.
    if (m.size() > best.size() && IsAtOrBelow(dir, m)) best = m;
  }
  return best;
}

std::string NormalizePath(const std::string& path, const std::string& base) {
  std::string whole;
  if (fs::IsAbsolutePath(path)) {
    whole = path;
  } else if (!path.empty() && fs::IsPathSeparator(path.front())) {
    whole = RootDirectory(base) + path;  // Windows: the root of the base's drive
  } else {
    whole = base + fs::kPathSeparator + path;
  }
  const std::string root = RootDirectory(whole);
  std::vector<std::string_view> parts;
  for (std::string_view part : Components(std::string_view(whole).substr(fs::RootLength(whole)))) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped: "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(fs::kPathSeparator);
    out.append(parts[i]);
  }
  return out;
}

std::string ParentDirectory(const std::string& path) {
  const std::string root = RootDirectory(path);
  if (path.size() <= root.size()) return root;
  // The first loop drops the last component, the second the separators before it: for "/a/b" cut
  // goes 4, 3, 2, giving "/a". Neither goes into the root, so "/a" gives "/".
  std::size_t cut = path.size();
  while (cut > root.size() && !fs::IsPathSeparator(path[cut - 1])) --cut;
  while (cut > root.size() && fs::IsPathSeparator(path[cut - 1])) --cut;
  return path.substr(0, std::max(cut, root.size()));
}

std::string HomeDirectory() { return fs::HomeDirectory(); }

std::vector<DirListEntry> DirListEntries(const std::string& path, std::vector<std::string> subdirs) {
  std::vector<DirListEntry> out;
  std::string sofar = RootDirectory(path);
  out.push_back({sofar, sofar, 0, true});
  int level = 0;
  for (std::string_view part : Components(std::string_view(path).substr(fs::RootLength(path)))) {
    // The root may already end in a separator; a second one would give "//usr".
    if (!fs::IsPathSeparator(sofar.back())) sofar.push_back(fs::kPathSeparator);
    sofar.append(part);
    out.push_back({sofar, std::string(part), ++level, true});
  }
  std::sort(subdirs.begin(), subdirs.end());
  // For "/usr/lib" the open entries have levels 0, 1 and 2, so its subdirectories get 3.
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
    std::string p = NormalizePath(autoPath, fs::IsAbsolutePath(cwd) ? cwd : RootDirectory(cwd));
    for (;;) {
      if (CanList(p)) return p;
      // ParentDirectory returns the root for the root, so without this stop an unreadable root
      // would loop forever.
      if (p == RootDirectory(p)) break;
      p = ParentDirectory(p);
    }
  }
  if (!home.empty()) {
    std::string h = NormalizePath(home, RootDirectory(cwd));
    if (CanList(h)) return h;
  }
  // The last resort is returned without a check that it can be listed.
  return RootDirectory(cwd);
}

}  // namespace korrimo
