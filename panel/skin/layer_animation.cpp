// The synchronous show and hide animation of one layer.
#include <vector>

#include "panel/framework/mouse_queue.h"
#include "panel/skin/item_animation.h"
#include "panel/skin/layer_wnd.h"

void CLayerWnd::PlayAnimation(BOOL show) {
    CLayerWnd* root = GetRootLayer();
    if (root != nullptr) root->busy_ = TRUE;
    animationRect_ = rect_;
    // Showing always fades in; hiding uses the style the layer was shown
    // with, and fades a layer that was never shown by an animation.
    if (show) showStyle_ = 2;
    const int style = showStyle_ != 0 ? showStyle_ : 2;

    auto* animation = new CItemAnimation;
    animation_ = animation;
    animation->Bind(this);
    animation->SetStyle(style);
    animation->SetHideAtEnd(!show);
    CItemAnimation::SelectPreset(!show, style);
    CItemAnimation::BuildKeyFrames(animation, !show, style);

    const int frames = CItemAnimation::FrameCount();
    for (int i = 1; i <= frames; ++i) {
        if (root != nullptr) {
            std::vector<CLayerWnd*> animated;
            root->CollectAnimatedChildren(animated);
            for (CLayerWnd* layer : animated) layer->Invalidate(FALSE);
        }
        animation->ApplyStep(static_cast<float>(i) / static_cast<float>(frames));
    }

    animationTransform_ = nullptr;
    delete animation;
    animation_ = nullptr;
    if (root != nullptr) root->busy_ = FALSE;
    DiscardMouseMessages();
}
