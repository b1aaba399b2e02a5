#pragma once
// The AudioStreaming parsers: one walk over the streaming interfaces, four
// variants that differ only in the protocol they accept, the engine classes
// they create, the pool tag of those engines and how a FORMAT_TYPE
// descriptor becomes a format template. A row whose engine classes are not
// built answers STATUS_NOT_IMPLEMENTED.
#include "platform/base/windows_types.h"
#include "platform/portcls/ks_types.h"

class CUsbStreamEngine;

// Creates an engine (non-paged, `tag`) with one reference for the caller;
// `clockNodeId` is the node of the clock the stream runs on (version 2.0
// engines only).
using PFNCREATESTREAMENGINE = NTSTATUS (*)(ULONG tag, UCHAR interfaceNumber, ULONG terminalNodeId,
                                           ULONG clockNodeId, CUsbStreamEngine** engine);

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
    // The streams run on the clock their terminal names (ITerminalClock),
    // and their rates come from that clock.
    bool clocked;
    // The least bLength of AS_GENERAL and FORMAT_TYPE: the fields the rule
    // reads. Bytes past them are the device's and are passed over.
    ULONG asGeneralBytes;
    ULONG formatTypeBytes;
};

const StreamingParser& StreamingParserOf(StreamingParserKind kind);

// The template of one alternate setting from its version 1.0 FORMAT_TYPE
// descriptor (at least 8 bytes, checked by the caller): extensible PCM with
// the rule's channels and mask; the rate fields stay for the format list.
WAVEFORMATEXTENSIBLE Uac1FormatTemplate(FormatRule rule, const UCHAR* formatType, ULONG direction);

// The least bLength a version 1.0 FORMAT_TYPE descriptor of type I or III
// (at least 8 bytes) needs for its rate list: three bytes for each of its
// bSamFreqType rates, or for the two bounds of a continuous range when
// bSamFreqType is 0. A shorter one cuts its rates short; bytes past them
// are passed over, as USB has a host do with every descriptor.
ULONG Uac1FormatTypeLength(const UCHAR* formatType);

// The fields of a version 2.0 AS_GENERAL descriptor the formats are made of.
struct Uac2StreamFormat {
    UCHAR formatType = 0;
    ULONG formats = 0;  // bmFormats
    UCHAR channels = 0;
    ULONG channelConfig = 0;
};
// From an AS_GENERAL of at least 15 bytes (checked by the caller).
Uac2StreamFormat Uac2StreamFormatOf(const UCHAR* asGeneral);
// The template of one alternate setting from AS_GENERAL's fields and its
// FORMAT_TYPE descriptor (at least 6 bytes): the channels of AS_GENERAL,
// bmChannelConfig as the mask.
WAVEFORMATEXTENSIBLE Uac2FormatTemplate(const Uac2StreamFormat& stream, const UCHAR* formatType);
