#include "core/platform/descriptors.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "core/platform/errors.h"

namespace korrimo::fs {
namespace {

// Returns the injected errno for this call, or 0.
int Injected(SysOp op, const std::string& path) { return detail::InjectedErrno(op, path); }

// Runs a system call that reports failure with -1 and errno, with the fault
// hook in front of it.
template <typename Fn>
auto Sys(SysOp op, const std::string& path, Fn&& fn) -> decltype(fn()) {
  if (int e = Injected(op, path)) {
    errno = e;
    return -1;
  }
  decltype(fn()) r;
  do {
    r = fn();
  } while (r == -1 && errno == EINTR);
  return r;
}

constexpr std::size_t kBufferLimit = 1 << 16;

}  // namespace

// ---- paths --------------------------------------------------------------

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ApplicationDirectory() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) ThrowErrno(errno, "/proc/self/exe");
  buf.resize(static_cast<std::size_t>(n));
  return DirName(buf);
}

std::string CurrentDirectory() {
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

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::stat(name.c_str(), &st); }) == 0) return S_ISREG(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  ThrowErrno(errno, name);
}

bool IsRegularFileEntry(const std::string& name) {
  if (name.empty()) return false;
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) == 0) return S_ISREG(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  ThrowErrno(errno, name);
}

bool IsSymbolicLink(const std::string& name) {
  if (name.empty()) return false;
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) == 0) return S_ISLNK(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  ThrowErrno(errno, name);
}

EntryFacts LookAtEntry(const std::string& name) {
  EntryFacts facts;
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return facts;
    ThrowErrno(errno, name);
  }
  facts.kind = S_ISREG(st.st_mode)   ? EntryFacts::Kind::kRegular
               : S_ISLNK(st.st_mode) ? EntryFacts::Kind::kLink
               : S_ISDIR(st.st_mode) ? EntryFacts::Kind::kDirectory
                                     : EntryFacts::Kind::kOther;
  facts.mine = st.st_uid == ::geteuid();
  facts.links = st.st_nlink;
  return facts;
}

bool IsPresentButNotRegular(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// ---- reading --------------------------------------------------------------

namespace {
FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.size = st.st_size;
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  return s;
}
}  // namespace

// A file opened for reading, closed when it goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& name) : name_(name) {
    // Opened without waiting: opening a FIFO for reading would otherwise
    // wait for a writer that may never come.
    fd_ = Sys(SysOp::kOpen, name, [&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd_ < 0) ThrowErrno(errno, name, FileOp::kOpenRead);
    int e = 0;
    if (::fstat(fd_, &st_) != 0) e = errno;
    else if (!S_ISREG(st_.st_mode)) e = EISDIR;  // anything but a regular file: path/file access error
    else if (::fcntl(fd_, F_SETFL, O_RDONLY) != 0) e = errno;
    if (e != 0) {
      ::close(fd_);
      ThrowErrno(e, name);
    }
  }
  ~ReadOnlyFile() { ::close(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  const struct stat& Stat() const { return st_; }
  int Descriptor() const { return fd_; }
  // Reads up to n bytes at offset (or at the current position when offset
  // is negative); 0 at the end.
  std::size_t Read(char* into, std::size_t n, off_t offset = -1) {
    ssize_t got = Sys(SysOp::kRead, name_, [&] {
      return offset < 0 ? ::read(fd_, into, n) : ::pread(fd_, into, n, offset);
    });
    if (got < 0) ThrowErrno(errno, name_);
    return static_cast<std::size_t>(got);
  }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat st_ {};
};

std::string ReadFile(const std::string& name, FileStamp* stamp) {
  std::string data;
  ReadFileInto(name, data, stamp);
  return data;
}

namespace {
// Reads the whole file behind fd, whose facts st are, into data: straight
// into the text, as large as the file says it is and one byte more, and on
// for as long as it goes on (a file that grows).  A regular file reads short
// only at its end, so a file of the size it said is read with one call and
// costs no room beyond its bytes and that one.  A buffer handed in again
// keeps its room.
void ReadWhole(int fd, const std::string& name, const FileStamp& facts, std::string& data, FileStamp* stamp) {
  auto read = [&](char* into, std::size_t n) {
    const ssize_t got = Sys(SysOp::kRead, name, [&] { return ::read(fd, into, n); });
    if (got < 0) ThrowErrno(errno, name);
    return static_cast<std::size_t>(got);
  };
  data.resize(static_cast<std::size_t>(std::max<std::int64_t>(facts.size, 0)) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      char probe[4096];
      const std::size_t got = read(probe, sizeof probe);
      if (got == 0) break;
      data.resize(std::max(data.size() + data.size() / 2, have + got + kBufferLimit));
      std::memcpy(data.data() + have, probe, got);
      have += got;
      continue;
    }
    const std::size_t want = data.size() - have;
    const std::size_t got = read(data.data() + have, want);
    have += got;
    if (got < want) break;
  }
  data.resize(have);
  if (stamp) {
    *stamp = facts;
    if (static_cast<std::int64_t>(data.size()) != facts.size) stamp->size = -1;
  }
}
}  // namespace

void ReadFileInto(const std::string& name, std::string& data, FileStamp* stamp) {
  data.clear();
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  ReadOnlyFile file(name);
  ReadWhole(file.Descriptor(), name, StampOf(file.Stat()), data, stamp);
}

std::string ReadTail(const std::string& name, std::size_t n) {
  ReadOnlyFile file(name);
  const struct stat& st = file.Stat();
  std::size_t len = std::min<std::size_t>(n, static_cast<std::size_t>(st.st_size));
  std::string data(len, '\0');
  data.resize(file.Read(data.data(), len, st.st_size - static_cast<off_t>(len)));
  return data;
}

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
  const bool existed = mode != Mode::kCreateNew && ::stat(name.c_str(), &before) == 0;
  fd_ = Sys(SysOp::kOpen, name, [&] { return ::open(name.c_str(), flags, 0666); });
  if (fd_ < 0) ThrowErrno(errno, name, existed ? FileOp::kOther : FileOp::kCreate);
  created_ = !existed;
  struct stat st {};
  int e = 0;
  if (::fstat(fd_, &st) != 0) e = errno;
  else if (!S_ISREG(st.st_mode)) e = EISDIR;  // a directory, FIFO or device is no file to write
  else if (::fcntl(fd_, F_SETFL, flags & O_APPEND) != 0) e = errno;
  if (e != 0) {
    ::close(fd_);
    fd_ = -1;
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

void OutputFile::Write(std::string_view bytes) { Write({bytes}); }

void OutputFile::Write(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  if (total < kBufferLimit) {
    if (buffer_.size() + total > kBufferLimit) Flush();
    for (std::string_view p : pieces) buffer_.append(p);
    return;
  }
  // Large pieces go to the kernel straight from the caller's bytes, together
  // with what is buffered before them, in one call where the kernel takes it
  // all (a record whose text is large reaches the file whole): a copy of a
  // record of many megabytes would double the memory it takes.  What could
  // not be written is dropped rather than copied: a copy would double the
  // memory just when the disk is full, and no caller writes the rest again (a
  // failed record is cut off, a failed temporary file removed).
  constexpr std::size_t kMaxPieces = 8;
  if (pieces.size() + 1 > kMaxPieces) throw RuntimeError(err::kInvalidArgument, name_);
  struct iovec all[kMaxPieces];
  int count = 0;
  if (!buffer_.empty()) all[count++] = {buffer_.data(), buffer_.size()};
  for (std::string_view p : pieces)
    if (!p.empty()) all[count++] = {const_cast<char*>(p.data()), p.size()};
  std::size_t left = buffer_.size() + total, bufferLeft = buffer_.size();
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

void OutputFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void OutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = Sys(SysOp::kWrite, name_, [&] { return ::write(fd_, buffer_.data() + done, buffer_.size() - done); });
    if (n < 0) {
      buffer_.erase(0, done);
      ThrowErrno(errno, name_);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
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

std::int64_t OutputFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, name_);
  return st.st_size + static_cast<std::int64_t>(buffer_.size());
}

FileStamp OutputFile::Stamp() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, name_);
  return StampOf(st);
}

EntryFacts OutputFile::Facts() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, name_);
  EntryFacts facts;
  facts.kind = S_ISREG(st.st_mode) ? EntryFacts::Kind::kRegular : EntryFacts::Kind::kOther;
  facts.mine = st.st_uid == ::geteuid();
  facts.links = st.st_nlink;
  return facts;
}

bool OutputFile::SetOwnerAndMode(unsigned uid, unsigned gid, unsigned mode) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, name_);
  if ((st.st_uid != uid || st.st_gid != gid) && ::fchown(fd_, uid, gid) != 0) {
    if (errno == EPERM) return false;
    ThrowErrno(errno, name_);
  }
  if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) ThrowErrno(errno, name_);
  return true;
}

namespace {

// Writes bytes into a new file at tempPath and renames it over target.  With
// owner, the new file takes the old one's owner, group and mode first; false
// (nothing changed, no temporary file left) when they cannot be given.
bool WriteAndRename(const std::string& target, std::string_view bytes, const std::string& tempPath,
                    const struct stat* owner) {
  // A failure to create leaves what stands at tempPath alone: it is not ours.
  auto out = std::make_unique<OutputFile>(tempPath, OutputFile::Mode::kCreateNew);
  try {
    if (owner && !out->SetOwnerAndMode(owner->st_uid, owner->st_gid, owner->st_mode)) {
      out.reset();
      ::unlink(tempPath.c_str());
      return false;
    }
    out->Write(bytes);
    out->Sync();
    out->Close();
    RenameFile(tempPath, target);
  } catch (const RuntimeError&) {
    out.reset();
    ::unlink(tempPath.c_str());
    throw;
  }
  SyncDirectory(DirName(target));
  return true;
}

// Writes bytes over the existing file from its start, cuts it to their
// length and syncs it: every name of the file sees the new bytes.
void WriteInPlace(const std::string& target, std::string_view bytes) {
  OutputFile out(target, OutputFile::Mode::kInPlace);
  out.Write(bytes);
  out.Flush();
  out.Truncate(static_cast<std::int64_t>(bytes.size()));
  out.Sync();
  out.Close();
}

// ".name.xxxxxxxxxxxx.korrimo-save" beside the file: a name no one can plant
// a link at beforehand.  The name stays within the longest a directory takes.
std::string UnpredictableTempPath(const std::string& target) {
  std::string name = ".";
  name.append(BaseName(target), 0, 200).append(".");
  return JoinPath(DirName(target), UnpredictableName(name) + ".korrimo-save");
}

// The file a save writes: the one a symbolic link names (the link stays),
// else the name itself.  A dangling link is followed to the name it gives.
std::string SaveTarget(const std::string& name, bool& isLink) {
  isLink = IsSymbolicLink(name);
  if (!isLink) return name;
  std::string target = name;
  for (int hops = 0; hops < 40; ++hops) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINVAL) return target;  // no link: the file itself
      ThrowErrno(errno, target);
    }
    buf.resize(static_cast<std::size_t>(n));
    target = buf.front() == '/' ? buf : JoinPath(DirName(target), buf);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  }
  ThrowErrno(ELOOP, name);
}

}  // namespace

void ReplaceFile(const std::string& target, std::string_view bytes, const std::string& tempPath) {
  WriteAndRename(target, bytes, tempPath, nullptr);
}

void SaveFile(const std::string& name, std::string_view bytes, const std::string& fixedTempName) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  bool isLink = false;
  const std::string target = SaveTarget(name, isLink);
  const std::string dir = DirName(target);
  struct stat st {};
  const bool existed = Sys(SysOp::kStat, target, [&] { return ::lstat(target.c_str(), &st); }) == 0;
  if (!existed && errno != ENOENT) ThrowErrno(errno, target);
  if (existed) {
    if (!S_ISREG(st.st_mode)) ThrowErrno(EISDIR, target);
    // The new file takes the place of the old one, so a file the user may
    // not write is refused as writing into it would be.
    if (::access(target.c_str(), W_OK) != 0) ThrowErrno(errno, target);
    if (st.st_nlink > 1 || ::access(dir.c_str(), W_OK) != 0) {
      WriteInPlace(target, bytes);
      return;
    }
  }
  std::string temp;
  if (!fixedTempName.empty() && !isLink) {
    temp = JoinPath(dir, fixedTempName);
    // Whatever stands at the fixed name (a file left by a crash, a link
    // someone planted) goes; the new file is then made exclusively.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, temp);
  }
  for (int attempt = 0;; ++attempt) {
    const std::string path = temp.empty() ? UnpredictableTempPath(target) : temp;
    try {
      if (!WriteAndRename(target, bytes, path, existed ? &st : nullptr)) WriteInPlace(target, bytes);
      return;
    } catch (const RuntimeError& e) {
      // Another file took the random name meanwhile: draw again.
      if (e.code() != err::kFileExists || !temp.empty() || attempt >= 8) throw;
    }
  }
}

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

std::string UnpredictableName(const std::string& prefix) {
  // The system's random bytes are fetched for many names at once: a run
  // names every file it deletes.
  thread_local unsigned char pool[240];
  thread_local std::size_t used = sizeof pool;
  unsigned char random[6] = {};
  if (used + sizeof random > sizeof pool) {
    if (::getrandom(pool, sizeof pool, 0) == static_cast<ssize_t>(sizeof pool)) {
      used = 0;
    } else {
      static std::atomic<unsigned> counter{0};
      const auto t = std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid() ^
                     (static_cast<long long>(counter++) << 40);
      std::memcpy(pool + sizeof pool - sizeof random, &t, sizeof random);
      used = sizeof pool - sizeof random;
    }
  }
  std::memcpy(random, pool + used, sizeof random);
  used += sizeof random;
  static const char kHex[] = "0123456789abcdef";
  std::string name = prefix;
  for (unsigned char b : random) name.append({kHex[b >> 4], kHex[b & 15]});
  return name;
}

bool RenameNoReplace(const std::string& from, const std::string& to, const std::string& hookName) {
  const std::string& hooked = hookName.empty() ? from : hookName;
  if (Sys(SysOp::kRename, hooked,
          [&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
    return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) ThrowErrno(errno, from);
  // A file system that cannot rename without replacing: a second name, then
  // the first one taken away, never replaces a file either.
  if (Sys(SysOp::kRename, hooked, [&] { return ::link(from.c_str(), to.c_str()); }) != 0) {
    if (errno == EEXIST) return false;
    ThrowErrno(errno, from);
  }
  if (Sys(SysOp::kRename, hooked, [&] { return ::unlink(from.c_str()); }) != 0) {
    const int e = errno;
    ::unlink(to.c_str());
    ThrowErrno(e, from);
  }
  return true;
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

// ---- file facts -------------------------------------------------------------

FileStamp StatFile(const std::string& name) {
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::stat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  return StampOf(st);
}

FileStamp LinkStamp(const std::string& name) {
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  return StampOf(st);
}

FileStamp ProgramFileStamp() {
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) ThrowErrno(errno, "/proc/self/exe");
  return StampOf(st);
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
  if (::fstat(fd_, &st) != 0) e = errno;
  else if (!S_ISREG(st.st_mode)) e = EISDIR;  // anything but a regular file: path/file access error
  if (e != 0) {
    ::close(std::exchange(fd_, -1));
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
  ReadWhole(fd_, name_, stamp_, data, stamp);
}

FileProbe ProbeFile(const std::string& name, std::chrono::milliseconds quiet) {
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

// Gives a file back the name it had before its last look failed; a name
// taken meanwhile by a new file is left to it, and ours gets a name beside it
// that begins the same way.  False when it keeps its private name (the run's
// journal then stays, and the next run gives it its name back).
bool GiveNameBack(const std::string& hidden, const std::string& name) noexcept {
  try {
    if (RenameNoReplace(hidden, name, name)) return true;
    for (int attempt = 0; attempt < 8; ++attempt)
      if (RenameNoReplace(hidden, UnpredictableName(name + "."), name)) return true;
  } catch (const RuntimeError&) {
  }
  return false;
}

[[noreturn]] void ThrowLeftHidden(const std::string& name, const std::string& hidden) {
  throw RuntimeError(err::kPathFileAccess, name, "It could not be given its name back from " + hidden + ".");
}
}  // namespace

DeleteCheck CheckStillAsRead(const std::string& name, const FileStamp& stamp, const LeasedFile* held) {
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

DeleteCheck DeleteIfStill(const std::string& name, const FileStamp& stamp,
                          std::optional<std::chrono::milliseconds> writerQuiet, LeasedFile* held) {
  int fd = -1;
  struct Closer {
    int& fd;
    LeasedFile* held;
    ~Closer() {
      if (held) held->Close();
      else if (fd >= 0) ::close(fd);
    }
  } closer{fd, held && held->fd_ >= 0 ? held : nullptr};
  Lease lease = Lease::kNone;
  if (closer.held) {
    // Still open from its read: a writer that came since has broken the
    // lease, and its open waits for it.
    fd = held->fd_;
    lease = held->leased_ ? Lease::kHeld : Lease::kNone;
  } else if (writerQuiet) {
    fd = OpenToLook(name);
    if (fd < 0) {
      if (errno == EWOULDBLOCK) return DeleteCheck::kBeingWritten;
      ThrowErrno(errno, name, FileOp::kOpenRead);
    }
    lease = TakeReadLease(fd, name);
    if (lease == Lease::kRefused) return DeleteCheck::kBeingWritten;
  }
  // The name itself, looked at after the lease was taken, must still be the
  // file that was read: a mail client may have written more into it, or put
  // a new file under the same name (a name that is now a link is another
  // file).
  struct stat st {};
  if (Sys(SysOp::kStat, name, [&] { return ::lstat(name.c_str(), &st); }) != 0) ThrowErrno(errno, name);
  if (writerQuiet && lease == Lease::kNone && ChangedWithin(st, *writerQuiet)) return DeleteCheck::kBeingWritten;
  if (StampOf(st) != stamp) return DeleteCheck::kChanged;
  // A second name: a mail program still delivering the file.
  if (st.st_nlink > 1) return DeleteCheck::kBeingWritten;
  if (lease == Lease::kHeld && LeaseBroken(fd, name)) return DeleteCheck::kBeingWritten;
  // The file leaves its name for a private one before the last look: a
  // writer that opens the name from now on (O_CREAT, O_TRUNC or not) makes a
  // new file or finds none, and never writes into this one.  The last look
  // is then made at the private name, and a file that fails it gets its name
  // back.
  std::string hidden;
  for (int attempt = 0;; ++attempt) {
    hidden = JoinPath(DirName(name), UnpredictableName(kDeletingPrefix));
    if (RenameNoReplace(name, hidden)) break;
    if (attempt >= 8) ThrowErrno(EEXIST, name);
  }
  struct stat now {};
  DeleteCheck kept = DeleteCheck::kDeleted;
  if (::lstat(hidden.c_str(), &now) != 0 || StampOf(now) != stamp) kept = DeleteCheck::kChanged;
  else if (now.st_nlink > 1) kept = DeleteCheck::kBeingWritten;
  else {
    try {
      if (lease == Lease::kHeld && LeaseBroken(fd, name)) kept = DeleteCheck::kBeingWritten;
    } catch (const RuntimeError&) {
      GiveNameBack(hidden, name);
      throw;
    }
  }
  if (kept != DeleteCheck::kDeleted) {
    if (!GiveNameBack(hidden, name)) ThrowLeftHidden(name, hidden);
    return kept;
  }
  // The file is closed before it is deleted: a file deleted while it is
  // still open is freed only when it is closed, which costs a journalling
  // file system an entry in its list of orphans each time.  Holding the
  // lease across the delete would win nothing: the file has no name a
  // writer could open it by.
  if (closer.held) closer.held->Close();
  else if (fd >= 0) ::close(std::exchange(fd, -1));
  if (Sys(SysOp::kDelete, name, [&] { return ::unlink(hidden.c_str()); }) != 0) {
    const int e = errno;
    GiveNameBack(hidden, name);
    ThrowErrno(e, name);
  }
  return DeleteCheck::kDeleted;
}

std::size_t FilesThatMayStayOpen(std::size_t most) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return most;
  if (limit.rlim_cur <= 256) return 0;
  return std::min<std::size_t>(most, static_cast<std::size_t>((limit.rlim_cur - 256) / 2));
}

namespace {
// A file system without locks (some network file systems lock only files
// open for writing): one run at a time cannot be made sure of there, and
// the run goes on as it always did.
bool NoLocksHere(int e) { return e == ENOLCK || e == EOPNOTSUPP || e == EBADF || e == EINVAL; }
}  // namespace

DirectoryLock::DirectoryLock(const std::string& dir) : dir_(dir) {
  fd_ = Sys(SysOp::kOpen, dir, [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd_ < 0) ThrowErrno(errno, dir);
}

DirectoryLock::~DirectoryLock() { ::close(fd_); }

bool DirectoryLock::TryLock() {
  if (Sys(SysOp::kLock, dir_, [&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  if (NoLocksHere(errno)) return true;
  ThrowErrno(errno, dir_);
}

void DirectoryLock::Lock() {
  if (Sys(SysOp::kLock, dir_, [&] { return ::flock(fd_, LOCK_EX); }) == 0) return;
  if (NoLocksHere(errno)) return;
  ThrowErrno(errno, dir_);
}

std::string FormatDateTime(std::time_t t) {
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return std::string(buf, n);
}

std::string FileDateTimeText(const std::string& name) {
  return FormatDateTime(static_cast<std::time_t>(StatFile(name).mtime_ns / 1000000000));
}

namespace {

// Hands the names of dir's entries that keep says to keep to take; keep gets
// the open directory's descriptor and the entry.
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
    if (keep(dfd, *e)) take(std::string_view(e->d_name));
    errno = 0;
  }
  if (errno != 0) ThrowErrno(errno, dir);
}

// A symbolic link is not a regular file, whatever it points to.
bool IsRegularEntry(int dfd, const struct dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_REG;
  struct stat st {};
  return ::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void ForEachRegularFile(const std::string& dir, const std::function<void(std::string_view name)>& take) {
  ForEntries(dir, IsRegularEntry, take);
}

std::vector<std::string> ListRegularFiles(const std::string& dir) {
  std::vector<std::string> names;
  ForEntries(dir, IsRegularEntry, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

std::vector<std::string> ListSubdirectories(const std::string& dir) {
  // A symbolic link to a directory leads to one, so it is listed.
  std::vector<std::string> names;
  ForEntries(dir, [](int dfd, const struct dirent& e) {
    std::string_view name(e.d_name);
    if (name == "." || name == "..") return false;
    if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dfd, e.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

}  // namespace korrimo::fs
