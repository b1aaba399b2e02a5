#pragma once
// CItemAnimation: moves, scales and fades one layer along key frames over a
// step from 0 to 1. Two presets fill the keys: a zoom (7 frames) and a fade
// (20 frames); the layer's show and hide animation drives it step by step.
#include <memory>
#include <vector>

#include "platform/ui/afx_geometry.h"
#include "platform/ui/gdiplus_matrix.h"

class CLayerWnd;

class CItemAnimation {
public:
    CItemAnimation();
    virtual ~CItemAnimation();
    CItemAnimation(const CItemAnimation&) = delete;
    CItemAnimation& operator=(const CItemAnimation&) = delete;

    // target = layer; the start position is the layer's top-left.
    void Bind(CLayerWnd* layer);
    void SetStyle(int style) { style_ = style; }
    int GetStyle() const { return style_; }
    void SetHideAtEnd(BOOL hide) { mode_ = hide ? 1 : 0; }

    // Keys are added only for 0 <= time <= 1; a key at a time that has one
    // is added beside it; lists stay sorted by time (stable).
    void setPosAt(float time, CPoint position);
    void setScaleAt(float time, float scaleX, float scaleY);
    void setRatioAt(float time, float ratio);

    // Steps outside [0, 1] are ignored.
    void ApplyStep(float step);
    float GetStep() const { return step_; }
    CLayerWnd* GetTarget() const { return target_; }
    CPoint GetStartPosition() const { return start_; }

    // Presets (state of the calling thread): style 1 zoom, 2 fade; other
    // styles select nothing and leave the frame count as it was.
    static void SelectPreset(BOOL hide, int style);
    static BOOL BuildKeyFrames(CItemAnimation* animation, BOOL hide, int style);
    static int FrameCount();

protected:
    virtual void BeforeStep(float /*step*/) {}
    virtual void AfterStep(float /*step*/) {}

private:
    struct Key {
        float time;
        float value;
    };
    enum List { PositionX, PositionY, Rotation, ScaleY, ScaleX, ShearY, ShearX, TranslationX, TranslationY, Ratio, kLists };
    static void AddKey(std::vector<Key>& list, float time, float value);
    float Interpolate(List list, float step) const;
    float DefaultOf(List list) const;

    int mode_ = 0;
    int style_ = 1000;
    Gdiplus::Matrix matrix_;
    Gdiplus::Matrix base_;
    CLayerWnd* target_ = nullptr;
    CPoint start_;
    float step_ = 0;
    std::vector<Key> keys_[kLists];
};
