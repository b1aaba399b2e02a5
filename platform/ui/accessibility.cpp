#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/ui/accessibility_api.h"
#include "platform/ui/window_api.h"

namespace {

// One node of a placed tree, kept alive by the tree it came from.
class AccessibleObject final : public IAccessible {
public:
    AccessibleObject(std::shared_ptr<const ui::AccessibleNode> tree, const ui::AccessibleNode* node,
                     kernel::Machine& machine)
        : tree_(std::move(tree)), node_(node), machine_(machine) {
        ui::MachineAccessibility(machine_).CountObject(1);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IAccessible) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IAccessible*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            ui::MachineAccessibility(machine_).CountObject(-1);
            delete this;
        }
        return left;
    }

    HRESULT get_accChildCount(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<LONG>(node_->children.size());
        return S_OK;
    }
    HRESULT get_accChild(VARIANT child, IDispatch** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (child.vt != VT_I4 || child.lVal < 0 || static_cast<size_t>(child.lVal) >= node_->children.size())
            return E_INVALIDARG;
        *object = new AccessibleObject(tree_, &node_->children[static_cast<size_t>(child.lVal)], machine_);
        return S_OK;
    }
    HRESULT get_accName(VARIANT child, BSTR* name) override {
        if (name == nullptr) return E_POINTER;
        *name = nullptr;
        const ui::AccessibleNode* target = Element(child);
        if (target == nullptr) return E_INVALIDARG;
        *name = SysAllocString(target->name.c_str());
        return S_OK;
    }
    HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
        const ui::AccessibleNode* target = Element(child);
        if (target == nullptr) return E_INVALIDARG;
        *left = target->location.left;
        *top = target->location.top;
        *width = target->location.right - target->location.left;
        *height = target->location.bottom - target->location.top;
        return S_OK;
    }

private:
    ~AccessibleObject() override = default;

    // CHILDID_SELF or a simple element 1 to the child count.
    const ui::AccessibleNode* Element(const VARIANT& child) const {
        if (child.vt != VT_I4) return nullptr;
        if (child.lVal == CHILDID_SELF) return node_;
        if (child.lVal < 1 || static_cast<size_t>(child.lVal) > node_->children.size()) return nullptr;
        return &node_->children[static_cast<size_t>(child.lVal) - 1];
    }

    std::shared_ptr<const ui::AccessibleNode> tree_;
    const ui::AccessibleNode* node_;
    kernel::Machine& machine_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

BSTR SysAllocString(const WCHAR* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::char_traits<char16_t>::length(text);
    auto* copy = new WCHAR[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
    return copy;
}

void SysFreeString(BSTR text) { delete[] text; }

void VariantInit(VARIANT* value) {
    if (value == nullptr) return;
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_EMPTY;
}

HRESULT AccessibleObjectFromWindow(HWND hwnd, DWORD objectId, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Client objects and other interfaces are not walked by the panel.
    if (static_cast<LONG>(objectId) != OBJID_WINDOW || !IsEqualIID(iid, IID_IAccessible)) return E_NOTIMPL;
    if (!IsWindow(hwnd)) return E_INVALIDARG;
    kernel::Machine& machine = kernel::CurrentMachine();
    std::shared_ptr<const ui::AccessibleNode> tree = ui::MachineAccessibility(machine).Find(hwnd);
    if (tree == nullptr) return E_FAIL;
    const ui::AccessibleNode* root = tree.get();
    *object = static_cast<IAccessible*>(new AccessibleObject(std::move(tree), root, machine));
    return S_OK;
}

namespace ui {

void AccessibilityTrees::Place(HWND hwnd, std::shared_ptr<const AccessibleNode> tree) {
    std::lock_guard guard(lock_);
    std::erase_if(trees_, [&](const auto& entry) { return entry.first == hwnd; });
    if (tree != nullptr) trees_.emplace_back(hwnd, std::move(tree));
}

std::shared_ptr<const AccessibleNode> AccessibilityTrees::Find(HWND hwnd) const {
    std::lock_guard guard(lock_);
    for (const auto& [window, tree] : trees_)
        if (window == hwnd) return tree;
    return nullptr;
}

int AccessibilityTrees::LiveObjects() const {
    std::lock_guard guard(lock_);
    return liveObjects_;
}

void AccessibilityTrees::CountObject(int delta) {
    std::lock_guard guard(lock_);
    liveObjects_ += delta;
}

AccessibilityTrees& MachineAccessibility(kernel::Machine& machine) { return machine.Get<AccessibilityTrees>(); }

}  // namespace ui
