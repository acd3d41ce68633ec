// The Windows side of the file services, on the Win32 wide-character API:
// the primitives under the shared policy (files_system.h, files_common.cpp)
// and the services whose whole work is the system's.  Paths are UTF-8 inside
// the program and UTF-16 at the API.  The tests' fault hook sits in front of
// every call that can fail (Injected, Call), as on the POSIX side.
#include "core/platform/descriptors.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/files_system.h"
#include "core/platform/leased_file.h"
#include "core/platform/mounts.h"
#include "core/platform/paths.h"

#include <windows.h>
#undef DeleteFile  // windows.h names these after its own functions
#undef ReplaceFile

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <random>
#include <utility>

#include "core/platform/errors.h"
#include "core/platform/wide_text.h"
#include "core/platform/win32_errors.h"

namespace korrimo::fs {
namespace {

// The injected errno for this call, or 0, for the callers that tell errnos
// apart themselves.
int InjectedErrno(SysOp op, const std::string& path) { return detail::InjectedErrno(op, path); }

// An injected fault is an errno value, so that one test speaks for both sides.
void Injected(SysOp op, const std::string& path, FileOp kind = FileOp::kOther) {
  if (int e = InjectedErrno(op, path)) throw RuntimeError(CodeFromErrno(e, kind), path);
}

// Runs a Win32 call that reports failure with FALSE and GetLastError, with
// the fault hook in front of it.
template <typename Fn>
void Call(SysOp op, const std::string& path, Fn&& fn, FileOp kind = FileOp::kOther) {
  Injected(op, path, kind);
  if (!fn()) ThrowWin32(::GetLastError(), path, kind);
}

std::wstring Wide(const std::string& path) {
  if (path.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  std::wstring w = WideFromUtf8(path);
  // A full name longer than the old limit (MAX_PATH, less room for a file
  // name where a folder is made) reaches the file system only with the
  // \\?\ prefix, which takes the name as it is: backslashes, and no "." or
  // ".." in it.
  if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
  std::replace(w.begin(), w.end(), L'/', L'\\');
  if (w.find(L"\\.\\") != std::wstring::npos || w.find(L"\\..\\") != std::wstring::npos) return w;
  if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
  if (w.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + w.substr(2);
  return w;
}

// Win32 times are 100-nanosecond steps since 1601.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;  // 1601 to 1970

std::int64_t NanosecondsSince1970(const FILETIME& ft) {
  const std::int64_t t = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (t - kEpochDifference) * 100;
}

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp s;
  s.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.mtime_ns = NanosecondsSince1970(info.ftLastWriteTime);
  s.dev = info.dwVolumeSerialNumber;
  s.ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return s;
}

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// The causes of the refusals of what is no regular file.
constexpr const char* kIsDirectory = "is a directory";
constexpr const char* kNotRegular = "not a regular file";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or directory for its facts only (no read or write access), so
// that a file another program holds open can still be looked at.
HANDLE OpenForFacts(const std::wstring& w) {
  return ::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

DWORD Attributes(const std::string& name) {
  if (name.empty()) return INVALID_FILE_ATTRIBUTES;
  try {
    return ::GetFileAttributesW(WideFromUtf8(name).c_str());
  } catch (const RuntimeError&) {
    return INVALID_FILE_ATTRIBUTES;
  }
}

bool IsMissing(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME; }

}  // namespace

// ---- paths --------------------------------------------------------------

std::size_t RootLength(const std::string& path) {
  const std::size_t n = path.size();
  if (n >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // \\server\share\ (or \\?\C:\ and the like): two components.
    std::size_t i = 2;
    for (int part = 0; part < 2 && i <= n; ++part) {
      while (i < n && !IsPathSeparator(path[i])) ++i;
      ++i;
    }
    return std::min(i, n);
  }
  const bool drive = n >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) return n >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
  return n >= 1 && IsPathSeparator(path[0]) ? 1 : 0;
}

namespace sys {

std::string ProgramPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) ThrowWin32(::GetLastError(), "application directory");
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return Utf8FromWide(buf);
}

}  // namespace sys

std::string HomeDirectory() {
  const wchar_t* names[] = {L"USERPROFILE", L"HOME"};
  for (const wchar_t* n : names) {
    wchar_t buf[32768];
    const DWORD len = ::GetEnvironmentVariableW(n, buf, 32768);
    if (len > 0 && len < 32768) return Utf8FromWide(std::wstring_view(buf, len));
  }
  return {};
}

std::string CurrentDirectory() {
  const DWORD need = ::GetCurrentDirectoryW(0, nullptr);
  if (need == 0) ThrowWin32(::GetLastError(), "current directory");
  std::wstring buf(need, L'\0');
  const DWORD n = ::GetCurrentDirectoryW(need, buf.data());
  if (n == 0 || n >= need) ThrowWin32(::GetLastError(), "current directory");
  buf.resize(n);
  return Utf8FromWide(buf);
}

void ChangeDirectory(const std::string& dir) {
  if (dir.empty()) throw RuntimeError(err::kPathNotFound, "empty directory name");
  Injected(SysOp::kStat, dir);
  // The current drive follows the directory's, as a change of drive and then
  // of directory would.
  if (!::SetCurrentDirectoryW(Wide(dir).c_str())) {
    const DWORD e = ::GetLastError();
    // A directory that is not there is "file not found", whichever part of
    // its path is missing, so that callers can offer to choose another one.
    if (e == ERROR_PATH_NOT_FOUND) throw RuntimeError(err::kFileNotFound, dir);
    ThrowWin32(e, dir);
  }
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
EntryFacts::Kind KindOf(DWORD a) {
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryFacts::Kind::kLink;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return EntryFacts::Kind::kDirectory;
  if (a & FILE_ATTRIBUTE_DEVICE) return EntryFacts::Kind::kOther;
  return EntryFacts::Kind::kRegular;
}

// The facts of the name itself (a link is not followed) and its link count.
bool NameFacts(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
  const std::wstring w = Wide(name);
  Handle h(::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return h.valid() && ::GetFileInformationByHandle(h.get(), &info);
}
}  // namespace

namespace sys {

EntryFacts FactsOfName(const std::string& name, bool followLinks, bool countLinks) {
  EntryFacts facts;
  Injected(SysOp::kStat, name);
  const DWORD a = Attributes(name);
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    if (IsMissing(e)) return facts;
    ThrowWin32(e, name);
  }
  // A symbolic link is a reparse point; followed, it is what it leads to.
  facts.kind = KindOf(followLinks ? a & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT) : a);
  // Windows files carry access rights rather than an owner this program
  // compares: the user's own is what the folder's rights make it.
  facts.mine = true;
  facts.links = 1;
  BY_HANDLE_FILE_INFORMATION info {};
  if (countLinks && facts.kind == EntryFacts::Kind::kRegular && NameFacts(name, info)) facts.links = info.nNumberOfLinks;
  return facts;
}

}  // namespace sys

bool IsPresentButNotRegular(const std::string& name) {
  const DWORD a = Attributes(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

namespace {

// The file a symbolic link names, as a full path; the name itself when it is
// no link, or a link that leads nowhere (replaced like a new file).
std::string LinkTarget(const std::string& name) {
  const DWORD a = Attributes(name);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return name;
  Handle h(::CreateFileW(WideFromUtf8(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return name;
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return name;
  std::wstring_view path(buf.data(), n);
  // "\\?\C:\dir" is "C:\dir"; "\\?\UNC\server\share" is "\\server\share".
  if (path.substr(0, 8) == L"\\\\?\\UNC\\") return "\\\\" + Utf8FromWide(path.substr(8));
  if (path.substr(0, 4) == L"\\\\?\\") path.remove_prefix(4);
  return Utf8FromWide(path);
}

}  // namespace

bool CanWriteDirectory(const std::string& dir) {
  // The one sure test is to create a file there: access rights on Windows
  // come from lists that a look at the attributes does not show.
  if (InjectedErrno(SysOp::kStat, dir) || !DirectoryExists(dir)) return false;
  const std::wstring probe = WideFromUtf8(JoinPath(dir, ".korrimo-write-test"));
  Handle h(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.valid();
}

void MakeDirectory(const std::string& dir) {
  Injected(SysOp::kMakeDirectory, dir);
  if (!::CreateDirectoryW(Wide(dir).c_str(), nullptr)) {
    const DWORD e = ::GetLastError();
    if (e != ERROR_ALREADY_EXISTS) ThrowWin32(e, dir);
  }
}

bool MakeNewDirectory(const std::string& dir) {
  Injected(SysOp::kMakeDirectory, dir);
  if (::CreateDirectoryW(Wide(dir).c_str(), nullptr)) return true;
  const DWORD e = ::GetLastError();
  if (e == ERROR_ALREADY_EXISTS) return false;
  ThrowWin32(e, dir);
}

void RemoveEmptyDirectory(const std::string& dir) {
  Injected(SysOp::kDelete, dir);
  if (!::RemoveDirectoryW(Wide(dir).c_str())) ThrowWin32(::GetLastError(), dir);
}

// ---- reading --------------------------------------------------------------

namespace sys {

// Others may go on reading, writing and deleting the file meanwhile, as on
// POSIX systems.
ReadOnlyFile::ReadOnlyFile(const std::string& name) : name_(name) {
  const std::wstring w = Wide(name);
  Injected(SysOp::kOpen, name, FileOp::kOpenRead);
  HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    // A directory cannot be opened as a file: a path/file access error, as
    // on the POSIX side.
    if (e == ERROR_ACCESS_DENIED && DirectoryExists(name)) throw RuntimeError(err::kPathFileAccess, name, kIsDirectory);
    ThrowWin32(e, name, FileOp::kOpenRead);
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    // A device or a pipe is no file to read whole: it may never end.
    ::CloseHandle(h);
    throw RuntimeError(err::kPathFileAccess, name, kNotRegular);
  }
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(h, &info)) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    ThrowWin32(e, name);
  }
  stamp_ = StampOf(info);
  handle_ = h;
}

ReadOnlyFile::~ReadOnlyFile() { ::CloseHandle(static_cast<HANDLE>(handle_)); }

std::size_t ReadOnlyFile::Read(char* into, std::size_t n, std::int64_t offset) {
  // ReadFile takes at most a DWORD's worth at once: larger reads are made of
  // several, so that the read is short only at the end of the file.
  std::size_t done = 0;
  while (done < n) {
    Injected(SysOp::kRead, name_);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    OVERLAPPED ov {};
    if (offset >= 0) {
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    }
    if (!::ReadFile(static_cast<HANDLE>(handle_), into + done, want, &got, offset >= 0 ? &ov : nullptr)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) break;
      ThrowWin32(e, name_);
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace sys

// ---- writing --------------------------------------------------------------

OutputFile::OutputFile(const std::string& name, Mode mode, bool followLinks)
    : name_(name), append_(mode == Mode::kAppend) {
  const std::wstring w = Wide(name);
  const DWORD attributes = Attributes(name);
  const bool existed = mode != Mode::kCreateNew && attributes != INVALID_FILE_ATTRIBUTES;
  if (existed && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))  // no file to write
    throw RuntimeError(err::kPathFileAccess, name, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kIsDirectory : kNotRegular);
  // Where no link may be followed, a link (a reparse point) is refused.
  const bool noFollow = !followLinks || mode == Mode::kInPlace;
  if (noFollow && existed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) throw RuntimeError(err::kPathFileAccess, name);
  DWORD disposition = CREATE_ALWAYS;
  switch (mode) {
    case Mode::kTruncate: disposition = CREATE_ALWAYS; break;
    case Mode::kAppend: disposition = OPEN_ALWAYS; break;
    case Mode::kCreateNew: disposition = CREATE_NEW; break;  // fails on anything there, a link too
    case Mode::kInPlace: disposition = OPEN_EXISTING; break;
  }
  Injected(SysOp::kOpen, name, existed ? FileOp::kOther : FileOp::kCreate);
  HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), name, existed ? FileOp::kOther : FileOp::kCreate);
  // The dispositions that may create report an existing file this way: the
  // open itself decides.
  const DWORD after = ::GetLastError();
  created_ = mode == Mode::kCreateNew || (mode != Mode::kInPlace && after != ERROR_ALREADY_EXISTS);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    throw RuntimeError(err::kPathFileAccess, name, kNotRegular);
  }
  handle_ = h;
}

OutputFile::~OutputFile() {
  if (handle_) {
    try {
      Flush();
    } catch (const RuntimeError&) {
      // The owner did not call Close(), so it does not want to hear of it.
    }
    ::CloseHandle(static_cast<HANDLE>(handle_));
  }
}

namespace {

// Writes all of bytes; in append mode always at the file's end, as O_APPEND
// does (the offset 0xFFFFFFFF:0xFFFFFFFF of WriteFile).
DWORD WriteOnce(HANDLE h, bool append, const std::string& name, const char* bytes, std::size_t n) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD wrote = 0;
  OVERLAPPED ov {};
  ov.Offset = 0xFFFFFFFF;
  ov.OffsetHigh = 0xFFFFFFFF;
  if (!::WriteFile(h, bytes, want, &wrote, append ? &ov : nullptr)) ThrowWin32(::GetLastError(), name);
  return wrote;
}

void WriteAll(HANDLE h, bool append, const std::string& name, const char* bytes, std::size_t n, std::size_t& done) {
  while (done < n) done += WriteOnce(h, append, name, bytes + done, n - done);
}

}  // namespace

std::size_t OutputFile::WriteSome(const char* bytes, std::size_t n) {
  Injected(SysOp::kWrite, name_);
  return WriteOnce(static_cast<HANDLE>(handle_), append_, name_, bytes, n);
}

void OutputFile::WriteThrough(std::initializer_list<std::string_view> pieces) {
  // One write as the POSIX side's writev is, made of one WriteFile a piece
  // (Windows has no gathering write for ordinary files).
  Injected(SysOp::kWrite, name_);
  const HANDLE h = static_cast<HANDLE>(handle_);
  std::size_t done = 0;
  try {
    WriteAll(h, append_, name_, buffer_.data(), buffer_.size(), done);
  } catch (const RuntimeError&) {
    buffer_.erase(0, done);
    throw;
  }
  buffer_.clear();
  for (std::string_view p : pieces) {
    std::size_t written = 0;
    WriteAll(h, append_, name_, p.data(), p.size(), written);
  }
}

void OutputFile::Sync() {
  Flush();
  Call(SysOp::kSync, name_, [&] { return ::FlushFileBuffers(static_cast<HANDLE>(handle_)); });
}

void OutputFile::Close() {
  if (!handle_) return;
  try {
    Flush();
  } catch (...) {
    ::CloseHandle(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
    throw;
  }
  HANDLE h = static_cast<HANDLE>(std::exchange(handle_, nullptr));
  try {
    Injected(SysOp::kClose, name_);
  } catch (const RuntimeError&) {
    // The handle goes all the same: Windows removes no file that is open.
    ::CloseHandle(h);
    throw;
  }
  if (!::CloseHandle(h)) ThrowWin32(::GetLastError(), name_);
}

void OutputFile::Truncate(std::int64_t size) {
  buffer_.clear();
  HANDLE h = static_cast<HANDLE>(handle_);
  LARGE_INTEGER at;
  at.QuadPart = size;
  Call(SysOp::kTruncate, name_, [&] { return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h); });
}

bool OutputFile::Reserve(std::int64_t size) {
  Flush();
  if (size <= 0) return true;
  const HANDLE h = static_cast<HANDLE>(handle_);
  // Only more room than the file has: a smaller allocation would cut it.
  FILE_STANDARD_INFO now {};
  if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &now, sizeof now)) ThrowWin32(::GetLastError(), name_);
  if (now.AllocationSize.QuadPart >= size) return true;
  Injected(SysOp::kReserve, name_);
  FILE_ALLOCATION_INFO room {};
  room.AllocationSize.QuadPart = size;
  if (::SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room)) return true;
  const auto unsupported = [](DWORD e) {
    return e == ERROR_INVALID_PARAMETER || e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION ||
           e == ERROR_CALL_NOT_IMPLEMENTED;
  };
  DWORD e = ::GetLastError();
  if (!unsupported(e)) ThrowWin32(e, name_);
  // Where the allocation cannot be set, the file is grown to the size: the
  // file system gives it the room then.
  if (now.EndOfFile.QuadPart >= size) return true;
  FILE_END_OF_FILE_INFO end {};
  end.EndOfFile.QuadPart = size;
  if (::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return true;
  e = ::GetLastError();
  if (unsupported(e)) return false;
  ThrowWin32(e, name_);
}

std::int64_t OutputFile::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) ThrowWin32(::GetLastError(), name_);
  return size.QuadPart + static_cast<std::int64_t>(buffer_.size());
}

FileStamp OutputFile::Stamp() const {
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle_), &info)) ThrowWin32(::GetLastError(), name_);
  return StampOf(info);
}

EntryFacts OutputFile::Facts() const {
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle_), &info)) ThrowWin32(::GetLastError(), name_);
  EntryFacts facts;
  facts.kind = KindOf(info.dwFileAttributes);
  facts.mine = true;
  facts.links = info.nNumberOfLinks;
  return facts;
}

bool OutputFile::SetOwnerAndMode(unsigned, unsigned, unsigned) {
  // Windows has no owner and mode to give: the new file takes its folder's
  // access rights, as every file made there does.
  return true;
}

// ---- what a save decides on -----------------------------------------------

namespace sys {

std::string FollowLinks(const std::string& link) { return LinkTarget(link); }

SaveTargetFacts FactsOfSaveTarget(const std::string& target) {
  SaveTargetFacts facts;
  Injected(SysOp::kStat, target);
  const DWORD attributes = Attributes(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!IsMissing(::GetLastError())) ThrowWin32(::GetLastError(), target);
    return facts;
  }
  facts.exists = true;
  facts.regular = !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  if (facts.regular) {
    Handle h(OpenForFacts(WideFromUtf8(target)));
    BY_HANDLE_FILE_INFORMATION info {};
    if (h.valid() && ::GetFileInformationByHandle(h.get(), &info)) facts.links = info.nNumberOfLinks;
  }
  return facts;
}

void ThrowNotRegular(const std::string& name) {
  const DWORD attributes = Attributes(name);
  throw RuntimeError(err::kPathFileAccess, name,
                     attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kIsDirectory
                                                                                                      : kNotRegular);
}

void RefuseIfNotWritable(const std::string& target) {
  // A read-only file.
  const DWORD attributes = Attributes(target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    throw RuntimeError(err::kPermissionDenied, target);
}

bool FolderRefusesNewFiles(const std::string&) {
  // A folder's access rights come from lists that a look at its attributes
  // does not show: it is known to refuse a new file only once one is tried.
  return false;
}

void RemoveLeftover(const std::string& path) {
  Injected(SysOp::kDelete, path);
  const std::wstring w = WideFromUtf8(path);
  ::SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::DeleteFileW(w.c_str()) && !IsMissing(::GetLastError())) ThrowWin32(::GetLastError(), path);
}

void RemoveQuietly(const std::string& path) noexcept {
  try {
    if (InjectedErrno(SysOp::kDelete, path)) return;
    const std::wstring w = WideFromUtf8(path);
    ::SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(w.c_str());
  } catch (const RuntimeError&) {
  }
}

void RandomBytes(unsigned char* into, std::size_t n) {
  static std::mutex lock;
  static std::random_device random;
  const std::lock_guard<std::mutex> held(lock);
  for (std::size_t i = 0; i < n; ++i) into[i] = static_cast<unsigned char>(random() & 0xFF);
}

}  // namespace sys

void DeleteFile(const std::string& name) {
  // A file that another program holds open without sharing its deletion (a
  // mail client still writing it) is not deleted: a sharing violation, 75.
  const std::wstring w = Wide(name);
  Call(SysOp::kDelete, name, [&] { return ::DeleteFileW(w.c_str()); });
}

namespace {
// A file that another handle holds open (a reader, a virus scanner, a
// search indexer), or one whose deletion waits for the last handle, cannot
// be replaced until that handle goes: the refusal of a target that is no
// folder and not read-only is taken for that.
bool MayBeHeldOpen(const std::wstring& target, DWORD error) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  const DWORD a = ::GetFileAttributesW(target.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_ACCESS_DENIED;  // delete pending
  return !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY));
}
}  // namespace

void RenameFile(const std::string& from, const std::string& to) {
  const std::wstring wf = Wide(from), wt = Wide(to);
  // Replaces the target in one step, and returns only when the move is on
  // the disk.  A target held open by another handle is tried again for up
  // to 2 s, as such a handle is held for a moment; one held longer fails.
  Call(SysOp::kRename, to, [&] {
    const ULONGLONG until = ::GetTickCount64() + 2000;
    for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 50)) {
      if (::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
      const DWORD e = ::GetLastError();
      if (!MayBeHeldOpen(wt, e) || ::GetTickCount64() >= until) {
        ::SetLastError(e);
        return false;
      }
      ::Sleep(pause);
    }
  });
}

bool RenameNoReplace(const std::string& from, const std::string& to, const std::string& hookName) {
  const std::string& hooked = hookName.empty() ? from : hookName;
  if (int e = InjectedErrno(SysOp::kRename, hooked)) {
    if (e == EEXIST) return false;
    ThrowErrno(e, hooked);
  }
  const std::wstring wf = Wide(from), wt = Wide(to);
  // Without MOVEFILE_REPLACE_EXISTING a move never replaces a file.
  if (::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD e = ::GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
  ThrowWin32(e, from);
}

namespace {
void SetHidden(const std::string& name, bool hidden) noexcept {
  try {
    const std::wstring w = Wide(name);
    const DWORD now = ::GetFileAttributesW(w.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return;
    const DWORD want = hidden ? (now | FILE_ATTRIBUTE_HIDDEN) : (now & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    if (want != now) ::SetFileAttributesW(w.c_str(), want == 0 ? FILE_ATTRIBUTE_NORMAL : want);
  } catch (...) {
  }
}
}  // namespace

void HideFile(const std::string& name) noexcept { SetHidden(name, true); }
void UnhideFile(const std::string& name) noexcept { SetHidden(name, false); }

TakeOutcome TakeName(const std::string& from, const std::string& to) {
  if (int e = InjectedErrno(SysOp::kRename, from)) {
    switch (e) {
      case EEXIST: return TakeOutcome::kNameInUse;
      case ENOENT: return TakeOutcome::kGone;
      case EBUSY: return TakeOutcome::kHeld;
      case EPERM:
      case EACCES: return TakeOutcome::kNotPermitted;
      default: ThrowErrno(e, from);
    }
  }
  const std::wstring wf = Wide(from), wt = Wide(to);
  if (::MoveFileExW(wf.c_str(), wt.c_str(), 0)) {
    HideFile(to);
    return TakeOutcome::kTaken;
  }
  const DWORD e = ::GetLastError();
  switch (e) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return TakeOutcome::kNameInUse;
    case ERROR_FILE_NOT_FOUND: return TakeOutcome::kGone;
    // Held open by a program that shares reading but not deleting (a virus
    // scanner, a preview): it can be taken once that program lets go.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return TakeOutcome::kHeld;
    case ERROR_ACCESS_DENIED: return TakeOutcome::kNotPermitted;
    default: ThrowWin32(e, from);
  }
}

bool LinkNewName(const std::string& from, const std::string& to) {
  const std::wstring wf = Wide(from), wt = Wide(to);
  if (int e = InjectedErrno(SysOp::kLink, to)) {
    if (e == EEXIST) return false;
    ThrowErrno(e, to);
  }
  if (::CreateHardLinkW(wt.c_str(), wf.c_str(), nullptr)) return true;
  const DWORD e = ::GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
  ThrowWin32(e, to);
}

void SyncDirectory(const std::string& dir) {
  // NTFS journals its directories, and every rename here is written through,
  // so there is nothing to flush; what is checked is that the directory is
  // there, as the POSIX side's open of it does.
  Injected(SysOp::kOpen, dir);
  if (!DirectoryExists(dir)) ThrowWin32(::GetLastError(), dir);
  try {
    Injected(SysOp::kSync, dir);
  } catch (const RuntimeError& e) {
    // What a file system that cannot sync a directory says is no failure,
    // as on the POSIX side.
    if (e.code() != CodeFromErrno(EINVAL) && e.code() != CodeFromErrno(EROFS)) throw;
  }
}

// ---- file facts -------------------------------------------------------------

FileStamp TargetStamp(const std::string& name) {
  const std::wstring w = Wide(name);
  Injected(SysOp::kStat, name);
  Handle h(OpenForFacts(w));
  if (!h.valid()) ThrowWin32(::GetLastError(), name);
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(h.get(), &info)) ThrowWin32(::GetLastError(), name);
  return StampOf(info);
}

std::int64_t ChangeTime(const std::string& name) {
  const std::wstring w = Wide(name);
  Injected(SysOp::kStat, name);
  Handle h(OpenForFacts(w));
  if (!h.valid()) ThrowWin32(::GetLastError(), name);
  FILE_BASIC_INFO info {};
  if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) ThrowWin32(::GetLastError(), name);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(info.ChangeTime.QuadPart & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(info.ChangeTime.QuadPart) >> 32);
  return NanosecondsSince1970(ft);
}

FileStamp EntryStamp(const std::string& name) {
  const std::wstring w = Wide(name);
  Injected(SysOp::kStat, name);
  Handle h(::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) ThrowWin32(::GetLastError(), name);
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(h.get(), &info)) ThrowWin32(::GetLastError(), name);
  return StampOf(info);
}

FileStamp ProgramFileStamp() {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), 32768);
  if (n == 0 || n >= 32768) ThrowWin32(::GetLastError(), "program file");
  buf.resize(n);
  return TargetStamp(Utf8FromWide(buf));
}

FileProbe StampAndWriterOf(const std::string& name, std::chrono::milliseconds quiet) {
  FileProbe probe;
  const std::wstring w = Wide(name);
  Injected(SysOp::kOpen, name, FileOp::kOpenRead);
  Handle h(::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) ThrowWin32(::GetLastError(), name, FileOp::kOpenRead);
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(h.get(), &info)) ThrowWin32(::GetLastError(), name);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      ::GetFileType(h.get()) != FILE_TYPE_DISK)
    throw RuntimeError(err::kPathFileAccess, name);  // a link, a directory, a device
  probe.stamp = StampOf(info);
  // An open that shares reading but not writing is refused exactly while
  // some process holds the file open for writing: Windows' own answer to
  // whether the file is still being written.
  int injected = InjectedErrno(SysOp::kLease, name);
  DWORD e = 0;
  if (!injected) {
    Handle reader(::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!reader.valid()) e = ::GetLastError();
  }
  if (injected == EAGAIN || injected == EBUSY || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) {
    probe.beingWritten = true;
  } else if (injected || e) {
    // No answer (a file this user may not read): a file that changed a
    // moment ago may still be being written.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const std::int64_t since = NanosecondsSince1970(now) - probe.stamp.mtime_ns;
    probe.beingWritten = since >= 0 && since < std::chrono::nanoseconds(quiet).count();
  }
  return probe;
}

LeasedFile::LeasedFile(const std::string& name, std::chrono::milliseconds quiet) : name_(name) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  // Windows has no read lease: the look for a writer is the sharing probe,
  // and the file read is opened sharing everything, so that a mail client
  // that opens it meanwhile is never refused; the checks before the delete
  // look again.
  const FileProbe probe = StampAndWriterOf(name, quiet);
  stamp_ = probe.stamp;
  beingWritten_ = probe.beingWritten;
  if (beingWritten_) return;
  const std::wstring w = Wide(name);
  HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), name, FileOp::kOpenRead);
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(h, &info) || StampOf(info).dev != stamp_.dev || StampOf(info).ino != stamp_.ino) {
    // Another file took the name between the look and the open.
    ::CloseHandle(h);
    throw RuntimeError(err::kPathFileAccess, name);
  }
  stamp_ = StampOf(info);
  links_ = info.nNumberOfLinks;
  handle_ = h;
}

LeasedFile::~LeasedFile() { Close(); }

void LeasedFile::Close() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
  leased_ = false;
}

void LeasedFile::ReadInto(std::string& data, FileStamp* stamp) {
  data.clear();
  if (!handle_) ThrowErrno(EWOULDBLOCK, name_);
  const HANDLE h = static_cast<HANDLE>(handle_);
  sys::ReadWhole(
      [&](char* into, std::size_t n) {
        Injected(SysOp::kRead, name_);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(h, into, want, &got, nullptr)) {
          const DWORD e = ::GetLastError();
          if (e != ERROR_HANDLE_EOF) ThrowWin32(e, name_);
        }
        return static_cast<std::size_t>(got);
      },
      stamp_, data, nullptr);
  if (stamp) {
    // The facts after the read: no lease kept a writer out meanwhile.
    BY_HANDLE_FILE_INFORMATION info {};
    *stamp = ::GetFileInformationByHandle(h, &info) ? StampOf(info) : stamp_;
    // The volume of an open file stays what it was (Wine says 0 for a file
    // renamed since it was opened, as the run's files are once taken).
    stamp->dev = stamp_.dev;
    if (static_cast<std::int64_t>(data.size()) != stamp->size) stamp->size = -1;
  }
}

namespace {
// The name's facts now, against those the read gave, and its second names.
DeleteCheck Compare(const std::string& name, const FileStamp& stamp, bool hooked) {
  if (hooked) Injected(SysOp::kStat, name);
  BY_HANDLE_FILE_INFORMATION info {};
  if (!NameFacts(name, info)) ThrowWin32(::GetLastError(), name);
  if (StampOf(info) != stamp) return DeleteCheck::kChanged;
  if (info.nNumberOfLinks > 1) return DeleteCheck::kBeingWritten;
  return DeleteCheck::kUnchanged;
}
}  // namespace

DeleteCheck ChangeSinceRead(const std::string& name, const FileStamp& stamp, const LeasedFile* held) {
  // Without leases a writer that came since the read is seen by the sharing
  // probe; it counts as being written even when it also changed the file.
  (void)held;
  const DeleteCheck now = Compare(name, stamp, true);
  if (StampAndWriterOf(name, std::chrono::milliseconds(0)).beingWritten) return DeleteCheck::kBeingWritten;
  return now;
}

namespace sys {

// The file is closed before it is deleted (Windows deletes no file this
// program itself holds open without sharing, and this one would linger).  A
// file held since its read was looked at for a writer then; without a lease
// to tell of one that came since, it is looked at again.
DeleteWatch::DeleteWatch(const std::string& name, std::optional<std::chrono::milliseconds> writerQuiet,
                         LeasedFile* held)
    : name_(name), writerQuiet_(writerQuiet), probe_(writerQuiet || held) {
  if (held) held->Close();
}

DeleteWatch::~DeleteWatch() = default;

void DeleteWatch::Close() {}

DeleteCheck DeleteWatch::First(const std::string& name, const FileStamp& stamp) {
  // The name itself is looked at first, then for a writer: a file that a
  // writer still holds counts as being written even when it also changed.
  const DeleteCheck now = Compare(name, stamp, true);
  if (probe_ && StampAndWriterOf(name, writerQuiet_.value_or(std::chrono::milliseconds(0))).beingWritten)
    return DeleteCheck::kBeingWritten;
  return now;
}


void DeleteHidden(const std::string& hidden, const std::string& name) {
  Injected(SysOp::kDelete, name);
  const std::wstring w = Wide(hidden);
  if (!::DeleteFileW(w.c_str())) ThrowWin32(::GetLastError(), name);
}

}  // namespace sys

std::size_t FilesThatMayStayOpen(std::size_t most) {
  // Windows gives a process millions of handles; the C run-time's
  // descriptors are not used for these.
  return most;
}

FileUpdateLock::FileUpdateLock(const std::string& name) {
  // A named mutex stands for the file: a lock held on the file's own handle
  // would keep the replacing rename from taking its name.  It is named after
  // the file's full name, case folded as the file system folds it.  The file
  // is looked at only once the mutex is held: a look opens the file for a
  // moment, and a file that is open cannot be replaced, so a look while
  // another holder replaces it would make that holder's rename fail.
  Injected(SysOp::kOpen, name, FileOp::kOpenRead);
  const std::wstring w = Wide(name);
  std::wstring full(32768, L'\0');
  const DWORD n = ::GetFullPathNameW(w.c_str(), 32768, full.data(), nullptr);
  if (n == 0 || n >= 32768) ThrowWin32(::GetLastError(), name);
  ::CharUpperBuffW(full.data(), n);
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a over the UTF-16 units
  for (DWORD i = 0; i < n; ++i) hash = (hash ^ static_cast<std::uint16_t>(full[i])) * 1099511628211ULL;
  wchar_t mutexName[64];
  std::swprintf(mutexName, 64, L"Local\\korrimo-update-%016llx", static_cast<unsigned long long>(hash));
  Injected(SysOp::kLock, name);
  HANDLE h = ::CreateMutexW(nullptr, FALSE, mutexName);
  if (!h) ThrowWin32(::GetLastError(), name);
  // A holder that ended without letting go (WAIT_ABANDONED) hands it on.
  const DWORD r = ::WaitForSingleObject(h, INFINITE);
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    ThrowWin32(e, name);
  }
  const DWORD a = ::GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    const DWORD e = ::GetLastError();
    ::ReleaseMutex(h);
    ::CloseHandle(h);
    if (a != INVALID_FILE_ATTRIBUTES) throw RuntimeError(err::kPathFileAccess, name);
    ThrowWin32(e, name, FileOp::kOpenRead);
  }
  handle_ = h;
}

FileUpdateLock::~FileUpdateLock() {
  if (!handle_) return;
  ::ReleaseMutex(static_cast<HANDLE>(handle_));
  ::CloseHandle(static_cast<HANDLE>(handle_));
}

// The lock of a directory is a byte range of one file in the user's
// temporary folder, named after the directory's volume and file index, so
// that it stands for the directory under every name and leaves nothing in
// it.  A range lock belongs to its handle (two locks in one process exclude
// each other, as two flocks do) and goes when the handle is closed or the
// process is killed.
DirectoryLock::DirectoryLock(const std::string& dir) : dir_(dir) {
  Injected(SysOp::kOpen, dir);
  const FileStamp s = TargetStamp(dir);
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return;  // no place for a lock: one run at a time cannot be made sure of
  wchar_t name[64];
  std::swprintf(name, 64, L"korrimo-folder-%08llx-%016llx.lock", static_cast<unsigned long long>(s.dev),
                static_cast<unsigned long long>(s.ino));
  const std::wstring path = std::wstring(temp, n) + name;
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
  if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

DirectoryLock::~DirectoryLock() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
}

bool DirectoryLock::TryLock() {
  if (int e = InjectedErrno(SysOp::kLock, dir_)) {
    if (e == EWOULDBLOCK) return false;
    if (sys::NoLocksHere(e)) return true;
    ThrowErrno(e, dir_);
  }
  if (!handle_) return true;
  OVERLAPPED ov {};
  if (::LockFileEx(static_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov))
    return true;
  const DWORD e = ::GetLastError();
  if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return false;
  ThrowWin32(e, dir_);
}

void DirectoryLock::Lock() {
  if (int e = InjectedErrno(SysOp::kLock, dir_)) {
    if (sys::NoLocksHere(e)) return;
    ThrowErrno(e, dir_);
  }
  if (!handle_) return;
  OVERLAPPED ov {};
  if (!::LockFileEx(static_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov))
    ThrowWin32(::GetLastError(), dir_);
}

std::string FormatDateTime(std::time_t t) {
  const std::int64_t ticks = static_cast<std::int64_t>(t) * 10000000 + kEpochDifference;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    ThrowWin32(::GetLastError(), "date");
  // The user's short date, a blank and the user's time format (with seconds).
  wchar_t date[128], time[128];
  const int dn = ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 128, nullptr);
  const int tn = ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &local, nullptr, time, 128);
  if (dn <= 0 || tn <= 0) ThrowWin32(::GetLastError(), "date");
  return Utf8FromWide(std::wstring_view(date, static_cast<std::size_t>(dn - 1))) + " " +
         Utf8FromWide(std::wstring_view(time, static_cast<std::size_t>(tn - 1)));
}

namespace {

// The names of dir's entries that keep says to keep (keep gets the entry's
// attributes).
template <typename Keep>
std::vector<std::string> ListEntries(const std::string& dir, Keep keep) {
  Injected(SysOp::kList, dir);
  std::wstring pattern = Wide(dir);
  if (!IsPathSeparator(static_cast<char>(pattern.back())) && !(pattern.size() == 2 && pattern[1] == L':'))
    pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    // A directory that is not there is "file not found", as on POSIX systems;
    // an empty drive has nothing to find.
    if (e == ERROR_FILE_NOT_FOUND && DirectoryExists(dir)) return {};
    if (e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND) throw RuntimeError(err::kFileNotFound, dir);
    if (e == ERROR_DIRECTORY) throw RuntimeError(err::kPathNotFound, dir);
    ThrowWin32(e, dir);
  }
  std::vector<std::string> names;
  do {
    std::wstring_view name(fd.cFileName);
    if (name == L"." || name == L"..") continue;
    if (keep(fd)) names.push_back(Utf8FromWide(name));
  } while (::FindNextFileW(h, &fd));
  const DWORD e = ::GetLastError();
  ::FindClose(h);
  if (e != ERROR_NO_MORE_FILES) ThrowWin32(e, dir);
  return names;
}

}  // namespace

namespace {
// A symbolic link (a reparse point) is not a regular file, whatever it
// points to.
bool IsRegularEntry(const WIN32_FIND_DATAW& fd) {
  return !(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
}
}  // namespace

void ForEachRegularFile(const std::string& dir, const std::function<void(std::string_view name)>& take) {
  // The names are few enough beside what a run does with each: listed, then
  // handed on.
  for (const std::string& name : ListEntries(dir, IsRegularEntry)) take(name);
}

std::vector<std::string> ListSubdirectories(const std::string& dir) {
  // A link to a directory (a junction or a symbolic link) leads to one.
  return ListEntries(dir, [](const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; });
}

std::vector<std::string> FileSystemRoots() {
  // "C:\", "D:\", ... each ended by a null, the list by one more.
  wchar_t buf[512];
  const DWORD n = ::GetLogicalDriveStringsW(511, buf);
  std::vector<std::string> roots;
  if (n > 0 && n < 511) {
    for (const wchar_t* p = buf; *p; p += std::wcslen(p) + 1) roots.push_back(Utf8FromWide(p));
  }
  std::sort(roots.begin(), roots.end());
  if (roots.empty()) roots.push_back("C:\\");
  return roots;
}

}  // namespace korrimo::fs

namespace korrimo {

std::string DescribeWin32Error(std::uint32_t error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) {
    std::wstring_view w(text, n);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
      w.remove_suffix(1);
    out = Utf8FromWide(w);
  }
  if (text) ::LocalFree(text);
  return out.empty() ? "Windows error " + std::to_string(error) : out;
}

}  // namespace korrimo
