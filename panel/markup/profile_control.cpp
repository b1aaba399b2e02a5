/*
 * Holds the one profile controller of a process and passes documents between its parser and the
 * current listener. Load and Save go down to the parser; during a Load the parser calls back for
 * new nodes, and then with the finished tree or an error, which goes on to the listener.
 */
#include "panel/markup/profile_control.h"

#include <new>
#include <string>

#include "panel/markup/profile_object.h"
#include "panel/markup/profile_parser.h"
#include "platform/ui/process_value.h"

namespace {
// One profile controller per emulated process (UI thread only).
struct ProcessProfileControl {
    CProfileControl* instance = nullptr;
};
CProfileControl*& InstanceOfProcess() { return ui::ProcessValue<ProcessProfileControl>().instance; }
}  // namespace

CProfileControl* CProfileControl::GetInstance() {
    // A reference, so the assignment below fills the process's own slot; after a failed allocation
    // it stays null and the next call tries again.
    CProfileControl*& instance = InstanceOfProcess();
    if (instance == nullptr) instance = new (std::nothrow) CProfileControl();
    return instance;
}

CProfileControl::CProfileControl() : parser_(CProfileParser::CreateInstance(this)) {}

CProfileControl::~CProfileControl() {
    if (parser_ != nullptr) parser_->Release();
}

void CProfileControl::Release() {
    // The slot is emptied before the delete, so that GetInstance cannot return a destroyed
    // controller.
    if (InstanceOfProcess() == this) InstanceOfProcess() = nullptr;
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
