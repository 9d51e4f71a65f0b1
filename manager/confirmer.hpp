// Yes/No questions ("Send message?") asked without waiting: the answer comes back
// through the callback, on the GUI thread, once the person has chosen.
#pragma once

#include <functional>
#include <string>

namespace vorna::manager {

class Confirmer {
  public:
    using Answer = std::function<void(bool yes)>;
    virtual ~Confirmer() = default;
    virtual void Ask(const std::string& caption, const std::string& text, Answer answer) = 0;
    // The same with the warning icon: a question whose Yes cannot be undone.
    virtual void AskWarning(const std::string& caption, const std::string& text, Answer answer) {
        Ask(caption, text, std::move(answer));
    }
};

// Asks with a question box (Yes/No, No the default), opened without a nested loop.
class MessageBoxConfirmer : public Confirmer {
  public:
    void Ask(const std::string& caption, const std::string& text, Answer answer) override;
    void AskWarning(const std::string& caption, const std::string& text, Answer answer) override;
};

}  // namespace vorna::manager
