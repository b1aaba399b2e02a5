#pragma once
// The panel's dialog templates as the executable carries them: 102 the
// main window (a popup in the taskbar), 200 the message box, 201 every
// other markup dialog (system-modal). None has controls: markup fills them.
// Registered once per machine.
void RegisterLumivaneDialogTemplates();
