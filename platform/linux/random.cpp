/*
 * Fills the buffer from the kernel's getrandom, retrying on short reads and EINTR until it is
 * full; any other error returns false.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace vorna::platform {

bool FillRandom(unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(data + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vorna::platform
