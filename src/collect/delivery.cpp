#include "collect/delivery.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "collect/names.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace korrimo::collect {
namespace {

// The process id in a temporary name ".korrimo-collect.<pid>.<n>", or 0.
pid_t TempOwner(const std::string& name) {
  const std::string prefix = kTempPrefix;
  if (name.rfind(prefix, 0) != 0) return 0;
  const char* start = name.c_str() + prefix.size();
  char* end = nullptr;
  const long pid = std::strtol(start, &end, 10);
  if (end == start || *end != '.' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

Deliverer::Deliverer(std::string dir) : dir_(std::move(dir)) {
  if (!fs::DirectoryExists(dir_)) throw RuntimeError(err::kPathNotFound, dir_);
  for (const std::string& name : fs::ListRegularFiles(dir_)) {
    const pid_t owner = TempOwner(name);
    if (owner != 0 && owner != ::getpid() && ProcessGone(owner)) ::unlink(fs::JoinPath(dir_, name).c_str());
  }
}

std::string Deliverer::Write(std::string_view bytes) {
  // A new file of our own, never opened through a link; a name that is
  // taken (left by an earlier process with this id) makes it try the next.
  std::string temp;
  std::unique_ptr<fs::OutputFile> file;
  while (!file) {
    temp = fs::JoinPath(dir_, kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(++temps_));
    try {
      file = std::make_unique<fs::OutputFile>(temp, fs::OutputFile::Mode::kCreateNew, false);
    } catch (const RuntimeError& e) {
      if (e.code() != err::kFileExists) throw;
    }
  }
  try {
    fs::OutputFile& out = *file;
    out.Write(bytes);
    out.Sync();
    out.Close();
    for (unsigned n = next_;; ++n) {
      const std::string name = FormpostName(n);
      if (fs::LinkNewName(temp, fs::JoinPath(dir_, name))) {
        next_ = n + 1;
        // The formpost is in place; a temporary name that stays behind is
        // removed by the next collector.
        ::unlink(temp.c_str());
        return name;
      }
    }
  } catch (const RuntimeError&) {
    ::unlink(temp.c_str());
    throw;
  }
}

void Deliverer::SyncDirectory() { fs::SyncDirectory(dir_); }

}  // namespace korrimo::collect
