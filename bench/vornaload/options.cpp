/*
 * Turns the argument list into an Options value in two passes. First a loop reads name-value pairs
 * and checks each value's form and range as it goes. Then checks per scenario make sure the
 * options it needs were given. Parsing stops at the first problem and leaves a message in error.
 * ProcessCount splits the agents over worker processes unless their count was set.
 */
#include "options.hpp"

#include <charconv>
#include <set>

namespace vorna::bench::load {

const char* const kUsage =
    "usage: vornaload fanout|capacity|storm|stream|slow|agents|zones|failover|late --server "
    "HOST:PORT --user U\n"
    "         --password P [--agents N] [--processes P] [--alerts K] [--message-bytes B]\n"
    "         [--slow S] [--late L] [--server-pid PID] [--store PATH] [--clients-in-store N]\n"
    "         [--zones Z] [--timeout S] [--json FILE] [--failover HOST:PORT] [--failover-wait MS]\n"
    "         [--transport tls|plain]\n"
    "       vornaload seed --store PATH [--clients N] [--zones Z]\n"
    "       vornaload raw [--agents N] [--processes P] [--alerts K] [--message-bytes B]\n"
    "         [--timeout S] [--json FILE]\n";

namespace {

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    // The whole text must be one number of type T. Trailing characters, an empty string or a value
    // out of range all fail, and from_chars accepts no leading "+" or spaces.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    host = text.substr(0, colon);
    return ParseNumber(text.substr(colon + 1), port) && port != 0;
}

bool ParseServer(const std::string& text, Options& options) {
    return ParseAddress(text, options.host, options.port);
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    static const std::set<std::string> kScenarios{"fanout",   "capacity", "storm",  "stream",
                                                  "failover", "slow",     "agents", "zones",
                                                  "late",     "seed",     "raw"};
    // The scenario must come first; an empty list or an unknown name is rejected before any option
    // is read.
    if (args.empty() || kScenarios.count(args[0]) == 0) {
        error = args.empty() ? "no scenario" : "unknown scenario " + args[0];
        return std::nullopt;
    }
    Options options;
    options.scenario = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Every option takes the next argument as its value, so a name with nothing after it
        // fails.
        if (i + 1 >= args.size()) {
            error = "missing value of " + name;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        // Repeated options are not rejected; the last value given wins.
        bool ok = true;
        if (name == "--server") {
            ok = ParseServer(value, options);
        } else if (name == "--user") {
            options.user = value;
        } else if (name == "--password") {
            options.password = value;
        } else if (name == "--agents") {
            ok = ParseNumber(value, options.agents) && options.agents > 0;
        } else if (name == "--processes") {
            ok = ParseNumber(value, options.processes);
        } else if (name == "--alerts") {
            ok = ParseNumber(value, options.alerts) && options.alerts > 0;
        } else if (name == "--message-bytes") {
            // The message size is capped at 7000 bytes, and zero is accepted.
            ok = ParseNumber(value, options.message_bytes) && options.message_bytes <= 7000;
        } else if (name == "--slow") {
            ok = ParseNumber(value, options.slow);
        } else if (name == "--late") {
            ok = ParseNumber(value, options.late);
        } else if (name == "--server-pid") {
            ok = ParseNumber(value, options.server_pid) && options.server_pid > 0;
        } else if (name == "--store") {
            options.store = value;
        } else if (name == "--clients-in-store" || name == "--clients") {
            ok = ParseNumber(value, options.clients);
        } else if (name == "--zones") {
            ok = ParseNumber(value, options.zones);
        } else if (name == "--timeout") {
            ok = ParseNumber(value, options.timeout_s) && options.timeout_s > 0;
        } else if (name == "--json") {
            options.json = value;
        } else if (name == "--failover") {
            ok = ParseAddress(value, options.failover_host, options.failover_port);
        } else if (name == "--failover-wait") {
            ok = ParseNumber(value, options.failover_wait_ms);
        } else if (name == "--transport") {
            // The value is stored before it is checked, but a bad value ends parsing anyway.
            options.transport = value;
            ok = value == "tls" || value == "plain";
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value of " + name + ": " + value;
            return std::nullopt;
        }
    }
    // Checks that need the whole command line run after the loop. seed and raw return before the
    // server, credential and per-scenario checks.
    if (options.scenario == "seed") {
        if (options.store.empty()) {
            error = "seed needs --store";
            return std::nullopt;
        }
        return options;
    }
    if (options.scenario == "raw") {
        return options;  // its own sender, no server
    }
    // port stays 0 unless --server parsed, because ParseAddress refuses port 0; the default host
    // alone never passes this check.
    if (options.port == 0) {
        error = "--server HOST:PORT is required";
        return std::nullopt;
    }
    // Of the scenarios that reach this point, only capacity may omit the user and password.
    if (options.scenario != "capacity" && (options.user.empty() || options.password.empty())) {
        error = "--user and --password are required";
        return std::nullopt;
    }
    if (options.scenario == "zones" &&
        (options.store.empty() || options.zones == 0 || options.zones > kMaxAlertZones)) {
        error = "zones needs --store (the server's store, written) and --zones 1 to " +
                std::to_string(kMaxAlertZones);
        return std::nullopt;
    }
    if (options.scenario == "failover" && options.failover_port == 0) {
        error = "failover needs --failover HOST:PORT";
        return std::nullopt;
    }
    if (options.scenario == "storm" && options.store.empty()) {
        error = "storm needs --store (the server's store, read only)";
        return std::nullopt;
    }
    return options;
}

std::size_t ProcessCount(const Options& options, std::size_t agents) {
    if (options.processes > 0) {
        return options.processes;
    }
    // Ceiling division: 12000 agents give (12000 + 4999) / 5000 = 3 processes, 5000 agents give 1,
    // and 0 give 0.
    return (agents + kAgentsPerProcess - 1) / kAgentsPerProcess;
}

}  // namespace vorna::bench::load
