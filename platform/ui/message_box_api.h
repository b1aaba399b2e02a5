#pragma once
// The system message box, as a recorder that shows nothing: every call is
// kept in the machine's record (with the calling process), and the result
// is the next one a test scripted, else the box's first button (IDOK for
// the OK-only and OK-Cancel boxes, IDABORT, IDYES, IDRETRY, IDCANCEL for
// the others).
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;

int MessageBoxW(HWND hwnd, LPCWSTR text, LPCWSTR caption, UINT type);

namespace ui {

struct MessageBoxCall {
    HWND hwnd;
    std::u16string text;     // a null text is recorded empty
    std::u16string caption;  // a null caption is recorded as Windows shows it: "Error"
    UINT type;
    DWORD processId;
};

class MessageBoxRecorder {
public:
    // The next box answers `result` (scripts are used in order).
    void ScriptResult(int result);
    std::vector<MessageBoxCall> Calls() const;
    void Clear();

    int Record(MessageBoxCall call);

private:
    mutable std::mutex lock_;
    std::vector<MessageBoxCall> calls_;
    std::deque<int> scripted_;
};

MessageBoxRecorder& MachineMessageBoxes(kernel::Machine& machine);

}  // namespace ui
