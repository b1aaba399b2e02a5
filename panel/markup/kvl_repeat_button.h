#pragma once
// CKvlRepeatButton ("RepeatButton"): a button that keeps clicking while it
// is held; the markup gives it exactly the button's attributes.
#include "panel/markup/kvl_button.h"

class CKvlRepeatButton : public CKvlButton {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    using CKvlButton::CKvlButton;
};
