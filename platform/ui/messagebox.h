#pragma once
// Message boxes through one replaceable service: Qt's message box by default,
// a recorder that answers from a script in tests.

#include "core/strings.h"

#include <deque>
#include <vector>

namespace vesk::ui {

enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual MessageResult show(const STRING& text, const STRING& caption, MessageIcon icon,
                               MessageButtons buttons) = 0;
    virtual void notify(const STRING& text, const STRING& caption, MessageIcon icon) = 0;
};

// Shows a modal message box through the current service and returns the button chosen.
MessageResult messageBox(const STRING& text, const STRING& caption, MessageIcon icon = MessageIcon::None,
                         MessageButtons buttons = MessageButtons::Ok);

// Shows a message box with an OK button that waits for nobody: the program goes
// on while it is open. A notice under a caption whose box is still open is
// added to that box.
void notice(const STRING& text, const STRING& caption, MessageIcon icon = MessageIcon::None);

// As notice, from any thread: shown once the GUI thread's message loop runs.
void postNotice(const STRING& text, const STRING& caption, MessageIcon icon = MessageIcon::None);

// Makes service the current one (null: Qt's message box) and returns the one it replaces.
MessageBoxService* replaceMessageBoxService(MessageBoxService* service);

// While it lives, records every message box instead of showing it. Each box
// takes the next scripted answer; without one it gets OK, No or Cancel.
class MessageRecorder : public MessageBoxService {
public:
    struct Message {
        STRING text;
        STRING caption;
        MessageIcon icon;
        MessageButtons buttons;
        bool modal = true;
    };

    MessageRecorder() : previous(replaceMessageBoxService(this)) {}
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    ~MessageRecorder() override { replaceMessageBoxService(previous); }

    void answer(MessageResult result) { script.push_back(result); }
    const std::vector<Message>& messages() const { return recorded; }

    MessageResult show(const STRING& text, const STRING& caption, MessageIcon icon,
                       MessageButtons buttons) override;
    void notify(const STRING& text, const STRING& caption, MessageIcon icon) override;

private:
    MessageBoxService* previous;
    std::deque<MessageResult> script;
    std::vector<Message> recorded;
};

} // namespace vesk::ui
