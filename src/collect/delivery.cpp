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
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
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

void Deliverer::Reserve(std::uint64_t bytes) {
  // The free space is looked at again when what was staged since the last
  // look could have taken what was left beyond a margin, and every 256
  // files (other programs write to the disk too).
  constexpr std::uint64_t kMargin = 64 << 20;
  const std::uint64_t need = bytes + DigestRoom(bytes) + 4096;
  if (roomKnown_ < need + kMargin || ++stagedSinceLook_ >= 256) {
    struct statvfs vfs {};
    roomKnown_ = ::statvfs(dir_.c_str(), &vfs) == 0 ? static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize
                                                    : UINT64_MAX / 2;
    stagedSinceLook_ = 0;
    if (roomKnown_ < need)
      throw RuntimeError(err::kDiskFull, dir_ + " would keep less than " + std::to_string(DigestRoom(bytes)) +
                                             " bytes free for the digest");
  }
  roomKnown_ -= std::min(roomKnown_, need - DigestRoom(bytes));
}

std::string Deliverer::MakeTemp(std::string_view bytes, bool recorded) {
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
    file->Sync();
    file->Close();
  } catch (...) {  // a failed write, or memory that ran out
    file.reset();
    ::unlink(temp.c_str());
    throw;
  }
  return temp;
}

std::string Deliverer::Stage(std::string_view bytes, bool recorded) {
  Reserve(bytes.size());
  return MakeTemp(bytes, recorded);
}

void Deliverer::Defer(std::string bytes) {
  Reserve(bytes.size());
  deferred_.push_back(std::move(bytes));
}

// Threads that sync a batch's files beside the calling thread, started once
// for the deliverer rather than for each batch.
class Deliverer::SyncCrew {
 public:
  explicit SyncCrew(unsigned threads) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }
  ~SyncCrew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  // Runs job(i) for every i below n, on the crew and the calling thread;
  // returns once all are done.
  void Run(std::size_t n, const std::function<void(std::size_t)>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      n_ = n;
      next_ = 0;
      busy_ = workers_.size();
      ++round_;
    }
    wake_.notify_all();
    Drain();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void Drain() {
    fs::SerializedHookCalls serialized;
    for (std::size_t i; (i = next_++) < n_;) (*job_)(i);
  }
  void Work() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      lock.unlock();
      Drain();
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t n_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t busy_ = 0;
  std::uint64_t round_ = 0;
  bool stop_ = false;
};

Deliverer::~Deliverer() = default;

std::size_t Deliverer::WriteDeferred(std::vector<std::string>& temps, std::optional<RuntimeError>& failure) {
  std::vector<std::string> files;
  files.swap(deferred_);
  temps.assign(files.size(), std::string());
  std::vector<std::optional<RuntimeError>> failed(files.size());
  // Memory that ran out for a file is marked without taking more: nothing
  // may leave a job, or the crew's other threads would go on with what this
  // call holds after it ended.
  std::vector<char> outOfMemory(files.size(), 0);
  const std::function<void(std::size_t)> job = [&](std::size_t i) {
    try {
      temps[i] = MakeTemp(files[i], true);
    } catch (const RuntimeError& e) {
      try {
        failed[i] = e;
      } catch (const std::bad_alloc&) {
        outOfMemory[i] = 1;
      }
    } catch (const std::bad_alloc&) {
      outOfMemory[i] = 1;
    }
    std::string().swap(files[i]);
  };
  // On a disk each sync waits for the device; syncs made at once share a
  // journal commit.  A few files are written here alone, in their order.
  if (files.size() < 8) {
    fs::SerializedHookCalls serialized;
    for (std::size_t i = 0; i < files.size(); ++i) {
      job(i);
      if (failed[i] || outOfMemory[i]) break;
    }
  } else {
    if (!crew_) crew_ = std::make_unique<SyncCrew>(7);
    crew_->Run(files.size(), job);
  }
  // The files before the first failure stay; those after it go.
  std::size_t whole = 0;
  while (whole < files.size() && !temps[whole].empty()) ++whole;
  if (whole < files.size())
    failure = failed[whole] ? *failed[whole] : RuntimeError(outOfMemory[whole] ? err::kOutOfMemory : err::kDeviceIO, dir_);
  for (std::size_t i = whole; i < temps.size(); ++i)
    if (!temps[i].empty()) RemoveTemp(temps[i]);
  temps.resize(whole);
  return whole;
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
