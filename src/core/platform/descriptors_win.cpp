#include "core/platform/descriptors.h"

namespace korrimo::fs {

// Windows hands out handles, not the numbered descriptors of a table the
// process grows: nothing to reserve.
void ReserveDescriptorTable(std::size_t) {}

}  // namespace korrimo::fs
