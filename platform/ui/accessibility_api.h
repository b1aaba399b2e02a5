#pragma once
// Active Accessibility, as far as the panel walks it: a window's accessible
// object, its children by index, and the names and screen locations of its
// simple elements. A window has an accessible object only when a test or
// a stand-in (the taskbar, app_bar_api.h) placed a tree on it; the tree is
// given out as a snapshot, so objects stay valid after the window goes.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr LONG OBJID_WINDOW = 0;
constexpr LONG CHILDID_SELF = 0;

using BSTR = WCHAR*;
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);

using VARTYPE = WORD;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;

struct IDispatch;
struct VARIANT {
    VARTYPE vt;
    WORD reserved1, reserved2, reserved3;
    union {
        LONG lVal;
        IDispatch* pdispVal;
        LONGLONG llVal;
    };
};
void VariantInit(VARIANT* value);

// The automation base, as far as its reference counting and interface query go.
struct IDispatch {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = base::GuidFromText("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_IAccessible = base::GuidFromText("{618736E0-3C3D-11CF-810C-00AA00389B71}");

// Children are reached by index: `get_accChild` takes an index below the
// child count and answers an object; `get_accName` and `accLocation` take
// CHILDID_SELF for the object itself or 1 to the count for its children.
struct IAccessible : IDispatch {
    virtual HRESULT get_accChildCount(LONG* count) = 0;
    virtual HRESULT get_accChild(VARIANT child, IDispatch** object) = 0;
    virtual HRESULT get_accName(VARIANT child, BSTR* name) = 0;
    virtual HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) = 0;
};

// Only OBJID_WINDOW with IID_IAccessible is served; a window without a
// placed tree answers E_FAIL, a missing window E_INVALIDARG.
HRESULT AccessibleObjectFromWindow(HWND hwnd, DWORD objectId, REFIID iid, void** object);

namespace ui {

// One node of a placed tree; `location` is in screen coordinates.
struct AccessibleNode {
    std::u16string name;
    RECT location{};
    std::vector<AccessibleNode> children;
};

class AccessibilityTrees {
public:
    // Places (or, with no tree, removes) the window's accessible tree.
    void Place(HWND hwnd, std::shared_ptr<const AccessibleNode> tree);
    std::shared_ptr<const AccessibleNode> Find(HWND hwnd) const;
    // Accessible objects given out and not yet released.
    int LiveObjects() const;
    void CountObject(int delta);

private:
    mutable std::mutex lock_;
    std::vector<std::pair<HWND, std::shared_ptr<const AccessibleNode>>> trees_;
    int liveObjects_ = 0;
};

AccessibilityTrees& MachineAccessibility(kernel::Machine& machine);

}  // namespace ui
