#pragma once
// The side panel's animated flip as the main handler drives it, so that a
// test can stand in for Direct3D. CreatePanelFlip gives the toolkit's
// CPanelFlipEffect behind it.
#include <memory>

class CLayerWnd;

class IPanelFlip {
public:
    virtual ~IPanelFlip() = default;
    virtual void SetPanels(CLayerWnd* statusPanel, CLayerWnd* profilePanel) = 0;
    virtual void SetOverlayLayer(CLayerWnd* layer) = 0;
    // False when Direct3D 9 or its device is not available.
    virtual bool Init() = 0;
    // One synchronous half turn.
    virtual void Run(bool forward) = 0;
    virtual void Release() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<IPanelFlip> CreatePanelFlip();
