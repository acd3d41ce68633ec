#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korrimo::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korrimo-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leave the directory first if a test made it current.
  if (std::filesystem::current_path(ec).string().rfind(path_, 0) == 0)
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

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
