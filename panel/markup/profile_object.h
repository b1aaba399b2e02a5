#pragma once
// The node class of profile documents, the device-info store and the
// language files: a CXmlObject under its own name, so that the trees the
// profile controller builds are told apart from markup trees.
#include "panel/markup/xml_object.h"

class CProfileObject : public CXmlObject {
public:
    CProfileObject() = default;

protected:
    ~CProfileObject() override = default;
};
