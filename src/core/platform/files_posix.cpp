// The POSIX side of the file services: the primitives under the shared
// policy (files_system.h, files_common.cpp) and the services whose whole
// work is the system's (leases, locks, listings, facts).  Every system call
// that touches a file or a folder asks the fault hook first (Sys, Injected),
// so that tests can make any of them fail.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/platform/descriptors.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/files_system.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"

namespace korrimo::fs {
namespace {

// Returns the injected errno for this call, or 0.
int Injected(SysOp op, const std::string& path) { return detail::InjectedErrno(op, path); }

// A system call with the fault hook in front of it.
template <typename Fn>
auto Sys(SysOp op, const std::string& path, Fn&& fn) -> decltype(fn()) {
  return detail::HookedCall(op, path, std::forward<Fn>(fn));
}

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.size = st.st_size;
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  return s;
}

// The failure for what stands at name and is no regular file: a directory
// says so, anything else (a FIFO, a device, a socket) is not a regular file.
[[noreturn]] void ThrowNotRegularMode(mode_t mode, const std::string& name) {
  if (S_ISDIR(mode)) ThrowErrno(EISDIR, name);
  throw RuntimeError(err::kPathFileAccess, name, "not a regular file");
}

// The facts of an open file.
int Fstat(int fd, const std::string& name, struct stat& st) {
  return Sys(SysOp::kAttributes, name, [&] { return ::fstat(fd, &st); });
}

}  // namespace

// ---- paths --------------------------------------------------------------

std::size_t RootLength(const std::string& path) { return !path.empty() && path.front() == '/' ? 1 : 0; }

namespace sys {

std::string ProgramPath() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = Sys(SysOp::kStat, "/proc/self/exe", [&] { return ::readlink("/proc/self/exe", buf.data(), buf.size()); });
  if (n <= 0) ThrowErrno(errno, "/proc/self/exe");
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace sys

std::string HomeDirectory() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// ---- directories --------------------------------------------------------

std::string CurrentDirectory() {
  if (int e = Injected(SysOp::kStat, ".")) ThrowErrno(e, "current directory");
  std::string buf(PATH_MAX, '\0');
  if (!::getcwd(buf.data(), buf.size())) ThrowErrno(errno, "current directory");
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

void ChangeDirectory(const std::string& dir) {
  if (dir.empty()) throw RuntimeError(err::kPathNotFound, "empty directory name");
  if (Sys(SysOp::kStat, dir, [&] { return ::chdir(dir.c_str()); }) != 0) {
    // A directory that is not there is "file not found", so that callers can
    // offer to choose another one.
    ThrowErrno(errno, dir);
  }
}


// The two yes-or-no looks below take every failure for a no (a name that
// cannot be looked at is no directory, and nothing to refuse).  Callers ask
// DirectoryExists to tell why another call failed, so it does not ask the
// hook: a fault injected into that call is reported as its own.
// CanWriteDirectory asks the hook (kStat), as the Windows side does.
bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanWriteDirectory(const std::string& dir) {
  return Sys(SysOp::kStat, dir, [&] { return ::access(dir.c_str(), W_OK | X_OK); }) == 0;
}

void MakeDirectory(const std::string& dir) {
  if (Sys(SysOp::kMakeDirectory, dir, [&] { return ::mkdir(dir.c_str(), 0700); }) != 0 && errno != EEXIST)
    ThrowErrno(errno, dir);
}

bool MakeNewDirectory(const std::string& dir) {
  if (Sys(SysOp::kMakeDirectory, dir, [&] { return ::mkdir(dir.c_str(), 0700); }) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowErrno(errno, dir);
}

void RemoveEmptyDirectory(const std::string& dir) {
  if (Sys(SysOp::kDelete, dir, [&] { return ::rmdir(dir.c_str()); }) != 0) ThrowErrno(errno, dir);
}

// ---- file facts ---------------------------------------------------------

namespace sys {

EntryFacts FactsOfName(const std::string& name, bool followLinks, bool) {
  EntryFacts facts;
  struct stat st {};
  if (Sys(SysOp::kStat, name,
          [&] { return followLinks ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return facts;
    ThrowErrno(errno, name);
  }
  facts.kind = S_ISREG(st.st_mode)   ? EntryFacts::Kind::kRegular
               : S_ISLNK(st.st_mode) ? EntryFacts::Kind::kLink
               : S_ISDIR(st.st_mode) ? EntryFacts::Kind::kDirectory
               : S_ISFIFO(st.st_mode) ? EntryFacts::Kind::kFifo
                                     : EntryFacts::Kind::kOther;
  facts.mine = st.st_uid == ::geteuid();
  facts.links = st.st_nlink;
  return facts;
}

}  // namespace sys

bool IsPresentButNotRegular(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

FileStamp TargetStamp(const std::string& name) {
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::stat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  return StampOf(st);
}

std::int64_t ChangeTime(const std::string& name) {
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::stat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

FileStamp EntryStamp(const std::string& name) {
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  return StampOf(st);
}

FileStamp ProgramFileStamp() {
  struct stat st {};
  if (Sys(SysOp::kStat, "/proc/self/exe", [&] { return ::stat("/proc/self/exe", &st); }) != 0) ThrowErrno(errno, "/proc/self/exe");
  return StampOf(st);
}


// ---- reading --------------------------------------------------------------

namespace sys {

ReadOnlyFile::ReadOnlyFile(const std::string& name) : name_(name) {
  // Opened without waiting: opening a FIFO for reading would otherwise wait
  // for a writer that may never come.
  fd_ = Sys(SysOp::kOpen, name, [&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd_ < 0) ThrowErrno(errno, name, FileOp::kOpenRead);
  struct stat st {};
  int e = 0;
  if (Fstat(fd_, name, st) != 0) e = errno;
  else if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    ThrowNotRegularMode(st.st_mode, name);
  } else if (Sys(SysOp::kAttributes, name, [&] { return ::fcntl(fd_, F_SETFL, O_RDONLY); }) != 0) e = errno;
  if (e != 0) {
    ::close(fd_);
    ThrowErrno(e, name);
  }
  stamp_ = StampOf(st);
}

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

std::size_t ReadOnlyFile::Read(char* into, std::size_t n, std::int64_t offset) {
  const ssize_t got = Sys(SysOp::kRead, name_, [&] {
    return offset < 0 ? ::read(fd_, into, n) : ::pread(fd_, into, n, static_cast<off_t>(offset));
  });
  if (got < 0) ThrowErrno(errno, name_);
  return static_cast<std::size_t>(got);
}

}  // namespace sys

// ---- writing --------------------------------------------------------------

OutputFile::OutputFile(const std::string& name, Mode mode, bool followLinks) : name_(name) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  // Never waits on a FIFO; a new file is never made through a link.
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case Mode::kTruncate: flags |= O_CREAT | O_TRUNC; break;
    case Mode::kAppend: flags |= O_CREAT | O_APPEND; break;
    case Mode::kCreateNew: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case Mode::kInPlace: flags |= O_NOFOLLOW; break;
  }
  if (!followLinks) flags |= O_NOFOLLOW;
  struct stat before {};
  const bool existed =
      mode != Mode::kCreateNew && Sys(SysOp::kStat, name, [&] { return ::stat(name.c_str(), &before); }) == 0;
  fd_ = Sys(SysOp::kOpen, name, [&] { return ::open(name.c_str(), flags, 0666); });
  if (fd_ < 0) ThrowErrno(errno, name, existed ? FileOp::kOther : FileOp::kCreate);
  created_ = !existed;
  struct stat st {};
  int e = 0;
  bool regular = true;  // a directory, FIFO or device is no file to write
  if (Fstat(fd_, name, st) != 0) e = errno;
  else if (!S_ISREG(st.st_mode)) regular = false;
  else if (Sys(SysOp::kAttributes, name, [&] { return ::fcntl(fd_, F_SETFL, flags & O_APPEND); }) != 0) e = errno;
  if (e != 0 || !regular) {
    ::close(fd_);
    fd_ = -1;
    // A file this open made, exclusively, is ours: it goes with the failure.
    if (mode == Mode::kCreateNew) sys::RemoveQuietly(name);
    if (!regular) ThrowNotRegularMode(st.st_mode, name);
    ThrowErrno(e, name);
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    try {
      Flush();
    } catch (const RuntimeError&) {
      // The owner did not call Close(), so it does not want to hear of it.
    }
    ::close(fd_);
  }
}

void OutputFile::WriteThrough(std::initializer_list<std::string_view> pieces) {
  // One writev where the kernel takes it all.
  constexpr std::size_t kMaxPieces = 8;
  struct iovec all[kMaxPieces];
  int count = 0;
  if (!buffer_.empty()) all[count++] = {buffer_.data(), buffer_.size()};
  for (std::string_view p : pieces)
    if (!p.empty()) all[count++] = {const_cast<char*>(p.data()), p.size()};
  std::size_t left = 0, bufferLeft = buffer_.size();
  for (int i = 0; i < count; ++i) left += all[i].iov_len;
  struct iovec* at = all;
  while (left > 0) {
    ssize_t n = Sys(SysOp::kWrite, name_, [&] { return ::writev(fd_, at, count - static_cast<int>(at - all)); });
    if (n < 0) {
      const int e = errno;
      buffer_.erase(0, buffer_.size() - bufferLeft);
      ThrowErrno(e, name_);
    }
    auto written = static_cast<std::size_t>(n);
    left -= written;
    bufferLeft -= std::min(bufferLeft, written);
    while (written > 0 && written >= at->iov_len) written -= (at++)->iov_len;
    if (written > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + written;
      at->iov_len -= written;
    }
  }
  buffer_.clear();
}


std::size_t OutputFile::WriteSome(const char* bytes, std::size_t n) {
  const ssize_t wrote = Sys(SysOp::kWrite, name_, [&] { return ::write(fd_, bytes, n); });
  if (wrote < 0) ThrowErrno(errno, name_);
  return static_cast<std::size_t>(wrote);
}

void OutputFile::Sync() {
  Flush();
  if (Sys(SysOp::kSync, name_, [&] { return ::fsync(fd_); }) != 0) ThrowErrno(errno, name_);
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  int fd = std::exchange(fd_, -1);
  if (Sys(SysOp::kClose, name_, [&] { return ::close(fd); }) != 0) ThrowErrno(errno, name_);
}

void OutputFile::Truncate(std::int64_t size) {
  buffer_.clear();
  if (Sys(SysOp::kTruncate, name_, [&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) != 0)
    ThrowErrno(errno, name_);
}

bool OutputFile::Reserve(std::int64_t size) {
  Flush();
  if (size <= 0) return true;
  // The size stays: only the room is set aside.
  if (Sys(SysOp::kReserve, name_, [&] { return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0)
    return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) ThrowErrno(errno, name_);
  // A file system without it: the C library grows the file, writing zeros
  // where it has no other way.
  if (const int injected = Injected(SysOp::kReserve, name_)) ThrowErrno(injected, name_);
  const int e = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
  if (e == 0) return true;
  if (e == EOPNOTSUPP || e == ENOSYS || e == EINVAL) return false;
  ThrowErrno(e, name_);
}

std::int64_t OutputFile::Size() const {
  struct stat st {};
  if (Fstat(fd_, name_, st) != 0) ThrowErrno(errno, name_);
  return st.st_size + static_cast<std::int64_t>(buffer_.size());
}

FileStamp OutputFile::Stamp() const {
  struct stat st {};
  if (Fstat(fd_, name_, st) != 0) ThrowErrno(errno, name_);
  return StampOf(st);
}

EntryFacts OutputFile::Facts() const {
  struct stat st {};
  if (Fstat(fd_, name_, st) != 0) ThrowErrno(errno, name_);
  EntryFacts facts;
  facts.kind = S_ISREG(st.st_mode) ? EntryFacts::Kind::kRegular : EntryFacts::Kind::kOther;
  facts.mine = st.st_uid == ::geteuid();
  facts.links = st.st_nlink;
  return facts;
}

bool OutputFile::SetOwnerAndMode(unsigned uid, unsigned gid, unsigned mode) {
  struct stat st {};
  if (Fstat(fd_, name_, st) != 0) ThrowErrno(errno, name_);
  if ((st.st_uid != uid || st.st_gid != gid) &&
      Sys(SysOp::kAttributes, name_, [&] { return ::fchown(fd_, uid, gid); }) != 0) {
    if (errno == EPERM) return false;
    ThrowErrno(errno, name_);
  }
  if (Sys(SysOp::kAttributes, name_, [&] { return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)); }) != 0)
    ThrowErrno(errno, name_);
  return true;
}

// ---- what a save decides on -----------------------------------------------

namespace sys {

std::string FollowLinks(const std::string& link) {
  std::string target = link;
  for (int hops = 0; hops < 40; ++hops) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = Sys(SysOp::kStat, target, [&] { return ::readlink(target.c_str(), buf.data(), buf.size()); });
    if (n < 0) {
      if (errno == EINVAL) return target;  // no link: the file itself
      ThrowErrno(errno, target);
    }
    buf.resize(static_cast<std::size_t>(n));
    target = buf.front() == '/' ? buf : JoinPath(DirName(target), buf);
    struct stat st {};
    if (Sys(SysOp::kStat, target, [&] { return ::lstat(target.c_str(), &st); }) != 0 || !S_ISLNK(st.st_mode))
      return target;
  }
  ThrowErrno(ELOOP, link);
}

SaveTargetFacts FactsOfSaveTarget(const std::string& target) {
  SaveTargetFacts facts;
  struct stat st {};
  if (Sys(SysOp::kStat, target, [&] { return ::lstat(target.c_str(), &st); }) != 0) {
    if (errno != ENOENT) ThrowErrno(errno, target);
    return facts;
  }
  facts.exists = true;
  facts.regular = S_ISREG(st.st_mode);
  facts.links = st.st_nlink;
  facts.uid = st.st_uid;
  facts.gid = st.st_gid;
  facts.mode = st.st_mode;
  return facts;
}

void ThrowNotRegular(const std::string& name) {
  struct stat st {};
  ThrowNotRegularMode(::lstat(name.c_str(), &st) == 0 ? st.st_mode : mode_t{S_IFIFO}, name);
}

void RefuseIfNotWritable(const std::string& target) {
  if (Sys(SysOp::kStat, target, [&] { return ::access(target.c_str(), W_OK); }) != 0) ThrowErrno(errno, target);
}

bool FolderRefusesNewFiles(const std::string& dir) {
  return Sys(SysOp::kStat, dir, [&] { return ::access(dir.c_str(), W_OK); }) != 0;
}

void RemoveLeftover(const std::string& path) {
  if (Sys(SysOp::kDelete, path, [&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT)
    ThrowErrno(errno, path);
}

void RemoveQuietly(const std::string& path) noexcept {
  // Our own new file, after a failure: the hook is asked, and what it says
  // goes unreported as a failure of the unlink itself would.
  Sys(SysOp::kDelete, path, [&] { return ::unlink(path.c_str()); });
}

void RandomBytes(unsigned char* into, std::size_t n) {
  // The system's random bytes are fetched for many names at once: a run
  // names every file it deletes.
  // A child made by fork() inherits the pool: it draws a pool of its own,
  // or parent and child would draw the same names.
  thread_local unsigned char pool[240];
  thread_local std::size_t used = sizeof pool;
  thread_local pid_t drawnBy = 0;
  if (drawnBy != ::getpid()) {
    used = sizeof pool;
    drawnBy = ::getpid();
  }
  while (n > 0) {
    if (used == sizeof pool) {
      if (::getrandom(pool, sizeof pool, 0) == static_cast<ssize_t>(sizeof pool)) {
        used = 0;
      } else {
        static std::atomic<unsigned> counter{0};
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid() ^
                       (static_cast<long long>(counter++) << 40);
        const std::size_t take = std::min(sizeof t, sizeof pool);
        std::memcpy(pool + sizeof pool - take, &t, take);
        used = sizeof pool - take;
      }
    }
    const std::size_t take = std::min(n, sizeof pool - used);
    std::memcpy(into, pool + used, take);
    used += take;
    into += take;
    n -= take;
  }
}

}  // namespace sys

void DeleteFile(const std::string& name) {
  if (Sys(SysOp::kDelete, name, [&] { return ::unlink(name.c_str()); }) != 0) ThrowErrno(errno, name);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (Sys(SysOp::kRename, to, [&] { return ::rename(from.c_str(), to.c_str()); }) != 0) ThrowErrno(errno, to);
}

bool LinkNewName(const std::string& from, const std::string& to) {
  if (Sys(SysOp::kLink, to, [&] { return ::link(from.c_str(), to.c_str()); }) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowErrno(errno, to);
}


namespace {
// renameat2 without replacing, or where the file system cannot, a second name
// and the first one taken away (which never replaces a file either): 0, or
// -1 with errno set.
int RenameNoReplaceErrno(const std::string& from, const std::string& to, const std::string& hooked) {
  if (Sys(SysOp::kRename, hooked,
          [&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (Sys(SysOp::kRename, hooked, [&] { return ::link(from.c_str(), to.c_str()); }) != 0) return -1;
  if (Sys(SysOp::kRename, hooked, [&] { return ::unlink(from.c_str()); }) != 0) {
    const int e = errno;
    ::unlink(to.c_str());
    errno = e;
    return -1;
  }
  return 0;
}
}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to, const std::string& hookName) {
  const std::string& hooked = hookName.empty() ? from : hookName;
  if (RenameNoReplaceErrno(from, to, hooked) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowErrno(errno, from);
}

void HideFile(const std::string&) noexcept {}
void UnhideFile(const std::string&) noexcept {}

TakeOutcome TakeName(const std::string& from, const std::string& to) {
  if (RenameNoReplaceErrno(from, to, from) == 0) return TakeOutcome::kTaken;
  switch (errno) {
    case EEXIST: return TakeOutcome::kNameInUse;
    case ENOENT: return TakeOutcome::kGone;
    case EPERM:
    case EACCES: return TakeOutcome::kNotPermitted;
    default: ThrowErrno(errno, from);
  }
}

void SyncDirectory(const std::string& dir) {
  int fd = Sys(SysOp::kOpen, dir, [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) ThrowErrno(errno, dir);
  int r = Sys(SysOp::kSync, dir, [&] { return ::fsync(fd); });
  int e = errno;
  ::close(fd);
  // Some file systems cannot sync a directory at all; their metadata is
  // then as durable as it gets.
  if (r != 0 && e != EINVAL && e != EROFS) ThrowErrno(e, dir);
}

namespace {

// Opens a file to look at it and read it: never through a symbolic link, and
// never waiting (on a FIFO, or on another program's write lease).
int OpenToLook(const std::string& name) {
  return Sys(SysOp::kOpen, name,
             [&] { return ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

enum class Lease { kHeld, kRefused, kNone };

// Asks for a read lease on fd.  It is granted only while no process holds
// the file open for writing, and while it is held a process that opens the
// file for writing waits until it is given back (the descriptor closed), or
// until the kernel's lease break time.  The kernel tells the holder of such
// an open with a signal: SIGIO by default, which would end the program, so a
// signal that is ignored unless handled is asked for first, and without it no
// lease is taken.
Lease TakeReadLease(int fd, const std::string& name) {
  if (Sys(SysOp::kLease, name, [&] { return ::fcntl(fd, F_SETSIG, SIGURG); }) != 0) return Lease::kNone;
  if (Sys(SysOp::kLease, name, [&] { return ::fcntl(fd, F_SETLEASE, F_RDLCK); }) == 0) return Lease::kHeld;
  if (errno == EAGAIN || errno == EBUSY) return Lease::kRefused;
  // No lease here (another user's file, a file system without leases).
  return Lease::kNone;
}

// Where no lease tells, a file that changed (its contents or its status)
// less than quiet ago may still be being written.
bool ChangedWithin(const struct stat& st, std::chrono::milliseconds quiet) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const std::int64_t changedNs =
      std::max(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
  const std::int64_t since = nowNs - changedNs;
  return since >= 0 && since < std::chrono::nanoseconds(quiet).count();
}

}  // namespace

LeasedFile::LeasedFile(const std::string& name, std::chrono::milliseconds quiet) : name_(name) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  fd_ = OpenToLook(name);
  if (fd_ < 0) {
    // A file under another program's write lease cannot even be opened now.
    if (errno == EWOULDBLOCK) {
      beingWritten_ = true;
      return;
    }
    ThrowErrno(errno, name, FileOp::kOpenRead);
  }
  const Lease lease = TakeReadLease(fd_, name);
  // The facts are taken under the lease: no writer can come between them
  // and the read.
  struct stat st {};
  int e = 0;
  if (Fstat(fd_, name, st) != 0) e = errno;
  if (e != 0 || !S_ISREG(st.st_mode)) {
    ::close(std::exchange(fd_, -1));
    if (e == 0) ThrowNotRegularMode(st.st_mode, name);
    ThrowErrno(e, name);
  }
  stamp_ = StampOf(st);
  links_ = st.st_nlink;
  leased_ = lease == Lease::kHeld;
  beingWritten_ = lease == Lease::kRefused || (lease == Lease::kNone && ChangedWithin(st, quiet));
}

// Closing the descriptor gives the lease back; a writer waiting for it goes on.
LeasedFile::~LeasedFile() { Close(); }

void LeasedFile::Close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  leased_ = false;
}

void LeasedFile::ReadInto(std::string& data, FileStamp* stamp) {
  data.clear();
  if (fd_ < 0) ThrowErrno(EWOULDBLOCK, name_);
  // The descriptor stays non-blocking: that changes nothing for a regular file.
  sys::ReadWhole(
      [&](char* into, std::size_t n) {
        const ssize_t got = Sys(SysOp::kRead, name_, [&] { return ::read(fd_, into, n); });
        if (got < 0) ThrowErrno(errno, name_);
        return static_cast<std::size_t>(got);
      },
      stamp_, data, stamp);
}

FileProbe StampAndWriterOf(const std::string& name, std::chrono::milliseconds quiet) {
  const LeasedFile file(name, quiet);
  return {file.Stamp(), file.BeingWritten()};
}

namespace {
// A writer that opened the file since the lease on fd was taken has broken
// it and waits for it.
bool LeaseBroken(int fd, const std::string& name) {
  const int now = Sys(SysOp::kLease, name, [&] { return ::fcntl(fd, F_GETLEASE); });
  if (now < 0) ThrowErrno(errno, name);
  return now != F_RDLCK;
}

}  // namespace

DeleteCheck ChangeSinceRead(const std::string& name, const FileStamp& stamp, const LeasedFile* held) {
  if (held && held->fd_ >= 0 && held->leased_) {
    // Under the lease no process has opened the file to write since its
    // read without breaking it; the look at the name itself is made before
    // the delete.
    return LeaseBroken(held->fd_, name) ? DeleteCheck::kBeingWritten : DeleteCheck::kUnchanged;
  }
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  if (StampOf(st) != stamp) return DeleteCheck::kChanged;
  if (st.st_nlink > 1) return DeleteCheck::kBeingWritten;
  return DeleteCheck::kUnchanged;
}

namespace sys {

DeleteWatch::DeleteWatch(const std::string& name, std::optional<std::chrono::milliseconds> writerQuiet,
                         LeasedFile* held)
    : name_(name), writerQuiet_(writerQuiet), held_(held && held->fd_ >= 0 ? held : nullptr) {
  if (held_) {
    // Still open from its read: a writer that came since has broken the
    // lease, and its open waits for it.
    fd_ = held_->fd_;
    leased_ = held_->leased_;
  } else if (writerQuiet) {
    fd_ = OpenToLook(name);
    if (fd_ < 0) {
      if (errno != EWOULDBLOCK) ThrowErrno(errno, name, FileOp::kOpenRead);
      busy_ = true;
      return;
    }
    const Lease lease = TakeReadLease(fd_, name);
    leased_ = lease == Lease::kHeld;
    busy_ = lease == Lease::kRefused;
  }
}

DeleteWatch::~DeleteWatch() { Close(); }

void DeleteWatch::Close() {
  if (held_) held_->Close();
  else if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DeleteCheck DeleteWatch::First(const std::string& name, const FileStamp& stamp) {
  if (busy_) return DeleteCheck::kBeingWritten;
  // Looked at after the lease was taken.
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  if (StampOf(st) != stamp) return DeleteCheck::kChanged;
  // A second name: a mail program still delivering the file.
  if (st.st_nlink > 1) return DeleteCheck::kBeingWritten;
  if (leased_ && LeaseBroken(fd_, name)) return DeleteCheck::kBeingWritten;
  return DeleteCheck::kUnchanged;
}


void DeleteHidden(const std::string& hidden, const std::string& name) {
  if (Sys(SysOp::kDelete, name, [&] { return ::unlink(hidden.c_str()); }) != 0) ThrowErrno(errno, name);
}

}  // namespace sys

std::size_t FilesThatMayStayOpen(std::size_t most) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return most;
  if (limit.rlim_cur <= 256) return 0;
  return std::min<std::size_t>(most, static_cast<std::size_t>((limit.rlim_cur - 256) / 2));
}

FileUpdateLock::FileUpdateLock(const std::string& name) {
  for (;;) {
    // Opened for reading without waiting, whatever stands there.
    const int fd =
        Sys(SysOp::kOpen, name, [&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) ThrowErrno(errno, name, FileOp::kOpenRead);
    struct stat held {}, now {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      const int e = S_ISREG(held.st_mode) ? errno : EISDIR;
      ::close(fd);
      ThrowErrno(e, name);
    }
    if (Sys(SysOp::kLock, name, [&] { return ::flock(fd, LOCK_EX); }) != 0 && !sys::NoLocksHere(errno)) {
      const int e = errno;
      ::close(fd);
      ThrowErrno(e, name);
    }
    // The file that was locked may have been replaced while this one
    // waited: then the new file is the one to lock.
    const bool named = Sys(SysOp::kStat, name, [&] { return ::stat(name.c_str(), &now); }) == 0;
    if (named && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      fd_ = fd;
      return;
    }
    const int e = errno;
    ::close(fd);
    if (!named) ThrowErrno(e, name, FileOp::kOpenRead);
  }
}

FileUpdateLock::~FileUpdateLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock::DirectoryLock(const std::string& dir) : dir_(dir) {
  fd_ = Sys(SysOp::kOpen, dir, [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd_ < 0) ThrowErrno(errno, dir);
}

DirectoryLock::~DirectoryLock() { ::close(fd_); }

bool DirectoryLock::TryLock() {
  if (Sys(SysOp::kLock, dir_, [&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  if (sys::NoLocksHere(errno)) return true;
  ThrowErrno(errno, dir_);
}

void DirectoryLock::Lock() {
  if (Sys(SysOp::kLock, dir_, [&] { return ::flock(fd_, LOCK_EX); }) == 0) return;
  if (sys::NoLocksHere(errno)) return;
  ThrowErrno(errno, dir_);
}

std::string FormatDateTime(std::time_t t) {
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return std::string(buf, n);
}

namespace {

// Hands the names of dir's entries that keep says to keep to take; keep gets
// the directory, its open descriptor and the entry.
template <typename Keep, typename Take>
void ForEntries(const std::string& dir, Keep keep, Take take) {
  if (int e = Injected(SysOp::kList, dir)) ThrowErrno(e, dir);
  DIR* d = ::opendir(dir.c_str());
  if (!d) ThrowErrno(errno, dir);
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{d};
  const int dfd = ::dirfd(d);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (keep(dir, dfd, *e)) take(std::string_view(e->d_name));
    errno = 0;
  }
  if (errno != 0) ThrowErrno(errno, dir);
}

// The facts of a directory's entry; the hook is asked with its full name.
int EntryStat(const std::string& dir, int dfd, const struct dirent& e, struct stat& st, int flags) {
  return Sys(SysOp::kStat, JoinPath(dir, e.d_name), [&] { return ::fstatat(dfd, e.d_name, &st, flags); });
}

// A symbolic link is not a regular file, whatever it points to.
bool IsRegularEntry(const std::string& dir, int dfd, const struct dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_REG;
  struct stat st {};
  return EntryStat(dir, dfd, e, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void ForEachRegularFile(const std::string& dir, const std::function<void(std::string_view name)>& take) {
  ForEntries(dir, IsRegularEntry, take);
}

std::vector<std::string> ListSubdirectories(const std::string& dir) {
  // A symbolic link to a directory leads to one, so it is listed.
  std::vector<std::string> names;
  ForEntries(dir, [](const std::string& in, int dfd, const struct dirent& e) {
    std::string_view name(e.d_name);
    if (name == "." || name == "..") return false;
    if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
    struct stat st {};
    return EntryStat(in, dfd, e, st, 0) == 0 && S_ISDIR(st.st_mode);
  }, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

}  // namespace korrimo::fs
