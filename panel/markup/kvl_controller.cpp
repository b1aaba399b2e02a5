#include "panel/markup/kvl_controller.h"

#include <algorithm>
#include <new>

#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_host.h"
#include "panel/markup/kvl_menu.h"
#include "panel/markup/kvl_object_interface.h"
#include "panel/markup/kvl_parser.h"
#include "panel/markup/kvl_tag_table.h"
#include "panel/markup/kvl_toolkit_factory.h"
#include "panel/markup/kvl_window.h"
#include "panel/markup/xml_object.h"
#include "panel/skin/ix_skin_object.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"

namespace {

constexpr int kFirstControlId = 10000;
constexpr int kControlIdWrapAbove = 60000;
constexpr int kControlIdWrapTo = 30000;
int controlIdCounter = kFirstControlId;

void Log(LPCWSTR format, LPCWSTR text) { OutputDebugStringW(base::FormatString(format, text).c_str()); }

void DeleteFactory(IKvlControlFactory* factory) { delete static_cast<CKvlToolkitFactory*>(factory); }
void KeepFactory(IKvlControlFactory*) {}

}  // namespace

int NextKvlControlId() {
    if (controlIdCounter > kControlIdWrapAbove) controlIdCounter = kControlIdWrapTo;
    return ++controlIdCounter;
}

void ResetKvlControlIdsForTest() { controlIdCounter = kFirstControlId; }

CKvlController* CKvlController::CreateInstance(IKvlHost* host, IKvlControlFactory* factory) {
    if (host == nullptr) return nullptr;
    CKvlController* controller = new (std::nothrow) CKvlController(host, factory);
    if (controller != nullptr) controller->Initialize();
    return controller;
}

CKvlController::CKvlController(IKvlHost* host, IKvlControlFactory* factory)
    : ownedFactory_(factory != nullptr ? factory : new CKvlToolkitFactory(),
                    factory != nullptr ? &KeepFactory : &DeleteFactory) {
    context_.host = host;
    context_.factory = ownedFactory_.get();
    context_.controller = this;
}

CKvlController::~CKvlController() {
    if (parser_ != nullptr) parser_->Release();
}

void CKvlController::Release() { delete this; }

void CKvlController::Initialize() {
    parser_ = CKvlParser::CreateInstance(this);
    if (parser_ == nullptr) return;
    // The skin folder is where the design dictionary lies: its path less the
    // file name (an empty name resolves to nothing, not to the folder).
    const std::u16string design = context_.host->ResolveSkinPath(kDesignDictionaryName);
    const std::u16string_view name(kDesignDictionaryName);
    const bool endsInName = design.size() >= name.size() && std::u16string_view(design).ends_with(name);
    parser_->SetBasePath(design.substr(0, endsInName ? design.size() - name.size() : 0).c_str());
    if (!parser_->LoadResourceDictionary(design.c_str())) {
        Log(u"Markup: design dictionary %s cannot be read; nothing will be built\n", design.c_str());
        parser_->Release();
        parser_ = nullptr;
    }
}

IKvlObject* CKvlController::ParseNested(LPCWSTR path, IKvlObject* element, const RECT* rectangle) {
    if (parser_ == nullptr || path == nullptr) return nullptr;
    const std::u16string document(path);
    if (std::find(documentsInProgress_.begin(), documentsInProgress_.end(), document) != documentsInProgress_.end()) {
        Log(u"Markup: %s is already being built; not embedded in itself\n", path);
        return nullptr;
    }
    if (documentsInProgress_.size() >= kMaxNestedDocuments) {
        Log(u"Markup: %s nests too deep; not built\n", path);
        return nullptr;
    }
    documentsInProgress_.push_back(document);
    IKvlObject* root = parser_->Parse(path, element, rectangle);
    documentsInProgress_.pop_back();
    return root;
}

IxSkinObject* CKvlController::LoadInto(LPCWSTR path, IKvlObject* parent, const RECT& rectangle) {
    if (parent == nullptr) return nullptr;
    IKvlObject* root = ParseNested(path, parent, &rectangle);
    if (root == nullptr) return nullptr;
    IxSkinObject* control = root->GetControl();
    root->Release();
    return control;
}

BOOL CKvlController::LoadWindow(LPCWSTR path, IxSkinObject* target, const RECT* rectangle) {
    if (parser_ == nullptr || target == nullptr) return FALSE;
    const std::u16string type = target->GetTypeName();
    IKvlObject* wrapper = nullptr;
    if (type == u"Dialog") {
        wrapper = CKvlWindow::CreateInstance(context_, target);
    } else if (type == u"SkinMenu") {
        wrapper = CKvlMenu::CreateInstance(context_, target);
        if (wrapper == nullptr) Log(u"Markup: %s: the target menu offers the markup nothing to fill\n", path);
    } else {
        wrapper = CKvlCanvas::CreateInstance(context_, target);
    }
    if (wrapper == nullptr) return FALSE;
    IKvlObject* root = ParseNested(path, wrapper, rectangle);
    const bool filled = root != nullptr && root == wrapper;
    if (root != nullptr && root != wrapper) root->Release();
    wrapper->Release();  // its children went with it when the root was the wrapper
    return filled ? TRUE : FALSE;
}

IKvlObject* CKvlController::CreateObject(LPCWSTR tag, IKvlObject* parent) {
    if (tag == nullptr || *tag == 0) return nullptr;
    const KvlTagRow* row = FindKvlTag(tag);
    if (row == nullptr) return nullptr;
    IKvlObject* element = row->make(context_);
    if (element == nullptr) {
        Log(u"Markup: no control could be made for <%s>; skipped\n", tag);
        return nullptr;
    }
    element->SetId(NextKvlControlId());
    element->SetParent(parent);
    return element;
}

BOOL CKvlController::SetProperty(IKvlObject* element, LPCWSTR name, LPCWSTR value) {
    return element != nullptr ? element->SetAttribute(name, value) : FALSE;
}

int CKvlController::OnObjectCreated(IKvlObject* element) { return element != nullptr ? element->Create() : 0; }

void CKvlController::OnDocumentEnd(IKvlObject* root) {
    if (root != nullptr) root->EndLoad();
}

IXmlObject* CKvlController::CreateNode(LPCWSTR /*name*/) { return new (std::nothrow) CXmlObject(); }
