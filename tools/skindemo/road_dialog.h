#pragma once
// The skin controls' whole road: one 800 x 600 dialog that the markup
// builds with every control of the toolkit (text boxes, a combo box, a
// repeat button, buttons, the colour select, the speaker panel, shapes and
// two pages), over the demo skin's images. The road test drives it and the
// repaint benchmark draws it: one builder for both.
#include <filesystem>
#include <functional>
#include <string>

#include "panel/markup/kvl_host.h"
#include "platform/ui/window_types.h"

class CKvlController;
class CxSkinDialog;
class IHandler;

namespace skindemo {

inline constexpr SIZE kRoadSize{800, 600};
// The empty frameless popup the road's window loads into.
inline constexpr UINT kRoadTemplate = 601;
// The colour the page shows at the start.
inline constexpr COLORREF kRoadColor = 0x00FF8000;  // RGB(0, 128, 255)

// Copies the demo skin and the road's markup documents into the machine's
// C:\skin under `machineRoot`; false when a file cannot be copied.
bool InstallRoadSkin(const std::filesystem::path& machineRoot);

// The application as the markup sees it: the skin is the machine's C:\skin,
// texts are not translated, and "RoadWindow" gets the handler `makeHandler`
// makes (released by the dialog).
class RoadHost final : public IKvlHost {
public:
    explicit RoadHost(std::function<IHandler*()> makeHandler) : makeHandler_(std::move(makeHandler)) {}

    std::u16string ResolveSkinPath(std::u16string_view name) override;
    std::u16string TranslateText(std::u16string_view text) override { return std::u16string(text); }
    IHandler* CreateHandler(std::u16string_view name) override;
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    LONG GetDotsPerInch() override { return 96; }

private:
    std::function<IHandler*()> makeHandler_;
};

// A new dialog loaded from C:\skin\RoadWindow.kvl by `controller`, with the
// values a page sets after loading (the colour, the speakers at rest);
// null, with nothing left, when the window or the markup fails. The caller
// shows, destroys and deletes it.
CxSkinDialog* LoadRoadDialog(CKvlController& controller);

}  // namespace skindemo
