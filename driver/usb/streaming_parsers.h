#pragma once
// The AudioStreaming parsers: one walk over the streaming interfaces, four
// variants that differ only in the protocol they accept, the engine classes
// they create, the pool tag of those engines and how a FORMAT_TYPE
// descriptor becomes a format template. A row whose engine classes are not
// built answers STATUS_NOT_IMPLEMENTED.
#include "platform/base/windows_types.h"
#include "platform/portcls/ks_types.h"

class CUsbStreamEngine;

// Creates an engine (non-paged, `tag`) with one reference for the caller.
using PFNCREATESTREAMENGINE = NTSTATUS (*)(ULONG tag, UCHAR interfaceNumber, ULONG terminalNodeId,
                                           CUsbStreamEngine** engine);

enum class FormatRule {
    Uac1,                 // the descriptor's channels, the version 1.0 masks
    Uac1RenderAllEight,   // render engines take 8 channels whatever the descriptor says
    Uac2,                 // channels and mask from AS_GENERAL
};

enum class StreamingParserKind { Uac1, Hva1, Hvb1, Uac2 };

struct StreamingParser {
    StreamingParserKind kind;
    UCHAR protocol;                     // bInterfaceProtocol of the streaming interfaces
    PFNCREATESTREAMENGINE createRender;  // terminal kind 2; null: not built yet
    PFNCREATESTREAMENGINE createCapture; // terminal kind 3; null: not built yet
    ULONG engineTag;
    FormatRule formats;
};

const StreamingParser& StreamingParserOf(StreamingParserKind kind);

// The template of one alternate setting from its version 1.0 FORMAT_TYPE
// descriptor (at least 8 bytes, checked by the caller): extensible PCM with
// the rule's channels and mask; the rate fields stay for the format list.
WAVEFORMATEXTENSIBLE Uac1FormatTemplate(FormatRule rule, const UCHAR* formatType, ULONG direction);
