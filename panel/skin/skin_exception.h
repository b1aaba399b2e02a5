#pragma once
// The skin toolkit's one exception: thrown as a pointer to a heap object
// when a skin image cannot be loaded or a setter refuses its argument; the
// catcher deletes it (Delete()) and goes on without that property.
#include <string>

#include "platform/ui/afx_object.h"

class CxSkinControlsException : public CException {
    DECLARE_DYNAMIC(CxSkinControlsException)
public:
    // A null message is taken as empty.
    explicit CxSkinControlsException(LPCWSTR message);
    ~CxSkinControlsException() override = default;

    // Copies the message and its terminator when it is shorter than
    // capacity; false for a null buffer or a message that does not fit.
    // No help context is set.
    BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const override;
    const std::u16string& Message() const { return message_; }

private:
    std::u16string message_;
};

// Throws a new CxSkinControlsException whose message is the format
// (Windows printf: %s wide, %d) filled with the arguments.
[[noreturn]] void ThrowSkinException(LPCWSTR format, ...);
