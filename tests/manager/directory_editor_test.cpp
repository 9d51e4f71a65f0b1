// The directory pages' editing state and the zone lists, without widgets or a server.
#include <gtest/gtest.h>

#include "manager/directory_editor.hpp"
#include "manager/zone_member_lists.hpp"

using namespace vorna::manager;

namespace {

using State = DirectoryEditor::State;

struct Step {
    const char* what;
    std::function<void(DirectoryEditor&)> act;
    State state;
    std::optional<std::string> removes;
    bool save_on;
    bool fields_on;
};

std::vector<std::string> Guids(const std::vector<ClientRow>& rows) {
    std::vector<std::string> guids;
    for (const auto& row : rows) {
        guids.push_back(row.guid);
    }
    return guids;
}

const std::vector<ClientListEntry> kClients = {{"cccc", "PC-C", "2.9", "", ""},
                                               {"AAAA", "PC-A", "2.9", "", ""},
                                               {"bbbb", "PC-B", "2.9", "", ""}};

}  // namespace

// One walk through the page: what "-" would remove and what is on after each action.
TEST(DirectoryEditor, WhatMinusRemovesAfterEachAction) {
    const Step steps[] = {
        {"start", [](DirectoryEditor&) {}, State::kEmpty, std::nullopt, false, false},
        {"choose", [](DirectoryEditor& e) { e.Choose("North"); }, State::kViewing, "North", false,
         true},
        {"edit a field", [](DirectoryEditor& e) { e.FieldEdited(); }, State::kEditing, "North",
         true, true},
        {"cancel", [](DirectoryEditor& e) { e.Cancel(); }, State::kEmpty, std::nullopt, false,
         false},
        {"choose again", [](DirectoryEditor& e) { e.Choose("North"); }, State::kViewing, "North",
         false, true},
        {"rename", [](DirectoryEditor& e) { e.NameEdited(); }, State::kEditing, std::nullopt, true,
         true},
        {"save renamed", [](DirectoryEditor& e) { e.Saved("South"); }, State::kViewing, "South",
         false, true},
        {"plus", [](DirectoryEditor& e) { e.StartNew(); }, State::kEmpty, std::nullopt, false,
         false},
        {"new name", [](DirectoryEditor& e) { e.NameEdited(); }, State::kEditing, std::nullopt,
         true, true},
        {"save new", [](DirectoryEditor& e) { e.Saved("West"); }, State::kViewing, "West", false,
         true},
        {"removed", [](DirectoryEditor& e) { e.Removed(); }, State::kEmpty, std::nullopt, false,
         false},
    };
    DirectoryEditor editor;
    for (const auto& step : steps) {
        step.act(editor);
        SCOPED_TRACE(step.what);
        EXPECT_EQ(editor.CurrentState(), step.state);
        EXPECT_EQ(editor.RemovalTarget(), step.removes);
        const auto on = editor.Enabled();
        EXPECT_EQ(on.remove, step.removes.has_value());
        EXPECT_EQ(on.save, step.save_on);
        EXPECT_EQ(on.cancel, step.save_on);
        EXPECT_EQ(on.fields, step.fields_on);
        EXPECT_TRUE(on.add);
    }
}

TEST(DirectoryEditor, RemovalQuestionNamesTheItem) {
    EXPECT_EQ(RemovalQuestion("Remove?", "North"), "Remove?\n\nNorth");
}

// A client is on one side only: loading, a new client table while members are kept,
// moving rows twice or rows that are not there.
TEST(ZoneMemberLists, AClientIsOnOneSideOnly) {
    ZoneMemberLists lists;
    const ZoneRecord zone{"North", "", "aaaa;gone;BBBB"};
    lists.Load(kClients, &zone);
    EXPECT_EQ(Guids(lists.Members()), (std::vector<std::string>{"AAAA", "bbbb"}));
    EXPECT_EQ(Guids(lists.Others()), (std::vector<std::string>{"cccc"}));

    // The server sends every client again: the members stay members only.
    lists.Reoffer(kClients);
    EXPECT_EQ(Guids(lists.Members()), (std::vector<std::string>{"AAAA", "bbbb"}));
    EXPECT_EQ(Guids(lists.Others()), (std::vector<std::string>{"cccc"}));

    lists.Unassign({"AAAA", "AAAA", "nobody"});
    EXPECT_EQ(Guids(lists.Members()), (std::vector<std::string>{"bbbb"}));
    EXPECT_EQ(Guids(lists.Others()), (std::vector<std::string>{"AAAA", "cccc"}));
    lists.Assign({"cccc"});
    lists.Assign({"CCCC"});  // already a member
    EXPECT_EQ(Guids(lists.Members()), (std::vector<std::string>{"bbbb", "cccc"}));
    EXPECT_EQ(lists.Shown().size(), 2u);
    EXPECT_EQ(lists.Shown()[1].guid, "cccc");
    EXPECT_EQ(lists.Shown()[1].computer_name, "PC-C");

    // A client table that lists a GUID twice still gives one row.
    auto twice = kClients;
    twice.push_back(kClients[1]);
    lists.Load(twice, nullptr);
    EXPECT_TRUE(lists.Members().empty());
    EXPECT_EQ(Guids(lists.Others()), (std::vector<std::string>{"AAAA", "bbbb", "cccc"}));
}
