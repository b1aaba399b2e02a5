#include "panel/skin/item_animation.h"

#include <algorithm>

#include "panel/skin/layer_wnd.h"

namespace {

using KeyFrameBuilder = BOOL (*)(CItemAnimation* animation, BOOL hide);
using StepCallback = void (*)(BOOL hide, int style, CLayerWnd* layer, float step, int ratio);

// The selected preset. Only UI threads animate; each keeps its own, so
// machines running side by side never share it.
struct PresetState {
    int frameCount = 0;
    BOOL hide = FALSE;
    KeyFrameBuilder builder = nullptr;
    StepCallback stepCallback = nullptr;
};
thread_local PresetState preset;

BOOL BuildZoom(CItemAnimation* animation, BOOL hide) {
    CLayerWnd* layer = animation->GetTarget();
    if (layer == nullptr) return FALSE;
    CRect rect;
    layer->GetRect(&rect);
    const CPoint p = rect.TopLeft();
    const int n = 7;
    const float w = static_cast<float>(rect.Width());
    const float h = static_cast<float>(rect.Height());
    for (int i = 0; i <= n - 2; ++i) {
        const float time = static_cast<float>(i) / n;
        const float d = hide ? 1.0f - time : time;
        const CPoint at(static_cast<int>(p.x + (w - w * d) / 2), static_cast<int>(p.y + (h - h * d) / 2));
        animation->setScaleAt(time, d, d);
        animation->setPosAt(time, at);
        if (hide && i == n - 2) {
            animation->setScaleAt(0.99f, d, d);
            animation->setPosAt(0.99f, at);
        }
    }
    animation->setScaleAt(1, 1, 1);
    animation->setPosAt(1, p);
    return TRUE;
}

BOOL BuildFade(CItemAnimation* animation, BOOL hide) {
    const int n = 20;
    for (int i = 0; i <= n - 2; ++i) {
        const float time = static_cast<float>(i) / n;
        const int ratio = hide ? 100 - 100 * i / n : 100 * i / n;
        animation->setRatioAt(time, static_cast<float>(ratio));
        if (hide && i == n - 2) animation->setRatioAt(0.99f, static_cast<float>(ratio));
    }
    animation->setRatioAt(1, 100);
    return TRUE;
}

void FadeStep(BOOL /*hide*/, int /*style*/, CLayerWnd* layer, float /*step*/, int ratio) {
    layer->SetAnimationTransparency(100 - ratio);
}

}  // namespace

CItemAnimation::CItemAnimation() = default;

CItemAnimation::~CItemAnimation() {
    if (target_ != nullptr && target_->GetAnimationTransform() == &matrix_) target_->SetAnimationTransform(nullptr);
}

void CItemAnimation::Bind(CLayerWnd* layer) {
    target_ = layer;
    if (layer != nullptr) start_ = layer->GetPosition();
}

void CItemAnimation::AddKey(std::vector<Key>& list, float time, float value) {
    if (!(time >= 0 && time <= 1)) return;
    list.push_back({time, value});
    std::stable_sort(list.begin(), list.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

void CItemAnimation::setPosAt(float time, CPoint position) {
    AddKey(keys_[PositionX], time, static_cast<float>(position.x));
    AddKey(keys_[PositionY], time, static_cast<float>(position.y));
}

void CItemAnimation::setScaleAt(float time, float scaleX, float scaleY) {
    AddKey(keys_[ScaleX], time, scaleX);
    AddKey(keys_[ScaleY], time, scaleY);
}

void CItemAnimation::setRatioAt(float time, float ratio) { AddKey(keys_[Ratio], time, ratio); }

float CItemAnimation::DefaultOf(List list) const {
    switch (list) {
    case PositionX: return static_cast<float>(start_.x);
    case PositionY: return static_cast<float>(start_.y);
    case ScaleX:
    case ScaleY: return 1.0f;
    default: return 0.0f;
    }
}

float CItemAnimation::Interpolate(List list, float step) const {
    const std::vector<Key>& keys = keys_[list];
    if (keys.empty()) return DefaultOf(list);
    const float s = std::clamp(step, 0.0f, 1.0f);
    if (s == 1.0f) return keys.back().value;
    Key lower{0, DefaultOf(list)};
    Key upper{1, keys.back().value};
    for (const Key& key : keys) {
        if (key.time <= s) lower = key;
    }
    for (const Key& key : keys) {
        if (key.time > s) {
            upper = key;
            break;
        }
    }
    if (upper.time == lower.time) return lower.value;
    return lower.value + (s - lower.time) / (upper.time - lower.time) * (upper.value - lower.value);
}

void CItemAnimation::ApplyStep(float step) {
    if (!(step >= 0 && step <= 1)) return;
    BeforeStep(step);
    step_ = step;
    if (CLayerWnd* layer = target_) {
        if (mode_ == 1 && step > 0.99f) layer->SetVisible(FALSE, FALSE);
        else if (style_ != 0 && !layer->IsVisible()) layer->SetVisible(TRUE, FALSE);
        if (!keys_[PositionX].empty() || !keys_[PositionY].empty()) {
            layer->MoveTo(static_cast<int>(Interpolate(PositionX, step)), static_cast<int>(Interpolate(PositionY, step)));
        }
        if (!keys_[ScaleX].empty() || !keys_[ScaleY].empty()) {
            matrix_.Reset();
            matrix_.Scale(Interpolate(ScaleX, step), Interpolate(ScaleY, step));
            matrix_.Multiply(&base_);
            layer->SetAnimationTransform(&matrix_);
        }
        if (!keys_[Ratio].empty() && preset.stepCallback != nullptr) {
            preset.stepCallback(preset.hide, style_, layer, step, static_cast<int>(Interpolate(Ratio, step)));
        }
        layer->Invalidate(FALSE);
    }
    AfterStep(step);
}

void CItemAnimation::SelectPreset(BOOL hide, int style) {
    preset.hide = hide;
    preset.builder = nullptr;
    preset.stepCallback = nullptr;
    if (style == 1) {
        preset.frameCount = 7;
        preset.builder = &BuildZoom;
    } else if (style == 2) {
        preset.frameCount = 20;
        preset.builder = &BuildFade;
        preset.stepCallback = &FadeStep;
    }
}

BOOL CItemAnimation::BuildKeyFrames(CItemAnimation* animation, BOOL hide, int /*style*/) {
    if (preset.builder == nullptr || animation == nullptr) return FALSE;
    return preset.builder(animation, hide);
}

int CItemAnimation::FrameCount() { return preset.frameCount; }
