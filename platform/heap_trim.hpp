// Gives the allocator's free memory back to the system: after a burst (thousands of
// registrations queued and stored) the freed records would otherwise stay resident.
#pragma once

namespace vorna::platform {

void TrimHeap();

}  // namespace vorna::platform
