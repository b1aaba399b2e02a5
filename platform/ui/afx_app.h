#pragma once
// CWinApp: the program's one application object and its start-up.
#include "platform/ui/afx_wnd.h"

class CWinApp : public CObject {
    DECLARE_DYNAMIC(CWinApp)
public:
    // The object registers itself as the calling process's application
    // (ui::CurrentProcess): each process of a machine has its own.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // Returns the exit code (the WM_QUIT code after Run).
    virtual int ExitInstance();
    // The message loop: until WM_QUIT, then ExitInstance.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCWSTR m_pszAppName = nullptr;
    MSG m_msgCur{};
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The framework's start: InitInstance, then Run when it succeeded, else
// ExitInstance (a main window left over is destroyed first).
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
