#pragma once
// The cursors a markup element's "Cursor" attribute names, as data: system
// cursors by their standard identifiers, and the program's two cursor
// resources. Names are exact and case-sensitive; any other name is the arrow.
#include <string_view>

#include "platform/base/windows_types.h"

enum class KvlCursorSource { System, Program };

struct KvlCursorRow {
    std::u16string_view name;
    KvlCursorSource source;
    WORD id;  // the cursor resource's number
};

// Program cursors: the colour picker's (32 x 32 monochrome, hot spot 8, 23)
// and a fully transparent one that hides the pointer.
constexpr WORD kSelectColorCursorId = 129;
constexpr WORD kNoneCursorId = 301;

inline constexpr KvlCursorRow kKvlCursors[] = {
    {u"Arrow", KvlCursorSource::System, 32512},
    {u"Hand", KvlCursorSource::System, 32649},
    {u"Ibeam", KvlCursorSource::System, 32513},
    {u"Cross", KvlCursorSource::System, 32515},
    {u"No", KvlCursorSource::System, 32648},
    {u"SizeAll", KvlCursorSource::System, 32646},
    {u"SizeNESW", KvlCursorSource::System, 32643},
    {u"SizeNS", KvlCursorSource::System, 32645},
    {u"SizeNWSE", KvlCursorSource::System, 32642},
    {u"SizeWE", KvlCursorSource::System, 32644},
    {u"UpArrow", KvlCursorSource::System, 32516},
    {u"WaitCursor", KvlCursorSource::System, 32514},
    {u"SelectColorCursor", KvlCursorSource::Program, kSelectColorCursorId},
    {u"None", KvlCursorSource::Program, kNoneCursorId},
};

// The row of `name`, or the arrow's (the first row) for any other name.
const KvlCursorRow& FindKvlCursor(std::u16string_view name);
