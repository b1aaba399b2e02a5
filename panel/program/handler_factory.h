#pragma once
// The handler factory: the one place where window and page names meet
// handler classes. Each row names its windows exactly (case-sensitive), or a
// text the name must contain (the enhancer and gain-control pages, any
// endpoint prefix); the first matching row in table order wins.
// Every row makes its class; a name without a row gets no handler (a
// markup dialog without one closes at once).
#include <string>
#include <string_view>

#include "panel/shell/base_handler.h"

enum class HandlerMatch { Exact, Contains };

struct HandlerRow {
    int row;
    const char16_t* names[4];  // the first null ends the list
    HandlerMatch match;
    const char16_t* className;
    IHandler* (*make)();
};

// The first row that matches the name, or null.
const HandlerRow* FindHandlerRow(std::u16string_view name);
// A new handler of that name (the caller attaches and later releases it),
// or null: no row, or no memory.
IHandler* CreateHandler(std::u16string_view name);

