#pragma once
// CKvlController: see IKvlController. It owns the markup parser and is its
// listener: tags become elements through the tag table (kvl_tag_table),
// each new element takes the next control id and joins its parent, and the
// element tree is released before a load returns; the controls and their
// handlers stay.
//
// Documents nest (an embed builds its document, a start page is loaded,
// while the outer one is being built): a document already being built is
// refused, and at most kMaxNestedDocuments are built at once, so a skin
// whose embeds form a cycle leaves the area empty instead of overflowing
// the stack.
#include <memory>
#include <string>
#include <vector>

#include "panel/markup/kvl_context.h"
#include "panel/markup/kvl_control.h"
#include "panel/markup/kvl_controller_interface.h"
#include "panel/markup/kvl_parser_interface.h"

class IKvlHost;

class CKvlController final : public IKvlController, public IKvlParserListener {
public:
    static constexpr size_t kMaxNestedDocuments = 8;
    static constexpr WCHAR kDesignDictionaryName[] = u"DesignDictResource.kvl";

    // Loads the design dictionary through the host's skin folder. A
    // controller whose dictionary failed to load exists without a parser
    // and builds nothing. `factory` null: the skin toolkit's controls.
    static CKvlController* CreateInstance(IKvlHost* host, IKvlControlFactory* factory = nullptr);

    // IKvlController
    IxSkinObject* LoadInto(LPCWSTR path, IKvlObject* parent, const RECT& rectangle) override;
    BOOL LoadWindow(LPCWSTR path, IxSkinObject* target, const RECT* rectangle) override;
    void Release() override;

    // IKvlParserListener
    IKvlObject* CreateObject(LPCWSTR tag, IKvlObject* parent) override;
    BOOL SetProperty(IKvlObject* element, LPCWSTR name, LPCWSTR value) override;
    int OnObjectCreated(IKvlObject* element) override;
    void OnDocumentEnd(IKvlObject* root) override;
    IXmlObject* CreateNode(LPCWSTR name) override;

    bool HasParser() const { return parser_ != nullptr; }
    const KvlContext& Context() const { return context_; }

private:
    CKvlController(IKvlHost* host, IKvlControlFactory* factory);
    ~CKvlController();
    void Initialize();
    // Parse with the nesting rules above; null when refused.
    IKvlObject* ParseNested(LPCWSTR path, IKvlObject* element, const RECT* rectangle);

    std::unique_ptr<IKvlControlFactory, void (*)(IKvlControlFactory*)> ownedFactory_;
    KvlContext context_;
    IKvlParser* parser_ = nullptr;
    std::vector<std::u16string> documentsInProgress_;
};

// The process-wide control id: 10001, 10002, ... 60001, then 30001 ...
// 60001 again. Read and advanced only here, on the UI thread.
int NextKvlControlId();
// Tests only: the next id is 10001 again.
void ResetKvlControlIdsForTest();
