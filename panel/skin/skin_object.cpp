#include "panel/skin/skin_object.h"

#include "panel/framework/ihandler.h"
#include "panel/skin/layer_wnd.h"

CxSkinObject::~CxSkinObject() { ReleaseHandler(); }

BOOL CxSkinObject::Create() { return FALSE; }

std::u16string CxSkinObject::GetTypeName() const { return std::u16string(); }

void CxSkinObject::SetId(int id) { controlId_ = id; }

void CxSkinObject::SetOwner(IxSkinObject* owner) {
    if (owner == nullptr) return;
    owner_ = owner;
    // A dialog's skin object names its root as its layer, so the owner's
    // layer is the parent for a dialog and a control alike.
    auto* ownerObject = dynamic_cast<CxSkinObject*>(owner);
    if (ownerObject != nullptr && layer_ != nullptr) layer_->SetParent(ownerObject->layer_);
}

void CxSkinObject::AttachHandler(IHandler* handler) {
    if (handler == attachedHandler_) return;
    ReleaseHandler();
    attachedHandler_ = handler;
}

void CxSkinObject::ReleaseHandler() {
    if (IHandler* handler = attachedHandler_) {
        attachedHandler_ = nullptr;
        handler->Release();
    }
}

CxSkinObject* CxSkinObject::FromLayer(CLayerWnd* layer) { return dynamic_cast<CxSkinObject*>(layer); }

namespace {

// The walk both lookups share: from the object up through the layers'
// parents to the first skin object with a handler.
CxSkinObject* FindHandlerObject(CxSkinObject* object) {
    while (object != nullptr) {
        if (object->GetAttachedHandler() != nullptr) return object;
        CLayerWnd* layer = object->GetLayer();
        CLayerWnd* parent = layer != nullptr ? layer->GetParent() : nullptr;
        if (parent == nullptr) return nullptr;
        object = CxSkinObject::FromLayer(parent);
    }
    return nullptr;
}

}  // namespace

IHandler* CxSkinObject::FindListenerSource(CxSkinObject* object) {
    CxSkinObject* found = FindHandlerObject(object);
    return found != nullptr ? found->GetAttachedHandler() : nullptr;
}

CLayerWnd* CxSkinObject::FindHandlerLayer(CxSkinObject* object) {
    CxSkinObject* found = FindHandlerObject(object);
    return found != nullptr ? found->GetLayer() : nullptr;
}
