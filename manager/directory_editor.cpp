/*
 * A small state machine behind a directory page. Each action sets the chosen name and one of three
 * states, and Enabled derives every button state from those two alone. Choosing or saving shows an
 * item; a new page, Cancel or removal empties it; any edit moves to editing.
 */
#include "manager/directory_editor.hpp"

namespace vorna::manager {

void DirectoryEditor::Choose(std::string name) {
    chosen_ = std::move(name);
    state_ = State::kViewing;
}

void DirectoryEditor::StartNew() {
    chosen_.reset();
    state_ = State::kEmpty;
}

void DirectoryEditor::NameEdited() {
    chosen_.reset();
    state_ = State::kEditing;
}

void DirectoryEditor::FieldEdited() {
    state_ = State::kEditing;
}

void DirectoryEditor::Cancel() {
    chosen_.reset();
    state_ = State::kEmpty;
}

void DirectoryEditor::Saved(std::string name) {
    chosen_ = std::move(name);
    state_ = State::kViewing;
}

void DirectoryEditor::Removed() {
    chosen_.reset();
    state_ = State::kEmpty;
}

// Example: after NameEdited, remove is off, while save, cancel and fields are on; add is always
// on.
DirectoryEditor::Controls DirectoryEditor::Enabled() const {
    Controls controls;
    controls.remove = chosen_.has_value();
    controls.save = controls.cancel = state_ == State::kEditing;
    controls.fields = state_ != State::kEmpty;
    return controls;
}

std::string RemovalQuestion(std::string_view question, std::string_view name) {
    std::string text(question);
    text.append("\n\n").append(name);
    return text;
}

}  // namespace vorna::manager
