#include "fileward/allocation.h"

#include <malloc.h>

namespace fileward {

void map_large_buffers_separately() {
  // Setting the threshold explicitly also turns off glibc's dynamic adjustment of it.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace fileward
