#include "panel/markup/profile_control.h"

#include <new>
#include <string>

#include "panel/markup/profile_object.h"
#include "panel/markup/profile_parser.h"

namespace {
CProfileControl* gInstance = nullptr;
}

CProfileControl* CProfileControl::GetInstance() {
    if (gInstance == nullptr) gInstance = new (std::nothrow) CProfileControl();
    return gInstance;
}

CProfileControl::CProfileControl() : parser_(CProfileParser::CreateInstance(this)) {}

CProfileControl::~CProfileControl() {
    if (parser_ != nullptr) parser_->Release();
}

void CProfileControl::Release() {
    if (gInstance == this) gInstance = nullptr;
    delete this;
}

void CProfileControl::SetListener(IProfileControllerListener* listener) { listener_ = listener; }

int CProfileControl::Load(LPCWSTR path) { return parser_ != nullptr ? parser_->Load(path) : 0; }

int CProfileControl::Save(LPCWSTR path, IXmlObject* root) { return parser_ != nullptr ? parser_->Save(path, root) : 0; }

IXmlObject* CProfileControl::CreateNode(LPCWSTR) { return new (std::nothrow) CProfileObject(); }

void CProfileControl::OnDocumentLoaded(IXmlObject* root) {
    if (listener_ != nullptr) listener_->OnDocumentLoaded(root);
    else if (root != nullptr) root->Release();  // nobody would own it
}

void CProfileControl::OnParseError(LPCWSTR message) {
    if (listener_ == nullptr) return;
    const std::u16string copy = message != nullptr ? message : u"";
    listener_->OnParseError(copy.c_str());
}
