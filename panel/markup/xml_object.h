#pragma once
// The element node of every document the panel reads or writes (see
// IXmlObject). Created on the heap and freed by Release.
#include <string>
#include <utility>
#include <vector>

#include "panel/markup/xml_object_interface.h"

class CXmlObject : public IXmlObject {
public:
    CXmlObject() = default;
    CXmlObject(const CXmlObject&) = delete;
    CXmlObject& operator=(const CXmlObject&) = delete;

    int Init(LPCWSTR name, IXmlObject* parent) override;
    int Release() override;
    int AddChild(IXmlObject* child) override;
    int SetAttribute(LPCWSTR name, LPCWSTR value) override;
    int EndElement() override;
    std::u16string GetName() override;
    std::u16string GetText() override;
    int SetText(LPCWSTR text) override;
    int GetChildCount() override;
    IXmlObject* GetParent() override;
    int GetDepth() override;
    IXmlObject* GetChild(int index) override;
    int GetAttributeCount() override;
    int GetAttribute(int index, std::u16string& name, std::u16string& value) override;
    bool FindAttribute(LPCWSTR name, std::u16string& value) override;

protected:
    virtual ~CXmlObject() = default;

private:
    std::u16string name_;
    std::u16string text_;
    IXmlObject* parent_ = nullptr;
    std::vector<IXmlObject*> children_;
    std::vector<std::pair<std::u16string, std::u16string>> attributes_;
};
