#pragma once
// CxSkinObject: what markup builds and what a page handler is attached to.
// A dialog's or panel's skin object may hold one reference to a handler
// (IHandler of the shell); the controls below it report to that handler.
#include "panel/skin/ix_skin_object.h"

class CLayerWnd;
class IHandler;

class CxSkinObject : public IxSkinObject {
public:
    CxSkinObject() = default;
    // Gives the attached handler back (its Release) when one is set.
    virtual ~CxSkinObject();
    CxSkinObject(const CxSkinObject&) = delete;
    CxSkinObject& operator=(const CxSkinObject&) = delete;

    BOOL Create() override;
    std::u16string GetTypeName() const override;
    void SetId(int id) override;
    // Stores the owner; a control takes the owner's layer as its parent
    // (the root layer when the owner is a dialog).
    void SetOwner(IxSkinObject* owner) override;

    // The nearest handler: the object's own, else its layer's parent's (a
    // panel continues with the panel's skin object, any other parent is a
    // dialog's root and continues with the dialog's); null at the top.
    static IHandler* FindListenerSource(CxSkinObject* object);
    // The layer of the object the same walk stops at: the dialog's root for
    // a dialog, else the control's or panel's own layer; null when none.
    static CLayerWnd* FindHandlerLayer(CxSkinObject* object);

    // Takes over one reference; the previous handler is released.
    void AttachHandler(IHandler* handler);
    IHandler* GetAttachedHandler() const { return attachedHandler_; }
    // Gives the handler back (Release) and forgets it.
    void ReleaseHandler();
    CLayerWnd* GetLayer() const { return layer_; }
    void SetLayer(CLayerWnd* layer) { layer_ = layer; }
    IxSkinObject* GetOwner() const { return owner_; }
    int GetControlId() const { return controlId_; }

    // The skin object of a layer that is a skin control, a panel or a
    // dialog's root; null for plain layers.
    static CxSkinObject* FromLayer(CLayerWnd* layer);

protected:
    IHandler* attachedHandler_ = nullptr;
    CLayerWnd* layer_ = nullptr;
    IxSkinObject* owner_ = nullptr;
    int controlId_ = 1;
};
