#include "platform/ui/afx_app.h"

#include "platform/ui/process.h"

IMPLEMENT_DYNAMIC(CWinApp, CObject)

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName) { ui::CurrentProcess().SetApplication(this); }

CWinApp::~CWinApp() {
    ui::Process& process = ui::CurrentProcess();
    if (process.Application() == this) process.SetApplication(nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    if (AfxPreTranslateMessage(msg)) return TRUE;
    // The main window sees what its descendants passed on.
    if (m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr && msg->hwnd != m_pMainWnd->m_hWnd &&
        m_pMainWnd->PreTranslateMessage(msg)) {
        return TRUE;
    }
    return FALSE;
}

int CWinApp::Run() {
    while (::GetMessageW(&m_msgCur, nullptr, 0, 0)) {
        if (!PreTranslateMessage(&m_msgCur)) {
            ::TranslateMessage(&m_msgCur);
            ::DispatchMessageW(&m_msgCur);
        }
    }
    return ExitInstance();
}

CWinApp* AfxGetApp() { return ui::CurrentProcess().Application(); }

CWnd* AfxGetMainWnd() {
    CWinApp* application = AfxGetApp();
    return application == nullptr ? nullptr : application->m_pMainWnd;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    CWinApp* application = AfxGetApp();
    if (application == nullptr) return -1;
    application->m_hInstance = instance;
    application->m_lpCmdLine = commandLine;
    application->m_nCmdShow = showCommand;
    if (!application->InitInstance()) {
        if (application->m_pMainWnd != nullptr && application->m_pMainWnd->m_hWnd != nullptr) {
            application->m_pMainWnd->DestroyWindow();
        }
        return application->ExitInstance();
    }
    return application->Run();
}
