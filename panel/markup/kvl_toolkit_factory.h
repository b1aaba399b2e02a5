#pragma once
// The markup's controls from the skin toolkit: new ones for the tags, and
// views of the dialogs and panels a document is loaded into.
#include "panel/markup/kvl_control.h"

class CKvlToolkitFactory final : public IKvlControlFactory {
public:
    KvlControl Make(KvlControlKind kind) override;
    KvlControl Wrap(IxSkinObject* existing) override;
};
