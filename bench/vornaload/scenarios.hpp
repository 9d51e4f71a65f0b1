// The measurements vornaload makes; each prints its table and fills `results`.
#pragma once

#include "json_object.hpp"
#include "options.hpp"

namespace vorna::bench::load {

// Exit codes: 0 done and correct, 1 done but incorrect, 3 set-up failed.
int RunFanout(const Options& options, JsonObject& results);
// The same alerts written to the same agents by the smallest possible sender (no server).
int RunRaw(const Options& options, JsonObject& results);
int RunCapacity(const Options& options, JsonObject& results);
int RunStorm(const Options& options, JsonObject& results);
int RunStream(const Options& options, JsonObject& results);
int RunSlow(const Options& options, JsonObject& results);
// An alert to N agents of which L are off when it goes out and connect during it: time
// until all N have it, and time to ask for and receive the report of who has seen it.
int RunLate(const Options& options, JsonObject& results);
// The same alerts to everybody and to zones holding half the agents (written into the
// server's store while it runs).
int RunZones(const Options& options, JsonObject& results);
// Agents and a manager wait for alerts sent by someone else and show what arrives.
int RunAgents(const Options& options, JsonObject& results);
int RunFailover(const Options& options, JsonObject& results);

}  // namespace vorna::bench::load
