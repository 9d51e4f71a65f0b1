// The run's figures as JSON, for bench/run and for comparing runs later.
#pragma once

#include "fanout_run.hpp"
#include "options.hpp"

#include <string>

namespace vorna::bench::redis {

std::string JsonReport(const Options& options, const FanoutResult& result);

}  // namespace vorna::bench::redis
