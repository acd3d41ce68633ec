/*
 * Makes and inspects the files that the tests work on, and runs a piece of a test without root's
 * rights. Paths come in and go out as UTF-8 strings and are turned into filesystem paths at each
 * standard library call. Setup helpers throw when a file cannot be opened or a time cannot be set,
 * so a test stops there, while AsOrdinaryUser reports its own failures as returned text, which the
 * caller has to compare.
 */
#include "support/test_support.h"

#include <optional>

#include "core/convert/run_journal.h"
#include "core/platform/paths.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korrimo::test {

namespace {
namespace stdfs = std::filesystem;

// Paths are UTF-8 bytes, on Windows too.
stdfs::path P(const std::string& s) { return stdfs::path(std::u8string(s.begin(), s.end())); }
// The inverse of P. Going through u8string keeps the bytes UTF-8, where string() on Windows would
// use the code page.
std::string S(const stdfs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
}  // namespace

TempDir::TempDir() {
  static std::mt19937_64 random{std::random_device{}() ^
                                static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  const stdfs::path base = stdfs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const stdfs::path p = base / ("korrimo-test-" + std::to_string(random() % 1000000000000ULL));
    std::error_code ec;
    // Creating the directory is itself the test for a free name: an existing one gives false
    // without an error, and the loop draws another number.
    if (stdfs::create_directory(p, ec)) {
      path_ = S(p);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leave the directory first if a test made it current.
  if (S(stdfs::current_path(ec)).rfind(path_, 0) == 0) stdfs::current_path(stdfs::temp_directory_path(), ec);
  // Without write and search rights on the directory its entries could not be deleted, and a test
  // may have taken them away.
  stdfs::permissions(P(path_), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
#ifdef _WIN32
  // Windows deletes no read-only file.
  for (auto it = stdfs::recursive_directory_iterator(P(path_), ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec))
    stdfs::permissions(it->path(), stdfs::perms::owner_write, stdfs::perm_options::add, ec);
#endif
  stdfs::remove_all(P(path_), ec);
}

// An existing directory is an error too, since create_directory returns false for it.
void MakeDir(const std::string& path) {
  if (!stdfs::create_directory(P(path))) throw std::runtime_error("cannot make " + path);
}

void SetModifiedTime(const std::string& path, std::time_t t) {
  // The file clock has its own epoch, so the time is converted rather than cast.
  const auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
  stdfs::last_write_time(P(path), when);
}

void SetModifiedTimeNs(const std::string& path, std::int64_t ns) {
#ifdef _WIN32
  // In 100-nanosecond steps since 1601.
  const std::uint64_t t = static_cast<std::uint64_t>(ns / 100 + 116444736000000000LL);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  const std::wstring w = P(path).wstring();
  HANDLE h = ::CreateFileW(w.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  const bool ok = h != INVALID_HANDLE_VALUE && ::SetFileTime(h, nullptr, nullptr, &ft);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot set the time of " + path);
#else
  struct timespec times[2];
  times[0].tv_sec = 0;
  // The access time stays as it is.
  times[0].tv_nsec = UTIME_OMIT;
  // For example, 1500000000 becomes 1 second and 500000000 nanoseconds.
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path);
#endif
}

void SetReadOnly(const std::string& path, bool readOnly) {
  using stdfs::perms;
  // This replaces the whole mode, so execute bits go as well.
  stdfs::permissions(P(path), readOnly ? perms::owner_read | perms::group_read | perms::others_read
                                       : perms::owner_read | perms::owner_write | perms::group_read |
                                             perms::others_read);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from turning "\n" into "\r\n".
  std::ofstream f(P(path), std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(P(path), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file sets the fail bit of s, but str() still returns an empty string.
  s << f.rdbuf();
  return s.str();
}

// The link itself is looked at, not its target, so a dangling symbolic link exists.
bool Exists(const std::string& path) { return stdfs::exists(stdfs::symlink_status(P(path))); }

bool IsSaveTemp(const std::string& path) {
  return path.ends_with("tifile.txt") || path.ends_with(".korrimo-save");
}

std::string NumberedFormpost(int number, int digits) {
  std::string n = std::to_string(number);
  // A number longer than digits is kept whole: 123456 with 5 digits gives "formpost123456".
  if (n.size() < static_cast<std::size_t>(digits)) n.insert(0, static_cast<std::size_t>(digits) - n.size(), '0');
  return "formpost" + n;
}

std::string ShownName(const std::string& path) {
  const std::string base = fs::BaseName(path);
  const std::optional<TakenParts> taken = ParseTakenName(base);
  return taken && !taken->name.empty() ? taken->name : base;
}

// A taken file wins over one that bears the plain name. The fallback path is not checked for
// existence.
std::string TakenOrNamed(const std::string& dir, const std::string& name) {
  for (const auto& e : stdfs::directory_iterator(P(dir))) {
    const std::string base = e.path().filename().string();
    const std::optional<TakenParts> taken = ParseTakenName(base);
    if (taken && taken->name == name) return dir + "/" + base;
  }
  return dir + "/" + name;
}

std::string AsOrdinaryUser(const std::function<std::string()>& body) {
#ifndef _WIN32
  if (::geteuid() == 0) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe to a child";
    const pid_t pid = ::fork();
    if (pid < 0) return "no child process";
    if (pid == 0) {
      ::close(pipeFds[0]);
      std::string result;
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::getuid() == 0) {
        result = "the child could not give up root";
      } else {
        try {
          // Only the returned text reaches the parent; variables that body changes are changed in
          // the child's copy alone. Exceptions must end here, or the child would unwind into the
          // test runner and carry on as a second one.
          result = body();
        } catch (const std::exception& e) {
          result = std::string("the child threw: ") + e.what();
        } catch (...) {
          result = "the child threw";
        }
      }
      for (std::size_t at = 0; at < result.size();) {
        // A write may take only part of the text, so at moves on by what was taken.
        const ssize_t n = ::write(pipeFds[1], result.data() + at, result.size() - at);
        if (n <= 0) ::_exit(1);
        at += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
      // Reading comes before waitpid, because a child whose result overfills the pipe blocks until
      // someone reads. The end (0) arrives only when every write end is closed, the parent's own
      // included.
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The number shown is the raw wait status, not the exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died (status " + std::to_string(status) + ")";
    return result;
  }
#endif
  return body();
}

std::string AllBytesInLines(const std::string& lineEnd) {
  std::string out;
  int inLine = 0;
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n') continue;
    out.push_back(static_cast<char>(b));
    if (++inLine == 16) {
      out += lineEnd;
      inLine = 0;
    }
  }
  // The 254 bytes make 15 full lines and one of 14, which still needs its ending here.
  return out + lineEnd;
}

}  // namespace korrimo::test
