#include "platform/heap_trim.hpp"

#include <malloc.h>

namespace vorna::platform {

void TrimHeap() {
    // Also releases whole free pages inside the heap, not only at its top.
    malloc_trim(0);
}

}  // namespace vorna::platform
