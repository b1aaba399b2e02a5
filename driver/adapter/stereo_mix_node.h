#pragma once
// The stereo-mix node. Built as a sum over its sources (kind 5); switched into
// an input terminal (kind 0, no sources, endpoint type "StereoMix" with one
// default jack) when the stereo mix is exposed as a capture terminal, and back.
#include "driver/adapter/terminal_node.h"

class CSumNode : public CTerminalNode, public IStereoMix {
public:
    CSumNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    // IAudioTerminal only while in terminal mode.
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // Runs twice: at build (placeholder ids) it sets the sources and creates
    // the type and the default jack; at the link step it only copies the ids,
    // whose count must be the one given at build (else
    // STATUS_INVALID_PARAMETER).
    NTSTATUS SetSourceIds(ULONG count, const ULONG* ids) override;

    // True: input terminal; false: sum again, with the sources it had.
    NTSTATUS SetTerminalMode(BOOLEAN terminal) override;

private:
    bool sourcesSet_;
    bool terminalMode_;
};
