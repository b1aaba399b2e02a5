#include "tests/panel/skin/layers/probe_layer.h"

namespace skin_test {

void ProbeLayer::Draw(CDC* dc, const RECT* /*clip*/) {
    ++draws;
    CRect client;
    GetClientRect(&client);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(color_)};
    graphics.FillRectangle(&brush, 0, 0, client.Width(), client.Height());
    if (onDraw) onDraw();
}

}  // namespace skin_test
