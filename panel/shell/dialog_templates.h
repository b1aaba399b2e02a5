#pragma once
// The panel's dialog templates as the executable carries them, and its
// program icon. None has controls: markup fills them.
#include "panel/skin/popup_template.h"
#include "platform/base/windows_types.h"

// The main window: a popup with its button in the taskbar.
constexpr UINT kMainDialogTemplate = 102;
// The skinned message box.
constexpr UINT kMessageBoxTemplate = 200;
// Every other markup dialog shares the skin toolkit's popup template, so
// the drop lists, menus and dialogs agree on one registration.
constexpr UINT kPopupDialogTemplate = skin::kPopupTemplate;
constexpr UINT kProgramIcon = 128;

// Registers the templates and the program icon on the current machine,
// once; later calls do nothing.
void RegisterShellDialogTemplates();
