#include "collect/delivery.h"

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "collect/names.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"

namespace korrimo::collect {
namespace {

// The process id in a temporary name ".korrimo-collect.[p]<pid>.<n>", or 0;
// recorded tells whether it has the "p".
pid_t TempOwner(const std::string& name, bool& recorded) {
  const std::string prefix = kTempPrefix;
  if (name.rfind(prefix, 0) != 0) return 0;
  const char* start = name.c_str() + prefix.size();
  recorded = *start == 'p';
  if (recorded) ++start;
  char* end = nullptr;
  const long pid = std::strtol(start, &end, 10);
  if (end == start || *end != '.' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::uint64_t DigestRoom(std::uint64_t formpostBytes) { return kDigestRoomFixed + 2 * formpostBytes; }

Deliverer::Deliverer(std::string dir, bool recorded, const std::set<std::string>& keep) : dir_(std::move(dir)) {
  if (!fs::DirectoryExists(dir_)) throw RuntimeError(err::kPathNotFound, dir_);
  for (const std::string& name : fs::ListRegularFiles(dir_)) {
    if (const std::optional<unsigned> place = FormpostNamePlace(name)) {
      taken_.insert(*place);
      continue;
    }
    bool ofRecorded = false;
    const pid_t owner = TempOwner(name, ofRecorded);
    if (owner == 0 || (ofRecorded && !recorded) || owner == ::getpid() || !ProcessGone(owner)) continue;
    const std::string path = fs::JoinPath(dir_, name);
    if (!keep.count(path)) ::unlink(path.c_str());
  }
  while (taken_.count(next_)) ++next_;
  const std::string pid = std::to_string(::getpid());
  stem_[0] = std::string(kTempPrefix) + pid + ".";
  stem_[1] = std::string(kTempPrefix) + "p" + pid + ".";
}

Deliverer::~Deliverer() = default;

std::string Deliverer::Stage(std::string_view bytes, bool recorded, bool sync) {
  // The free space is looked at again when what was staged since the last
  // look could have taken what was left beyond a margin, and every 256
  // files (other programs write to the disk too).
  constexpr std::uint64_t kMargin = 64 << 20;
  const std::uint64_t need = bytes.size() + DigestRoom(bytes.size()) + 4096;
  if (roomKnown_ < need + kMargin || ++stagedSinceLook_ >= 256) {
    struct statvfs vfs {};
    roomKnown_ = ::statvfs(dir_.c_str(), &vfs) == 0 ? static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize
                                                    : UINT64_MAX / 2;
    stagedSinceLook_ = 0;
    if (roomKnown_ < need)
      throw RuntimeError(err::kDiskFull, dir_ + " would keep less than " + std::to_string(DigestRoom(bytes.size())) +
                                             " bytes free for the digest");
  }
  roomKnown_ -= std::min(roomKnown_, need - DigestRoom(bytes.size()));
  // A new file of our own, never opened through a link; a name that is
  // taken (left by an earlier process with this id) makes it try the next.
  const std::string& stem = stem_[recorded ? 1 : 0];
  std::string temp;
  std::unique_ptr<fs::OutputFile> file;
  while (!file) {
    temp = fs::JoinPath(dir_, stem + std::to_string(++temps_));
    try {
      file = std::make_unique<fs::OutputFile>(temp, fs::OutputFile::Mode::kCreateNew, false);
    } catch (const RuntimeError& e) {
      if (e.code() != err::kFileExists) throw;
    }
  }
  try {
    file->Write(bytes);
    if (!sync) {
      file->Flush();
      unsynced_.push_back(std::move(file));
      return temp;
    }
    file->Sync();
    file->Close();
  } catch (const RuntimeError&) {
    file.reset();
    ::unlink(temp.c_str());
    throw;
  }
  return temp;
}

void Deliverer::SyncStaged() {
  std::vector<std::unique_ptr<fs::OutputFile>> files;
  files.swap(unsynced_);
  std::mutex mutex;
  std::optional<RuntimeError> failure;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    fs::SerializedHookCalls serialized;
    for (std::size_t i; (i = next++) < files.size();) {
      try {
        files[i]->Sync();
        files[i]->Close();
      } catch (const RuntimeError& e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = e;
      }
    }
  };
  // On a disk each sync waits for the device; syncs made at once share a
  // journal commit.  A few files are synced here alone.
  const unsigned threads = files.size() < 8 ? 0 : std::min<unsigned>(8, static_cast<unsigned>(files.size() / 4));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  files.clear();
  if (failure) throw *failure;
}

std::string Deliverer::Link(const std::string& temp) {
  for (unsigned n = next_;; ++n) {
    if (taken_.count(n)) continue;
    const std::string name = FormpostName(n);
    const bool linked = fs::LinkNewName(temp, fs::JoinPath(dir_, name));
    taken_.insert(n);
    if (n == next_)
      while (taken_.count(next_)) ++next_;
    if (linked) return name;
  }
}

void Deliverer::SyncDirectory() { fs::SyncDirectory(dir_); }

std::string Deliverer::Write(std::string_view bytes) {
  const std::string temp = Stage(bytes, false);
  try {
    const std::string name = Link(temp);
    // The formpost is in place; a temporary name that stays behind is
    // removed by the next collector.
    RemoveTemp(temp);
    return name;
  } catch (const RuntimeError&) {
    RemoveTemp(temp);
    throw;
  }
}

void RemoveTemp(const std::string& temp) { ::unlink(temp.c_str()); }

}  // namespace korrimo::collect
