// The process's table of open files.
#pragma once

#include <cstddef>

namespace korrimo::fs {

// Makes the kernel's table of open files large enough for the descriptor
// highest (kept below the process's limit), at once.  The table grows by
// doublings as descriptors are taken; in a process that runs more than one
// thread each doubling waits for the other threads to pass a quiescent state,
// tens of milliseconds apiece, while alone it takes microseconds.  Called
// before any thread starts, it moves that growth to where it costs nothing.
// Does nothing where the system has no such table.
void ReserveDescriptorTable(std::size_t highest);

// How many files the program may keep open at once for a while, up to most:
// about half of the descriptors the process may open, and none of the first
// 256, which stay for everything else.
std::size_t FilesThatMayStayOpen(std::size_t most);

}  // namespace korrimo::fs
