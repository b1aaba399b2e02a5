#pragma once
// Property and event dispatch as port class does it: the sets port class
// answers itself (pins and topology of the filter), then the miniport's
// automation tables: the node's table when the request names a node, else
// the filter's (or the pin's). Verbs an item does not offer are refused; the
// handler gets the instance and value with the sizes the client gave, and
// its status and byte count go back unchanged.
#include "platform/portcls/file_context.h"

namespace portcls {

// The descriptor's tables are walked with their declared item sizes.
const PCPIN_DESCRIPTOR* PinAt(const PCFILTER_DESCRIPTOR& descriptor, ULONG index);
const PCNODE_DESCRIPTOR* NodeAt(const PCFILTER_DESCRIPTOR& descriptor, ULONG index);

// Every request below holds the filter's miniport meanwhile (MiniportInUse).
NTSTATUS DispatchFilterProperty(FilterContext& filter, const MiniportInUse& miniport, PIRP irp,
                                ULONG_PTR& information);
// Runs a request against one automation table (null: nothing offered).
// `minorTarget` is the stream for pin requests.
NTSTATUS DispatchAutomationProperty(const MiniportInUse& miniport, const PCAUTOMATION_TABLE* table, ULONG node,
                                    ULONG instanceOffset, PUNKNOWN minorTarget, PIRP irp,
                                    ULONG_PTR& information);

// `pinNode` is ULONG(-1) for filter events.
NTSTATUS EnableEvent(const MiniportInUse& miniport, ULONG pinNode, PIRP irp, ULONG_PTR& information);
NTSTATUS DisableEvent(PortBase& port, PIRP irp);

// The pin and topology sets of a filter, which port class answers from the
// descriptor itself. False when the request is for another set.
bool DispatchPortClassProperty(FilterContext& filter, const MiniportInUse& miniport, const KSPROPERTY& property,
                               const KsRequest& request, ULONG_PTR& information, NTSTATUS& status);

// Answers a value the size protocol's way: size 0 asks for the size
// (STATUS_BUFFER_OVERFLOW), a smaller buffer is STATUS_BUFFER_TOO_SMALL.
NTSTATUS AnswerValue(const KsRequest& request, const void* data, ULONG bytes, ULONG_PTR& information);

}  // namespace portcls
