#pragma once
// The controls a handler looked up by name, remembered while its window's
// layer tree stays as it was: a page's handler asks for the same few dozen
// controls at every slider step and refresh tick, and each search walks the
// whole tree. Any change of a child list, a layer that goes away or a
// renamed control (CLayerWnd::TreeVersion) makes every answer be searched
// again. The names come from the handlers' tables, so an answer is found by
// the name's address and kept with the name it answered (an address reused
// for another name is searched anew). Only the thread that made the cache
// (the UI thread, which makes the handler) uses it: a repeat button's
// listener, asking on the button's timer thread, searches the tree.
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/base/windows_types.h"

class CLayerWnd;
class CxSkinCtrl;

class CControlNameCache {
public:
    // FindControlByName (window, name), from memory when the tree is unchanged.
    CxSkinCtrl* Find(CLayerWnd* window, LPCWSTR name);

private:
    struct Answer {
        bool known = false;
        std::u16string name;
        CxSkinCtrl* control = nullptr;  // null: the window has none of that name
    };
    std::thread::id owner_ = std::this_thread::get_id();
    CLayerWnd* window_ = nullptr;
    uint64_t treeVersion_ = 0;
    std::unordered_map<const char16_t*, Answer> answers_;
};
