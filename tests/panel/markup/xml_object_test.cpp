#include "panel/markup/xml_object.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "panel/markup/profile_object.h"

namespace {

// Counts live nodes, so a test sees every node freed exactly once.
class CountedObject : public CProfileObject {
public:
    explicit CountedObject(int& live) : live_(live) { ++live_; }

protected:
    ~CountedObject() override { --live_; }

private:
    int& live_;
};

TEST(XmlObjectTest, FreshNodeIsEmpty) {
    IXmlObject* node = new CProfileObject();
    EXPECT_EQ(node->GetName(), u"");
    EXPECT_EQ(node->GetText(), u"");
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetChildCount(), 0);
    EXPECT_EQ(node->GetAttributeCount(), 0);
    EXPECT_EQ(node->EndElement(), 0);
    EXPECT_EQ(node->Release(), 1);
}

TEST(XmlObjectTest, AttributesKeepFirstPositionAndCase) {
    IXmlObject* node = new CXmlObject();
    EXPECT_EQ(node->Init(u"Profile", nullptr), 0);
    EXPECT_EQ(node->SetAttribute(u"Name", u"one"), 1);
    node->SetAttribute(u"name", u"lower");
    node->SetAttribute(u"Name", u"two");
    ASSERT_EQ(node->GetAttributeCount(), 2);
    std::u16string name, value;
    EXPECT_EQ(node->GetAttribute(0, name, value), 1);
    EXPECT_EQ(name, u"Name");
    EXPECT_EQ(value, u"two");
    node->GetAttribute(1, name, value);
    EXPECT_EQ(name, u"name");
    EXPECT_EQ(value, u"lower");
    value = u"kept";
    EXPECT_FALSE(node->FindAttribute(u"NAME", value));
    EXPECT_EQ(value, u"kept");
    EXPECT_TRUE(node->FindAttribute(u"name", value));
    EXPECT_EQ(value, u"lower");
    EXPECT_THROW(node->GetAttribute(2, name, value), std::out_of_range);
    EXPECT_THROW(node->GetAttribute(-1, name, value), std::out_of_range);
    node->Release();
}

TEST(XmlObjectTest, TextNoneKeepsEmptyStores) {
    IXmlObject* node = new CXmlObject();
    EXPECT_EQ(node->SetText(u"abc"), 1);
    EXPECT_EQ(node->SetText(nullptr), 0);
    EXPECT_EQ(node->GetText(), u"abc");
    EXPECT_EQ(node->SetText(u""), 1);
    EXPECT_EQ(node->GetText(), u"");
    node->Release();
}

TEST(XmlObjectTest, DepthChildrenAndReleaseOfTheWholeTree) {
    int live = 0;
    IXmlObject* root = new CountedObject(live);
    root->Init(u"root", nullptr);
    IXmlObject* child = new CountedObject(live);
    child->Init(u"child", root);
    root->AddChild(child);
    IXmlObject* second = new CountedObject(live);
    second->Init(u"second", root);
    root->AddChild(second);
    IXmlObject* grandchild = new CountedObject(live);
    grandchild->Init(u"grandchild", child);
    child->AddChild(grandchild);
    EXPECT_EQ(root->GetDepth(), 0);
    EXPECT_EQ(child->GetDepth(), 1);
    EXPECT_EQ(grandchild->GetDepth(), 2);
    EXPECT_EQ(root->GetChild(0), child);
    EXPECT_EQ(root->GetChild(1), second);
    EXPECT_EQ(grandchild->GetParent(), child);
    EXPECT_THROW(root->GetChild(2), std::out_of_range);
    EXPECT_THROW(second->GetChild(0), std::out_of_range);
    EXPECT_EQ(live, 4);
    EXPECT_EQ(root->Release(), 1);
    EXPECT_EQ(live, 0);
}

}  // namespace
