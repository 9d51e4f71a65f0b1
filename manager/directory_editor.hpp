// What a directory page ("Alert Zones", "Subnet Zones", "Canned Messages") does with its
// buttons, without widgets: which item is chosen, which one "-" removes, and which
// controls are on. The page shows this state and forwards the person's actions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorna::manager {

class DirectoryEditor {
  public:
    enum class State {
        kEmpty,    // nothing chosen: only "+" works
        kViewing,  // an item chosen (or just saved), shown as stored
        kEditing,  // something changed: Save and Cancel are on
    };

    struct Controls {
        bool add = true;
        bool remove = false;
        bool save = false;
        bool cancel = false;
        bool fields = false;  // the item's own fields (description, lists, text, addresses)
    };

    // A name picked from the list: it is what "-" removes from now on.
    void Choose(std::string name);
    // "+": a fresh, empty page.
    void StartNew();
    // The name field changed: the page no longer shows the chosen item, so "-" would
    // remove something not on screen; the choice is forgotten.
    void NameEdited();
    // Another field (description, members, text, address) changed.
    void FieldEdited();
    // Cancel drops the edits and the choice.
    void Cancel();
    // The item went out to the server under `name`: it is the chosen item now.
    void Saved(std::string name);
    void Removed();

    // The item "-" removes: the chosen one, if still shown.
    const std::optional<std::string>& RemovalTarget() const { return chosen_; }
    State CurrentState() const { return state_; }
    Controls Enabled() const;

  private:
    State state_ = State::kEmpty;
    std::optional<std::string> chosen_;
};

// A removal question that names what goes: the question, a blank line, the name.
std::string RemovalQuestion(std::string_view question, std::string_view name);

}  // namespace vorna::manager
