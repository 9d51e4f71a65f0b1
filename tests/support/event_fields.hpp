// The event-log file as tests read it: one event a line, its fields separated by tabs
// (time, source, type, id, text, then NAME=value extras).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace vorna::test {

inline std::vector<std::string> EventFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

// The fields of every event with this id in the file, in order.
inline std::vector<std::vector<std::string>> EventsWithId(const std::filesystem::path& log,
                                                          const std::string& id) {
    std::vector<std::vector<std::string>> events;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        auto fields = EventFields(line);
        if (fields.size() >= 5 && fields[3] == id) {
            events.push_back(std::move(fields));
        }
    }
    return events;
}

}  // namespace vorna::test
