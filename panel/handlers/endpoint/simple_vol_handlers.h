#pragma once
// The volume pages that need nothing beyond the base but a name and, for
// some, a small addition: the headphone and headset pages keep the main
// window's mute button and master slider in step, the S/PDIF-out page its
// mute button; the S/PDIF pages grey their channel controls where the level
// cannot be shown (S/PDIF in before Vista, S/PDIF out while its master
// cannot be read). UI thread only.
#include "panel/handlers/endpoint/vol_handler.h"

class CHDMIVolHandler final : public CVolHandler {
public:
    CHDMIVolHandler() : CVolHandler(u"HDMIVolHandler") {}
};

class CStereoMixVolHandler final : public CVolHandler {
public:
    CStereoMixVolHandler() : CVolHandler(u"StereoMixVolHandler") {}
};

// The headphone's and the headset's page.
class CMainOutputVolHandler : public CVolHandler {
public:
    bool OnButtonClicked(const std::u16string& name) override;
    bool OnSliderChanged(const std::u16string& slider, float position) override;
    // Answers true whether or not the entry was taken.
    bool OnTextBoxEnter(const std::u16string& box, const std::u16string& text) override;

protected:
    using CVolHandler::CVolHandler;
};

class CHeadPhoneVolHandler final : public CMainOutputVolHandler {
public:
    CHeadPhoneVolHandler() : CMainOutputVolHandler(u"HeadPhoneVolHandler") {}
};

class CHeadsetVolHandler final : public CMainOutputVolHandler {
public:
    CHeadsetVolHandler() : CMainOutputVolHandler(u"HeadsetVolHandler") {}
};

class CSPDIFInVolHandler final : public CVolHandler {
public:
    CSPDIFInVolHandler() : CVolHandler(u"SPDIFInVolHandler") {}
    void RefreshPage() override;
};

class CSPDIFOutVolHandler final : public CVolHandler {
public:
    CSPDIFOutVolHandler() : CVolHandler(u"SPDIFOutVolHandler") {}
    // The controls are greyed while the master cannot be read and enabled
    // again once it can.
    void RefreshPage() override;
    bool OnButtonClicked(const std::u16string& name) override;
};
