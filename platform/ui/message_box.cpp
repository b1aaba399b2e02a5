/*
 * Answers message boxes without showing any: MessageBoxW fills in null texts and hands the call to
 * the current machine's recorder, which picks an answer and logs the call under one lock.
 */
#include "platform/ui/message_box_api.h"

#include "platform/ui/process.h"

namespace {

// The button a box answers when nobody scripted one: its first.
constexpr int kFirstButton[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};

}  // namespace

namespace ui {

void MessageBoxRecorder::ScriptResult(int result) {
    std::lock_guard guard(lock_);
    scripted_.push_back(result);
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

// Drops unused scripted answers as well as the record.
void MessageBoxRecorder::Clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
    scripted_.clear();
}

int MessageBoxRecorder::Record(MessageBoxCall call) {
    std::lock_guard guard(lock_);
    // The low four bits choose the button set: 0x34 (MB_YESNO with MB_ICONWARNING) gives 4, hence
    // IDYES. Values of 6 and above fall back to IDOK.
    const UINT buttons = call.type & 0xF;
    int result = buttons < std::size(kFirstButton) ? kFirstButton[buttons] : IDOK;
    if (!scripted_.empty()) {
        result = scripted_.front();
        scripted_.pop_front();
    }
    calls_.push_back(std::move(call));
    return result;
}

MessageBoxRecorder& MachineMessageBoxes(kernel::Machine& machine) { return machine.Get<MessageBoxRecorder>(); }

}  // namespace ui

int MessageBoxW(HWND hwnd, LPCWSTR text, LPCWSTR caption, UINT type) {
    const DWORD processId = GetCurrentProcessId();
    return ui::MachineMessageBoxes(kernel::CurrentMachine())
        .Record({hwnd, text != nullptr ? text : u"", caption != nullptr ? caption : u"Error", type, processId});
}
