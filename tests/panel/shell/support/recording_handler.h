/*
 * Turns handler callbacks into entries of a shared log that a test can read at any time. Each
 * override of RecordingHandler builds a ListenerCall and passes it to CallLog::Add, which stamps
 * the calling thread and stores it under a lock. The test and the handler both hold the log by
 * shared pointer, and readers get copies, so calls may keep arriving while results are examined.
 */
#pragma once
// A page handler that records every listener call it receives, with the
// thread it arrived on, into a log that outlives the handler (a skin object
// releases its handler when it goes away).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"
#include "platform/ui/sync_api.h"

namespace handler_test {

// The overrides fill this by position, in the order operation, name, value, flag, so a new field
// belongs at the end. Add fills threadId.
struct ListenerCall {
    std::string operation;
    std::u16string name;
    double value = 0;  // the slider's value, a colour, a scroll position, an index
    int flag = 0;      // final, vertical, shown, pick flag
    DWORD threadId = 0;
};

class CallLog {
public:
    void Add(ListenerCall call) {
        // Taken here because Add runs on the thread that made the callback; whatever the caller
        // put in the field is overwritten.
        call.threadId = GetCurrentThreadId();
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    std::vector<ListenerCall> Calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::vector<ListenerCall> Of(const std::string& operation) const {
        std::vector<ListenerCall> out;
        // Goes through Calls() and takes no lock itself: std::mutex is not recursive, so holding
        // it here as well would deadlock.
        for (const ListenerCall& call : Calls()) {
            if (call.operation == operation) out.push_back(call);
        }
        return out;
    }
    // "Click:b1" lines, in order, for compact expectations.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const ListenerCall& call : Calls()) {
            std::string line = call.operation + ":";
            // Narrows each character to one byte, so only ASCII names come out readable.
            for (char16_t c : call.name) line += static_cast<char>(c);
            out.push_back(line);
        }
        return out;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        // The release count is left as it is, so it covers the log's whole life.
        calls_.clear();
    }
    int Releases() const {
        std::lock_guard guard(lock_);
        return releases_;
    }
    void CountRelease() {
        std::lock_guard guard(lock_);
        ++releases_;
    }

private:
    mutable std::mutex lock_;
    std::vector<ListenerCall> calls_;
    int releases_ = 0;
};

class RecordingHandler : public CBaseHandler {
public:
    RecordingHandler(std::u16string name, std::shared_ptr<CallLog> log) : log_(std::move(log)) { name_ = std::move(name); }

    void Release() override {
        // Counted before the base class runs, so that no member is touched after its Release.
        log_->CountRelease();
        CBaseHandler::Release();
    }
    void PanelScrolled(BOOL vertical, int position) override {
        // A scroll call names no control, so the handler's own name is logged in its place.
        log_->Add({"PanelScrolled", name_, static_cast<double>(position), vertical});
    }
    BOOL Click(LPCWSTR name) override { return Record("Click", name); }
    BOOL RightClick(LPCWSTR name) override { return Record("RightClick", name); }
    BOOL DoubleClick(LPCWSTR name) override { return Record("DoubleClick", name); }
    BOOL MouseEnter(LPCWSTR name) override { return Record("MouseEnter", name); }
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override {
        log_->Add({"ValueChanged", name, value, isFinal});
        return TRUE;
    }
    // A double holds every 32-bit value exactly, so the colour can be compared without tolerance.
    void ColorPicked(LPCWSTR name, DWORD color) override { log_->Add({"ColorPicked", name, static_cast<double>(color), 0}); }
    void PickEnded(LPCWSTR name, int flag) override { log_->Add({"PickEnded", name, 0, flag}); }

private:
    // Shared by the calls that carry only a name. The name must not be null, since it is copied
    // into a string.
    BOOL Record(const char* operation, LPCWSTR name) {
        log_->Add({operation, name, 0, 0});
        return TRUE;
    }
    std::shared_ptr<CallLog> log_;
};

}  // namespace handler_test
