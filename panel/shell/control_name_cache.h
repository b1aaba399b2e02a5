#pragma once
// The controls a handler looked up by name, remembered while its window's
// layer tree stays as it was: a page's handler asks for the same few dozen
// controls at every slider step and refresh tick, and each search walks the
// whole tree. Any change of a child list, a layer that goes away or a
// renamed control (CLayerWnd::TreeVersion) makes every answer be searched
// again. An answer is kept under the name it answered, not the name's
// address: a name built for one call (a channel's slider from a typed
// box's name) has a new address at each call, and an answer per address
// would grow without end while the page stays. Only the thread that made
// the cache (the UI thread, which makes the handler) uses it: a repeat
// button's listener, asking on the button's timer thread, searches the tree.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/base/windows_types.h"

class CLayerWnd;
class CxSkinCtrl;

class CControlNameCache {
public:
    // FindControlByName (window, name), from memory when the tree is unchanged.
    CxSkinCtrl* Find(CLayerWnd* window, LPCWSTR name);

private:
    std::thread::id owner_ = std::this_thread::get_id();
    CLayerWnd* window_ = nullptr;
    uint64_t treeVersion_ = 0;
    // Null: the window has no control of that name. Ordered with a
    // transparent comparison, so a lookup by the caller's text makes no
    // string.
    std::map<std::u16string, CxSkinCtrl*, std::less<>> answers_;
};
