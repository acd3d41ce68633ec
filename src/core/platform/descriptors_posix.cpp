#include "core/platform/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace korrimo::fs {

void ReserveDescriptorTable(std::size_t highest) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && highest >= limit.rlim_cur) highest = limit.rlim_cur - 1;
  const int target = static_cast<int>(highest);
  // A descriptor of our own to copy: standard input may be closed.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The copy at the highest number grows the table to hold it; the table
  // keeps its size after the copy is closed.  A number already in use is
  // left alone: the table is that large already.
  if (target > fd && ::fcntl(target, F_GETFD) < 0) {
    if (::dup2(fd, target) == target) ::close(target);
  }
  ::close(fd);
}

}  // namespace korrimo::fs
