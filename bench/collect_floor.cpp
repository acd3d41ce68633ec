// The collector's floor: the least a collector of a Maildir must do with the
// same durability.  Each message is read and parsed minimally (its body after
// the first empty line is its formpost), written to a temporary file,
// synced, linked to its formpost name, the folder synced, the message's name
// appended to a memory file and synced with fdatasync, the temporary name
// removed.
//   collect_floor MAILDIR INTO MEMORY
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string md = argv[1], into = argv[2];
  const int memory = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int dir = ::open(into.c_str(), O_RDONLY | O_DIRECTORY);
  if (memory < 0 || dir < 0) return 75;
  unsigned next = 0;
  for (const char* sub : {"/new", "/cur"}) {
    DIR* d = ::opendir((md + sub).c_str());
    if (!d) return 75;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
      const std::string bytes = Read(md + sub + "/" + name);
      const std::size_t body = bytes.find("\n\n");
      if (body == std::string::npos) continue;
      const std::string temp = into + "/.floor." + std::to_string(next);
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, bytes.data() + body + 2, bytes.size() - body - 2) < 0 || ::fsync(fd) != 0) return 75;
      ::close(fd);
      while (::link(temp.c_str(), (into + "/form" + std::to_string(next)).c_str()) != 0) ++next;
      ++next;
      if (::fsync(dir) != 0) return 75;
      const std::string key = name + "\n";
      if (::write(memory, key.data(), key.size()) < 0 || ::fdatasync(memory) != 0) return 75;
      ::unlink(temp.c_str());
    }
  }
  return 0;
}
