#pragma once
// The handler of the process's main window, for popups that live in windows
// of their own (the tray's left-click popup) and still keep the main
// window's controls and page in step. UI thread only.
class CMainHandler;

// Null while the process has no main window, or its handler is not the
// main handler.
CMainHandler* GetAppMainHandler();
