/*
 * Makes the repeat button's element; its attributes are handled by CKvlButton.
 */
#include "panel/markup/kvl_repeat_button.h"

IKvlObject* CKvlRepeatButton::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlRepeatButton>(context, KvlControlKind::RepeatButton);
}
