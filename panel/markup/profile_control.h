#pragma once
// The process-wide profile controller over one CProfileParser. UI thread
// only: the listener slot is not guarded, and callbacks arrive before Load
// returns. A loaded tree that no listener takes is released here.
#include "panel/markup/profile_controller_interface.h"
#include "panel/markup/profile_parser_interface.h"
#include "panel/markup/profile_parser_listener.h"

class CProfileControl final : public IProfileController, public IProfileParserListener {
public:
    // The instance, made on first use; none when memory runs out.
    static CProfileControl* GetInstance();

    CProfileControl(const CProfileControl&) = delete;
    CProfileControl& operator=(const CProfileControl&) = delete;

    void SetListener(IProfileControllerListener* listener) override;
    int Load(LPCWSTR path) override;
    int Save(LPCWSTR path, IXmlObject* root) override;
    // Serves both interfaces: a new CProfileObject, the name not used.
    IXmlObject* CreateNode(LPCWSTR elementName) override;
    void Release() override;

    void OnDocumentLoaded(IXmlObject* root) override;
    void OnParseError(LPCWSTR message) override;

private:
    CProfileControl();
    ~CProfileControl();

    IProfileParser* parser_;                         // owned; none when it could not be made
    IProfileControllerListener* listener_ = nullptr;  // not owned
};
