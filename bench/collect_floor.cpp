// The collector's floor: the least a collector of a Maildir must do to make
// the collector's promises (every formpost written once, none lost at a
// power cut, a message never collected twice), with the collector's own
// batched protocol.  Each message is read and parsed minimally (its body
// after the first empty line is its formpost); per batch of 256 messages
// the formposts are written to temporary files and synced (on THREADS
// threads, as the collector's crew), the folder synced, one pending line a
// message appended to the memory file and synced, the files linked to their
// names, the folder synced again, the keys appended and synced, and the
// temporary names removed.
//   collect_floor MAILDIR INTO MEMORY [THREADS]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBatch = 256;

std::string Read(const std::string& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return data;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return data;
}

bool Append(int fd, const std::string& lines) {
  return ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) && ::fdatasync(fd) == 0;
}

struct Item {
  std::string name;  // the message's name, its key
  std::string form;
  std::string temp;
};

// Writes and syncs the batch's temporary files on `threads` threads.
bool WriteTemps(std::vector<Item>& batch, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (std::size_t i; (i = next++) < batch.size();) {
      const int fd = ::open(batch[i].temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, batch[i].form.data(), batch[i].form.size()) < 0 || ::fsync(fd) != 0) ok = false;
      if (fd >= 0) ::close(fd);
    }
  };
  std::vector<std::thread> crew;
  for (unsigned t = 1; t < threads; ++t) crew.emplace_back(work);
  work();
  for (std::thread& t : crew) t.join();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 64;
  const std::string md = argv[1], into = argv[2];
  const unsigned threads = argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
  const int memory = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int dir = ::open(into.c_str(), O_RDONLY | O_DIRECTORY);
  if (memory < 0 || dir < 0 || threads < 1) return 75;
  std::vector<std::string> paths;
  for (const char* sub : {"/new", "/cur"}) {
    DIR* d = ::opendir((md + sub).c_str());
    if (!d) return 75;
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') paths.push_back(md + sub + "/" + e->d_name);
    ::closedir(d);
  }
  unsigned next = 0, temps = 0;
  std::vector<Item> batch;
  auto flush = [&] {
    if (batch.empty()) return true;
    if (!WriteTemps(batch, threads) || ::fsync(dir) != 0) return false;
    std::string lines;
    for (const Item& item : batch) lines += "pending " + item.name + "\t" + item.temp + "\n";
    if (!Append(memory, lines)) return false;
    for (const Item& item : batch) {
      while (::link(item.temp.c_str(), (into + "/form" + std::to_string(next)).c_str()) != 0) ++next;
      ++next;
    }
    if (::fsync(dir) != 0) return false;
    lines.clear();
    for (const Item& item : batch) lines += item.name + "\n";
    if (!Append(memory, lines)) return false;
    for (const Item& item : batch) ::unlink(item.temp.c_str());
    batch.clear();
    return true;
  };
  for (const std::string& path : paths) {
    const std::string bytes = Read(path);
    const std::size_t body = bytes.find("\n\n");
    if (body == std::string::npos) continue;
    batch.push_back({path.substr(path.rfind('/') + 1), bytes.substr(body + 2), into + "/.floor." + std::to_string(temps++)});
    if (batch.size() == kBatch && !flush()) return 75;
  }
  return flush() ? 0 : 75;
}
