// vornaload: simulated agents and managers against a running vornaserver; see README.md.
#include "json_object.hpp"
#include "loopback.hpp"
#include "options.hpp"
#include "scenarios.hpp"
#include "store_seed.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace load = vorna::bench::load;

namespace {

// Records the parameters in the JSON report. processes is the computed count, so the default 0
// appears as one process per 5000 agents, rounded up.
std::string ParamsJson(const load::Options& o) {
    load::JsonObject params;
    params.Text("server", o.host + ":" + std::to_string(o.port))
        .Count("agents", o.agents)
        .Count("processes", load::ProcessCount(o, o.agents))
        .Count("alerts", o.alerts)
        .Count("message_bytes", o.message_bytes)
        .Count("slow", o.slow)
        .Count("late", o.late)
        .Count("clients_in_store", o.clients)
        .Count("zones", o.zones)
        .Count("timeout_s", o.timeout_s);
    return params.Str();
}

}  // namespace

// Exit codes are 2 for a usage error, 3 for a failed seed, and otherwise whatever the chosen
// scenario returns.
int main(int argc, char** argv) {
    std::string error;
    // argv[0] is dropped because ParseOptions expects the scenario name first.
    const auto options = load::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        // Without arguments the usage comes alone, its scenario list on the first line.
        if (argc > 1) {
            std::cerr << "vornaload: " << error << "\n";
        }
        std::cerr << load::kUsage;
        return 2;
    }
    // Writes to peers that have closed then return an error instead of a SIGPIPE ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // seed only writes the store: it neither raises the file limit nor writes the JSON report.
    if (options->scenario == "seed") {
        if (!load::SeedStore(options->store, options->clients, options->zones, error)) {
            std::cerr << "vornaload: seed: " << error << "\n";
            return 3;
        }
        std::printf("seeded %zu clients and %zu zones into %s\n", options->clients, options->zones,
                    options->store.c_str());
        return 0;
    }
    // Printed and flushed before the scenario starts, so the limit is already on screen if a run
    // stalls.
    std::printf("open-file limit: %zu\n", load::RaiseFileLimit());
    std::fflush(stdout);
    load::JsonObject results;
    // Stays 2 only if no branch matches; every scenario ParseOptions accepts, other than seed, has
    // a branch below.
    int code = 2;
    if (options->scenario == "fanout") {
        code = load::RunFanout(*options, results);
    } else if (options->scenario == "raw") {
        code = load::RunRaw(*options, results);
    } else if (options->scenario == "capacity") {
        code = load::RunCapacity(*options, results);
    } else if (options->scenario == "storm") {
        code = load::RunStorm(*options, results);
    } else if (options->scenario == "stream") {
        code = load::RunStream(*options, results);
    } else if (options->scenario == "late") {
        code = load::RunLate(*options, results);
    } else if (options->scenario == "slow") {
        code = load::RunSlow(*options, results);
    } else if (options->scenario == "zones") {
        code = load::RunZones(*options, results);
    } else if (options->scenario == "agents") {
        code = load::RunAgents(*options, results);
    } else if (options->scenario == "failover") {
        code = load::RunFailover(*options, results);
    }
    // The report is written whatever the scenario returned, with its code inside, so a failed run
    // still leaves its results.
    if (!options->json.empty()) {
        load::JsonObject document;
        document.Text("scenario", options->scenario)
            .Raw("params", ParamsJson(*options))
            .Raw("results", results.Str())
            .Count("exit_code", static_cast<unsigned>(code));
        std::ofstream out(options->json);
        out << document.Str() << "\n";
        // A write failure is only reported; the exit code stays the scenario's.
        if (!out) {
            std::cerr << "vornaload: cannot write " << options->json << "\n";
        }
    }
    return code;
}
