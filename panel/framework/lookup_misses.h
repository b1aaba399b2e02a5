#pragma once
// Names the panel looked up and did not find: a control a handler asked its
// window for, a text key the language lacks. The program listens to none of
// them (a miss costs one load of a null pointer); the skin's audit listens
// to prove that the default skin and its English texts hold every name.
#include <string_view>

enum class LookupMissKind { Control, Text };

// Called on the thread that looked; `asker` is the handler that looked for a
// control, null for a text.
using LookupMissListener = void (*)(LookupMissKind kind, std::u16string_view name, const void* asker);

// Null: nobody listens. The listener outlives its setting.
void SetLookupMissListener(LookupMissListener listener);
void NoteLookupMiss(LookupMissKind kind, std::u16string_view name, const void* asker = nullptr);
