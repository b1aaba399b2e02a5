#pragma once
// The second headphone virtualiser's pages: one switch, on only at 1, with
// no renderer or room choice, no channel gate, no exclusions and no
// defaults. CDolbyHPV2Handler drives "Enable_DHV2_LFX"; its sibling
// CVirtualDolbyHPV2Handler drives the endpoint's virtual surround and is
// never modified. A switch is reported only when the device took it; the
// page shows the device's value after every write. UI thread only.
#include "panel/shell/base_handler.h"

class IDolbyHPV2Handler {
public:
    // Answers 1.
    virtual int Enable() = 0;

protected:
    ~IDolbyHPV2Handler() = default;
};

// What the two pages share; they differ by their switch and change test.
class CDolbyHPV2Page : public CBaseHandler, public IDolbyHPV2Handler {
public:
    int Enable() override;
    void RefreshPage() override;
    bool IsModified() override;
    // "BtnEnableDolbySurroundEffect" only (1); any other name 0.
    BOOL Click(LPCWSTR name) override;

protected:
    CDolbyHPV2Page(const char16_t* handlerName, const char16_t* switchProperty, bool modifiedCheck)
        : switch_(switchProperty), modifiedCheck_(modifiedCheck) {
        name_ = handlerName;
    }

private:
    const char16_t* switch_;
    bool modifiedCheck_;
};

class CDolbyHPV2Handler : public CDolbyHPV2Page {
protected:
    explicit CDolbyHPV2Handler(const char16_t* handlerName) : CDolbyHPV2Page(handlerName, u"Enable_DHV2_LFX", true) {}
};

class CVirtualDolbyHPV2Handler : public CDolbyHPV2Page {
protected:
    explicit CVirtualDolbyHPV2Handler(const char16_t* handlerName)
        : CDolbyHPV2Page(handlerName, u"EnableVirtualSurroundEffect", false) {}
};

class CSpeakerDolbyHPV2Handler final : public CDolbyHPV2Handler { public: CSpeakerDolbyHPV2Handler() : CDolbyHPV2Handler(u"SpeakerDolbyHPV2Handler") {} };
class CHeadPhoneDolbyHPV2Handler final : public CDolbyHPV2Handler { public: CHeadPhoneDolbyHPV2Handler() : CDolbyHPV2Handler(u"HeadPhoneDolbyHPV2Handler") {} };
class CHeadsetDolbyHPV2Handler final : public CDolbyHPV2Handler { public: CHeadsetDolbyHPV2Handler() : CDolbyHPV2Handler(u"HeadsetDolbyHPV2Handler") {} };
class CSpeakerVirtualDolbyHPV2Handler final : public CVirtualDolbyHPV2Handler { public: CSpeakerVirtualDolbyHPV2Handler() : CVirtualDolbyHPV2Handler(u"SpeakerVirtualDolbyHPV2Handler") {} };
