#include "panel/shell/panel_flip.h"

#include "panel/skin/page_flip_effect.h"

namespace {

class ToolkitFlip final : public IPanelFlip {
public:
    void SetPanels(CLayerWnd* statusPanel, CLayerWnd* profilePanel) override {
        flip_.SetPanels(statusPanel, profilePanel);
    }
    void SetOverlayLayer(CLayerWnd* layer) override { flip_.SetOverlayLayer(layer); }
    bool Init() override { return flip_.Init(); }
    void Run(bool forward) override { flip_.Run(forward); }
    void Release() override { flip_.Release(); }
    void Close() override { flip_.Close(); }

private:
    CPanelFlipEffect flip_;
};

}  // namespace

std::unique_ptr<IPanelFlip> CreatePanelFlip() { return std::make_unique<ToolkitFlip>(); }
