#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korrimo::test {

namespace {
namespace stdfs = std::filesystem;

// Paths are UTF-8 bytes, on Windows too.
stdfs::path P(const std::string& s) { return stdfs::path(std::u8string(s.begin(), s.end())); }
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
  stdfs::permissions(P(path_), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
#ifdef _WIN32
  // Windows deletes no read-only file.
  for (auto it = stdfs::recursive_directory_iterator(P(path_), ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec))
    stdfs::permissions(it->path(), stdfs::perms::owner_write, stdfs::perm_options::add, ec);
#endif
  stdfs::remove_all(P(path_), ec);
}

void MakeDir(const std::string& path) {
  if (!stdfs::create_directory(P(path))) throw std::runtime_error("cannot make " + path);
}

void SetModifiedTime(const std::string& path, std::time_t t) {
  const auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
  stdfs::last_write_time(P(path), when);
}

void SetReadOnly(const std::string& path, bool readOnly) {
  using stdfs::perms;
  stdfs::permissions(P(path), readOnly ? perms::owner_read | perms::group_read | perms::others_read
                                       : perms::owner_read | perms::owner_write | perms::group_read |
                                             perms::others_read);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(P(path), std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(P(path), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return stdfs::exists(stdfs::symlink_status(P(path))); }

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
  return out + lineEnd;
}

}  // namespace korrimo::test
