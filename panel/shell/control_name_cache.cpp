#include "panel/shell/control_name_cache.h"

#include <string_view>

#include "panel/shell/base_handler.h"
#include "panel/skin/layer_wnd.h"

CxSkinCtrl* CControlNameCache::Find(CLayerWnd* window, LPCWSTR name) {
    if (window == nullptr || name == nullptr) return nullptr;
    if (std::this_thread::get_id() != owner_) return FindControlByName(window, name);
    const uint64_t version = CLayerWnd::TreeVersion();
    if (window != window_ || version != treeVersion_) {
        answers_.clear();
        window_ = window;
        treeVersion_ = version;
    }
    const std::u16string_view wanted(name);
    if (const auto known = answers_.find(wanted); known != answers_.end()) return known->second;
    CxSkinCtrl* control = FindControlByName(window, name);
    answers_.emplace(std::u16string(wanted), control);
    return control;
}
