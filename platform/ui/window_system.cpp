#include "platform/ui/window_system.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/display.h"
#include "platform/ui/raster_surface.h"

namespace ui {

namespace {

bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// A layered window lets the mouse through where it shows nothing.
bool LayeredPixelHit(const Window& window, POINT local) {
    if ((window.exStyle & WS_EX_LAYERED) == 0) return true;
    if ((window.exStyle & WS_EX_TRANSPARENT) != 0) return false;
    const WindowImage& image = window.image;
    if (!image.pixels) return true;
    if (image.constantAlpha == 0) return false;
    if (!image.perPixelAlpha) return true;
    if (!image.pixels->Contains(local.x, local.y)) return false;
    return (image.pixels->Row(local.y)[local.x] >> 24) != 0;
}

}  // namespace

namespace {
std::atomic<DWORD> gNextThreadId{0x1004};
thread_local DWORD tThreadId = 0;
}  // namespace

DWORD NewThreadId() { return gNextThreadId.fetch_add(4); }

void AdoptThreadId(DWORD id) { tThreadId = id; }

DWORD CurrentThreadId() {
    if (tThreadId == 0) tThreadId = NewThreadId();
    return tThreadId;
}

WindowSystem& Windows() { return kernel::CurrentMachine().Get<WindowSystem>(); }

WindowSystem::WindowSystem(kernel::Machine& machine) : machine_(machine), display_(machine.Get<Display>()) {
    auto desktopClass = std::make_shared<WindowClass>();
    desktopClass->name = u"#32769";
    desktopClass->proc = DefWindowProcW;
    auto window = std::make_unique<Window>();
    window->handle = desktop_ = NewHandle();
    window->windowClass = desktopClass;
    window->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    window->proc = DefWindowProcW;
    windows.emplace(reinterpret_cast<ULONG_PTR>(desktop_), std::move(window));
}

WindowSystem::~WindowSystem() = default;

HWND WindowSystem::NewHandle() {
    const ULONG_PTR value = nextHandle_;
    nextHandle_ += 0x10;
    return reinterpret_cast<HWND>(value);
}

Window* WindowSystem::Find(HWND hwnd) {
    auto found = windows.find(reinterpret_cast<ULONG_PTR>(hwnd));
    if (found == windows.end()) return nullptr;
    if (found->second->handle == desktop_) {
        const Display& display = display_;
        found->second->rect = RECT{0, 0, display.Width(), display.Height()};
    }
    return found->second.get();
}

std::vector<HWND> WindowSystem::TopLevelsOfThread(DWORD thread) {
    std::vector<HWND> found;
    for (HWND top : zOrder_)
        if (Window* window = Find(top); window != nullptr && window->threadId == thread) found.push_back(top);
    return found;
}

ThreadQueue& WindowSystem::QueueOf(DWORD threadId) {
    auto& slot = queues_[threadId];
    if (!slot) {
        slot = std::make_unique<ThreadQueue>();
        slot->threadId = threadId;
        KeInitializeEvent(&slot->arrived, SynchronizationEvent, FALSE);
    }
    return *slot;
}

ThreadQueue* WindowSystem::FindQueue(DWORD threadId) {
    auto found = queues_.find(threadId);
    return found == queues_.end() ? nullptr : found->second.get();
}

void WindowSystem::WakeQueue(DWORD threadId) {
    if (ThreadQueue* queue = FindQueue(threadId)) {
        ++queue->changes;
        KeSetEvent(&queue->arrived, 0, FALSE);
    }
}

void WindowSystem::WaitForChange(ThreadQueue& queue, std::unique_lock<std::mutex>& held, uint64_t seen) {
    while (queue.changes == seen) {
        held.unlock();
        KeWaitForSingleObject(&queue.arrived, UserRequest, UserMode, FALSE, nullptr);
        held.lock();
    }
}

void WindowSystem::WakeAll() {
    for (auto& [id, queue] : queues_) WakeQueue(id);
}

HWND WindowSystem::TopLevelOf(HWND hwnd) {
    Window* window = Find(hwnd);
    while (window != nullptr && window->parent != nullptr) window = Find(window->parent);
    return window == nullptr ? nullptr : window->handle;
}

RECT WindowSystem::ScreenRect(const Window& window) {
    const POINT origin = ClientOriginOnScreen(*this, window);
    return RECT{origin.x, origin.y, origin.x + (window.rect.right - window.rect.left),
                origin.y + (window.rect.bottom - window.rect.top)};
}

bool WindowSystem::IsVisibleDeep(HWND hwnd) {
    for (Window* window = Find(hwnd); window != nullptr; window = Find(window->parent)) {
        if ((window->style & WS_VISIBLE) == 0) return false;
        if (window->parent == nullptr) return true;
    }
    return false;
}

bool WindowSystem::IsEnabledDeep(HWND hwnd) {
    for (Window* window = Find(hwnd); window != nullptr; window = Find(window->parent)) {
        if ((window->style & WS_DISABLED) != 0) return false;
        if (window->parent == nullptr) return true;
    }
    return false;
}

HWND WindowSystem::HitTest(POINT screen) {
    for (HWND top : zOrder_) {
        Window* window = Find(top);
        if (window == nullptr || (window->style & WS_VISIBLE) == 0 || (window->style & WS_MINIMIZE) != 0) continue;
        if (!Contains(window->rect, screen)) continue;
        if (!LayeredPixelHit(*window, POINT{screen.x - window->rect.left, screen.y - window->rect.top})) continue;
        // Descend into the children under the point, front first.
        POINT local{screen.x - window->rect.left, screen.y - window->rect.top};
        bool descended = true;
        while (descended) {
            descended = false;
            for (HWND childHandle : window->children) {
                Window* child = Find(childHandle);
                if (child == nullptr || (child->style & WS_VISIBLE) == 0 || (child->style & WS_DISABLED) != 0) continue;
                if (!Contains(child->rect, local)) continue;
                local = POINT{local.x - child->rect.left, local.y - child->rect.top};
                window = child;
                descended = true;
                break;
            }
        }
        return window->handle;
    }
    return nullptr;
}

std::vector<HWND>& WindowSystem::SiblingsOf(const Window& window) {
    if (window.parent == nullptr) return zOrder_;
    return Find(window.parent)->children;
}

void WindowSystem::RemoveFromZOrder(HWND hwnd) {
    Window* window = Find(hwnd);
    if (window == nullptr) return;
    auto& list = SiblingsOf(*window);
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

void WindowSystem::RaiseInZOrder(HWND hwnd, HWND insertAfter) {
    Window* window = Find(hwnd);
    if (window == nullptr) return;
    auto& list = SiblingsOf(*window);
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    if (window->parent != nullptr) {
        auto at = list.begin();
        if (insertAfter == HWND_BOTTOM) at = list.end();
        else if (insertAfter != HWND_TOP) {
            auto after = std::find(list.begin(), list.end(), insertAfter);
            at = after == list.end() ? list.begin() : after + 1;
        }
        list.insert(at, hwnd);
        return;
    }
    // Top-level: topmost windows form the front band.
    const bool topmost = (window->exStyle & WS_EX_TOPMOST) != 0;
    auto bandStart = topmost ? list.begin() : std::find_if(list.begin(), list.end(), [this](HWND other) {
        Window* w = Find(other);
        return w == nullptr || (w->exStyle & WS_EX_TOPMOST) == 0;
    });
    auto bandEnd = topmost ? std::find_if(list.begin(), list.end(), [this](HWND other) {
        Window* w = Find(other);
        return w == nullptr || (w->exStyle & WS_EX_TOPMOST) == 0;
    }) : list.end();
    auto at = bandStart;
    if (insertAfter == HWND_BOTTOM) at = bandEnd;
    else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        auto after = std::find(bandStart, bandEnd, insertAfter);
        if (after != bandEnd) at = after + 1;
    }
    auto placed = list.insert(at, hwnd);
    // Owned windows stay above their owner.
    std::vector<HWND> owned;
    for (auto it = placed + 1; it != list.end(); ++it) {
        Window* other = Find(*it);
        for (Window* up = other; up != nullptr && up->owner != nullptr; up = Find(up->owner)) {
            if (up->owner == hwnd) {
                owned.push_back(*it);
                break;
            }
        }
    }
    for (HWND moved : owned) {
        list.erase(std::remove(list.begin(), list.end(), moved), list.end());
        list.insert(std::find(list.begin(), list.end(), hwnd), moved);
    }
}

POINT ClientOriginOnScreen(WindowSystem& system, const Window& window) {
    POINT origin{window.rect.left, window.rect.top};
    for (Window* up = system.Find(window.parent); up != nullptr; up = system.Find(up->parent)) {
        origin.x += up->rect.left;
        origin.y += up->rect.top;
    }
    return origin;
}

}  // namespace ui
