#pragma once
// A fake application for the markup: a skin folder, a language dictionary,
// page handlers by name that record what reaches them, and the two areas a
// handler fills. Host and handler events go to the log it is given (the
// fake factory's, to read them in order with the control calls).
#include <map>
#include <set>
#include <string>

#include "panel/markup/kvl_host.h"
#include "panel/shell/base_handler.h"
#include "tests/fakes/fake_skin_controls.h"

namespace markup_fake {

// Logs "<name>.Attach", "<name>.RefreshPage", "<name>.Click <control>",
// "<name>.ValueChanged <control> <value> <final>", "<name>.Release".
class FakePageHandler final : public CBaseHandler {
public:
    FakePageHandler(std::u16string name, CallLog& log);
    void Attach(CLayerWnd* window) override;
    void RefreshPage() override;
    void Release() override;
    BOOL Click(LPCWSTR control) override;
    BOOL ValueChanged(LPCWSTR control, float value, BOOL isFinal) override;

private:
    void Log(const std::string& event);
    CallLog& log_;
};

class FakeKvlHost final : public IKvlHost {
public:
    explicit FakeKvlHost(CallLog& log, std::u16string folder = u"C:\\skin\\")
        : skinFolder(std::move(folder)), log_(log) {}

    std::u16string ResolveSkinPath(std::u16string_view name) override;
    std::u16string TranslateText(std::u16string_view text) override;
    IHandler* CreateHandler(std::u16string_view name) override;
    void LoadStartPage(IxSkinObject* parentControl, const RECT& area) override;
    void LoadProfileList(IxSkinObject* parentControl, const RECT& area) override;
    LONG GetDotsPerInch() override { return dotsPerInch; }

    std::u16string skinFolder;
    std::map<std::u16string, std::u16string> dictionary;  // language key -> text
    std::set<std::u16string> handlerNames;
    LONG dotsPerInch = 96;

private:
    CallLog& log_;
};

}  // namespace markup_fake
