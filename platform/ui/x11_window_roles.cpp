#include "platform/ui/x11_window_roles.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/ui/window_types.h"

namespace ui {

namespace {

enum class Owner { Any, Nobody };

// The first row the window matches gives its role (the table of the header).
struct RoleRow {
    Owner owner;
    DWORD anyStyle;    // one of these styles; 0: whatever its styles
    DWORD anyExStyle;  // one of these extended styles; 0: whatever they are
    X11Role role;
};

constexpr RoleRow kRoles[] = {
    {.owner = Owner::Nobody, .anyStyle = WS_SYSMENU | WS_MINIMIZEBOX, .anyExStyle = 0, .role = X11Role::ProgramWindow},
    {.owner = Owner::Any, .anyStyle = 0, .anyExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW, .role = X11Role::Popup},
    {.owner = Owner::Any, .anyStyle = 0, .anyExStyle = 0, .role = X11Role::Dialog},
};

bool Matches(const RoleRow& row, DWORD style, DWORD exStyle, bool owned) {
    return (row.owner == Owner::Any || !owned) && (row.anyStyle == 0 || (style & row.anyStyle) != 0) &&
           (row.anyExStyle == 0 || (exStyle & row.anyExStyle) != 0);
}

const char* TypeAtomOf(X11Role role) {
    return role == X11Role::Dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL";
}

}  // namespace

X11Role X11RoleOf(DWORD style, DWORD exStyle, bool owned) {
    for (const RoleRow& row : kRoles)
        if (Matches(row, style, exStyle, owned)) return row.role;
    return X11Role::Dialog;
}

void DescribeX11Window(::Display* display, ::Window xwindow, X11Role role, ::Window owner, bool modal) {
    if (!IsManaged(role)) return;
    const Atom type = XInternAtom(display, TypeAtomOf(role), False);
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    const long noDecorations[5] = {2, 0, 0, 0, 0};  // flags: decorations given; decorations: none
    const Atom motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, xwindow, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(noDecorations), 5);
    Atom protocols[] = {XInternAtom(display, "WM_DELETE_WINDOW", False)};
    XSetWMProtocols(display, xwindow, protocols, 1);
    if (role != X11Role::Dialog || owner == 0) return;
    XSetTransientForHint(display, xwindow, owner);
    if (!modal) return;
    const Atom state = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&state), 1);
}

void SetX11WindowOpacity(::Display* display, ::Window xwindow, BYTE constantAlpha) {
    const unsigned long opacity = 0x01010101ul * constantAlpha;  // 255 gives 0xFFFFFFFF
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
}

}  // namespace ui
