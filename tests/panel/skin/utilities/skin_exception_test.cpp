#include <gtest/gtest.h>

#include "panel/framework/ihandler.h"
#include "panel/framework/skin_listeners.h"
#include "panel/skin/ix_skin_ctrl.h"
#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/ix_skin_object.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_ctrl.h"

namespace {

TEST(SkinException, IsThrownAsAHeapPointerAndCopiesItsMessageOnlyWhenItFits) {
    try {
        throw new CxSkinControlsException(u"SetSkin: failed to load over image (a.png)!");
    } catch (CxSkinControlsException* caught) {
        const std::u16string message = u"SetSkin: failed to load over image (a.png)!";
        EXPECT_EQ(caught->Message(), message);
        EXPECT_TRUE(caught->IsKindOf(RUNTIME_CLASS(CException)));
        std::u16string buffer(64, u'x');
        EXPECT_FALSE(caught->GetErrorMessage(buffer.data(), static_cast<UINT>(message.size())));
        EXPECT_FALSE(caught->GetErrorMessage(nullptr, 64));
        ASSERT_TRUE(caught->GetErrorMessage(buffer.data(), static_cast<UINT>(message.size() + 1)));
        EXPECT_EQ(std::u16string(buffer.c_str()), message);
        caught->Delete();
    }
}

TEST(SkinException, NullMessageIsEmpty) {
    auto* exception = new CxSkinControlsException(nullptr);
    WCHAR buffer[2] = {u'x', u'x'};
    EXPECT_TRUE(exception->GetErrorMessage(buffer, 1));
    EXPECT_EQ(buffer[0], u'\0');
    exception->Delete();
}

}  // namespace
