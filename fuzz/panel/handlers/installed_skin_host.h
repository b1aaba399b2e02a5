#pragma once
// The markup's host for the handler fuzzers: the installed default skin,
// texts as they stand, handlers from the real factory.
#include <string>
#include <string_view>

#include "panel/markup/kvl_host.h"
#include "panel/program/handler_factory.h"
#include "tools/panel_machine/panel_machine.h"

namespace fuzz {

class InstalledSkinHost final : public IKvlHost {
public:
    std::u16string ResolveSkinPath(std::u16string_view name) override {
        return std::u16string(panel_machine::kSkinFolder) + std::u16string(name);
    }
    std::u16string TranslateText(std::u16string_view text) override { return std::u16string(text); }
    IHandler* CreateHandler(std::u16string_view name) override { return ::CreateHandler(name); }
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    LONG GetDotsPerInch() override { return 96; }
};

}  // namespace fuzz
