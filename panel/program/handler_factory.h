#pragma once
// The handler factory: the one place where window and page names meet
// handler classes. Each row names its windows exactly (case-sensitive), or a
// text the name must contain (the enhancer and gain-control pages, any
// endpoint prefix); the first matching row in table order wins.
//
// A row whose class is not built yet still answers: a page or panel gets a
// placeholder handler that carries the class name (logged once per class),
// so its controls have a listener and the main window can find it; a dialog
// or popup gets nothing, and a markup dialog without a handler closes.
#include <string>
#include <string_view>

#include "panel/shell/base_handler.h"

enum class HandlerMatch { Exact, Contains };
enum class HandlerKind { Window, Page, Panel, Popup, Dialog };

struct HandlerRow {
    int row;
    const char16_t* names[4];  // the first null ends the list
    HandlerMatch match;
    const char16_t* className;
    HandlerKind kind;
    IHandler* (*make)();  // null: the class comes later
};

// The first row that matches the name, or null.
const HandlerRow* FindHandlerRow(std::u16string_view name);
// A new handler of that name (the caller attaches and later releases it),
// or null: no row, a dialog or popup whose class comes later, or no memory.
IHandler* CreateHandler(std::u16string_view name);

// What stands for a page or panel whose handler class comes later: every
// operation is the base's default.
class CPlaceholderHandler final : public CBaseHandler {
public:
    explicit CPlaceholderHandler(const char16_t* className);
    const std::u16string& ClassName() const { return className_; }

private:
    std::u16string className_;
};

// Tests only: every class is logged again on its next placeholder.
void ResetPlaceholderLogForTest();
