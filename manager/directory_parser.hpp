// ParseDirectoryMessage: keeps the DirectoryTables up to date from the messages of the
// directory stream, one whole "<VORNA><DATA>..." message per call, and says which
// progress texts to show and when the pages should be refreshed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manager/directory_tables.hpp"

namespace vorna::manager {

inline constexpr std::string_view kReadyStatus = "Ready.\r\n";

struct ParseOutcome {
    // Status texts in the order they arose ("Populating data (clients)...25% complete.").
    std::vector<std::string> status_texts;
    // A client or zone list is complete: RefreshAllPages.
    bool refresh = false;
    // Some list reached a state worth showing (complete, emptied, canned list replaced,
    // subnet list complete) even without a refresh.
    bool publish = false;
};

class DirectoryParser {
  public:
    ParseOutcome ParseDirectoryMessage(std::string_view message);
    const DirectoryTables& Tables() const { return tables_; }

  private:
    void ParseClients(std::string_view message, ParseOutcome& outcome);
    void ParseZones(std::string_view message, ParseOutcome& outcome);
    void ParseSubnetZone(std::string_view message, ParseOutcome& outcome);
    void ParseCanned(std::string_view message, ParseOutcome& outcome);

    DirectoryTables tables_;
};

// "Populating data (<list>)...%d%% complete.\r\n" for the `done`-th of `count` records,
// the percentage truncated.
std::string ProgressText(std::string_view list, std::size_t done, std::size_t count);

// A count as the stream gives it: decimal text, not a number gives 0, negative gives 0,
// more than kMaxListCount gives kMaxListCount.
std::size_t ParseListCount(std::string_view text);

}  // namespace vorna::manager
