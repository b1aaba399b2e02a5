#pragma once
// The shell's icon record as the tray keeps it: filled once, handed to the
// shell to add, delete and add again.
#include <string>

#include "platform/ui/notify_icon_api.h"

class NotifyIconRecord {
public:
    NotifyIconRecord();
    // Window, identifier, callback message, icon and the tooltip, cut to
    // what the record holds.
    void Fill(HWND window, UINT id, UINT callbackMessage, HICON icon, const std::u16string& tip);
    NOTIFYICONDATAW* get() { return &data_; }
    const NOTIFYICONDATAW& data() const { return data_; }

private:
    NOTIFYICONDATAW data_;
};
