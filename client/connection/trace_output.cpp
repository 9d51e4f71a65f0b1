/*
 * Writes each text whole under one lock and flushes it at once, so writers on different threads
 * never interleave.
 */
#include "client/connection/trace_output.hpp"

#include <ostream>

namespace vorna::client {

void TraceOutput::Write(std::string_view text) {
    std::lock_guard lock(mutex_);
    out_ << text << std::flush;
}

}  // namespace vorna::client
