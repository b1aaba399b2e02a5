#pragma once
// The HVA2 and HVA3 chips' terminals: the version 1.0 terminals with a node
// builder of their own. The chips have no jacks and no switchable outputs, so
// an input terminal reads no jack information and an output terminal offers
// exactly the type its descriptor names, with no channel-configuration node
// and no type request; every node carries the chip's pool tag. Everything
// else (types, jacks, pin information, the status refresh) is the version 1.0
// terminals'.
#include "driver/usb/uac_input_terminal.h"
#include "driver/usb/uac_output_terminal.h"
#include "driver/usb/usb_pool_tags.h"

class CChipInputTerminal : public CUacInputTerminal {
public:
    CChipInputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, ULONG nodeTag);
    NTSTATUS BuildNodes(CAudioHal* hal) override;

private:
    ULONG nodeTag_;
};

class CChipOutputTerminal : public CUacOutputTerminal {
public:
    CChipOutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, ULONG nodeTag);
    NTSTATUS BuildNodes(CAudioHal* hal) override;

private:
    ULONG nodeTag_;
};

// A chip's terminal class, fixed to the chip's node tag.
template <typename Terminal, ULONG NodeTag>
class CChipTerminalOf : public Terminal {
public:
    CChipTerminalOf(PUNKNOWN outerUnknown, ULONG provisionalId) : Terminal(outerUnknown, provisionalId, NodeTag) {}
};

using CHva2InputTerminal = CChipTerminalOf<CChipInputTerminal, usb_tags::kHvaNodes>;
using CHva2OutputTerminal = CChipTerminalOf<CChipOutputTerminal, usb_tags::kHvaNodes>;
using CHva3InputTerminal = CChipTerminalOf<CChipInputTerminal, usb_tags::kHva3>;
using CHva3OutputTerminal = CChipTerminalOf<CChipOutputTerminal, usb_tags::kHva3>;
