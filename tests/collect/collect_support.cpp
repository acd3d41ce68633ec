#include "collect/collect_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "support/test_support.h"

namespace korrimo::collect::test {

std::string Fixture(const std::string& name) { return korrimo::test::ReadBytes(std::string(KORRIMO_COLLECT_FIXTURES) + "/" + name); }

Result Collect(const std::vector<std::string>& args, const std::string& programDir, const std::string& input,
               std::chrono::milliseconds lockWait) {
  // The input comes from an unlinked temporary file, as a delivery agent's
  // pipe or file would give it.
  char name[] = "/tmp/korrimo-collect-input-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::unlink(name);
  if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) throw std::runtime_error("write");
  ::lseek(fd, 0, SEEK_SET);
  std::ostringstream out, err;
  CollectContext context;
  context.programDir = programDir;
  context.folders = FolderEnvironment{programDir + "/home", "", ""};
  context.input = fd;
  context.out = &out;
  context.err = &err;
  context.lockWait = lockWait;
  Result r;
  r.code = RunCollect(args, context);
  ::close(fd);
  r.err = err.str();
  r.out = out.str();
  return r;
}

std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& n : fs::ListRegularFiles(dir)) files[n] = korrimo::test::ReadBytes(fs::JoinPath(dir, n));
  return files;
}

}  // namespace korrimo::collect::test
