/*
 * Answers property and event requests aimed at the topology miniport, and two private items of the
 * wave miniport. The handlers after the anonymous namespace are the entry points: they pick a
 * node, or the terminal of the pin named in the instance data, and pass the request to a helper
 * that queries the node for the interface it needs. Buffer sizes are checked before instance or
 * value data is touched, and ValueSize carries back the bytes written or, for a size question, the
 * bytes needed. Basic-support answers share one builder, AnswerBasicSupport. No state is kept
 * here; it lives in the miniports and their nodes.
 */
#include "driver/adapter/topology_properties.h"

#include <cstring>

#include "driver/adapter/miniport_topology.h"
#include "driver/adapter/miniport_wave_cyclic.h"
#include "driver/adapter/wave_data_ranges.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/private_property_sets.h"
#include "platform/kernel/irql.h"

namespace {

constexpr ULONG kAccessGetSetBasic = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;
constexpr ULONG kAccessGetBasic = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT;
constexpr ULONG kAccessSetBasic = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;
// Zero could not serve as the marker, because it is itself a variant type code, VT_EMPTY.
constexpr ULONG kNoType = ULONG(-1);  // a description whose property type is all zero

// Steps down the inheritance chain one interface at a time, so that the compiler applies the right
// pointer adjustment at each level. The casts are unchecked: the target must be the IUnknown of a
// topology miniport's IMiniport base, or the result points at the wrong object.
CMiniportTopology* MiniportOf(PUNKNOWN majorTarget) {
    return static_cast<CMiniportTopology*>(static_cast<IMiniportTopology*>(static_cast<IMiniport*>(majorTarget)));
}

// Owns one interface reference for the length of a scope, so the early returns in the request
// helpers cannot leak it. Callers test Status() before using the arrow, since a failed query
// leaves no interface to call.
template <typename Interface>
class NodeInterface {
public:
    NodeInterface(IAudioNode* node, REFIID iid) {
        status_ = node->QueryInterface(iid, reinterpret_cast<PVOID*>(&pointer_));
    }
    ~NodeInterface() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    // A copy would hold the same pointer without a reference of its own, and the two destructors
    // would release it twice.
    NodeInterface(const NodeInterface&) = delete;
    NodeInterface& operator=(const NodeInterface&) = delete;
    NTSTATUS Status() const { return status_; }
    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }

private:
    // Starts null so that the destructor has nothing to release when the query fails without
    // storing a pointer.
    Interface* pointer_ = nullptr;
    NTSTATUS status_;
};

bool IsItem(const PCPROPERTY_REQUEST* request, const GUID& set, ULONG id) {
    return *request->PropertyItem->Set == set && request->PropertyItem->Id == id;
}

// Reads the index-th 32-bit word of the instance data; index 1 covers bytes 4 to 7. The caller
// must first have checked with HasInstance that the word is there. The memcpy makes the read
// independent of the buffer's alignment.
ULONG InstanceWord(const PCPROPERTY_REQUEST* request, ULONG index) {
    ULONG word;
    std::memcpy(&word, static_cast<const UCHAR*>(request->Instance) + ULONGLONG{index} * sizeof(ULONG), sizeof(word));
    return word;
}

// The size is taken in 64 bits so that a caller can pass a sum or product built from a request's
// count without it wrapping to a small number that would pass.
bool HasInstance(const PCPROPERTY_REQUEST* request, ULONGLONG bytes) {
    return request->Instance != nullptr && request->InstanceSize >= bytes;
}
// A null pointer fails whatever size is claimed, so a true result allows the first `bytes` bytes
// to be read or written.
bool HasValue(const PCPROPERTY_REQUEST* request, ULONGLONG bytes) {
    return request->Value != nullptr && request->ValueSize >= bytes;
}

// Writes the words back to back without needing an aligned target. It has no size to check
// against: the caller guarantees four bytes of room per word.
void PutWords(PVOID at, std::initializer_list<ULONG> words) {
    auto* out = static_cast<UCHAR*>(at);
    for (ULONG word : words) {
        std::memcpy(out, &word, sizeof(word));
        out += sizeof(word);
    }
}

// {u32 total size, u32 count, count words}: the caller checked the room.
NTSTATUS AnswerWordList(PCPROPERTY_REQUEST* request, ULONG count, const ULONG* words) {
    // Three words give 8 + 12 = 20 bytes, which is both the first header word and the reported
    // size.
    const ULONGLONG bytes = sizeof(KSMULTIPLE_ITEM) + ULONGLONG{count} * sizeof(ULONG);
    PutWords(request->Value, {static_cast<ULONG>(bytes), count});
    std::memcpy(static_cast<UCHAR*>(request->Value) + sizeof(KSMULTIPLE_ITEM), words, ULONGLONG{count} * sizeof(ULONG));
    request->ValueSize = static_cast<ULONG>(bytes);
    return STATUS_SUCCESS;
}

// One basic-support answer: below 4 bytes the buffer-too-small status with
// `shortSize` reported; 4 to 39 bytes the access flags; up to the full size
// the description alone; the full size the description and what `members`
// writes after it (the members header and its members).
struct BasicSupport {
    ULONG access;
    ULONG varType;            // kNoType: the type set left all zero
    ULONG membersSize;        // 0: a description without members
    // Reported in ValueSize when the buffer cannot hold even the access flags.
    ULONG shortSize;
    const GUID* memberGuid;   // for the typed answers
};

// Picks the answer from the buffer size alone. `writeMembers` is called when the buffer has room
// for the full answer, so the writers below fill their members without checking sizes again. They
// must write exactly membersSize bytes, because the full size is what gets reported.
template <typename WriteMembers>
NTSTATUS AnswerBasicSupport(PCPROPERTY_REQUEST* request, const BasicSupport& shape, WriteMembers writeMembers) {
    const ULONGLONG fullSize = sizeof(KSPROPERTY_DESCRIPTION) + ULONGLONG{shape.membersSize};
    if (!HasValue(request, sizeof(ULONG))) {
        request->ValueSize = shape.shortSize;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (request->ValueSize < sizeof(KSPROPERTY_DESCRIPTION)) {
        PutWords(request->Value, {shape.access});
        request->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    // Zeroed first, so the reserved field and an unset property type go out as zeros and not as
    // stack contents.
    KSPROPERTY_DESCRIPTION description{};
    description.AccessFlags = shape.access;
    // Gives the full size even when just the 40-byte description is returned. A caller can read it
    // there and come back with a large enough buffer: for a two-channel stepped range, 40 + 48 =
    // 88.
    description.DescriptionSize = static_cast<ULONG>(fullSize);
    if (shape.varType != kNoType) {
        description.PropTypeSet.Set = KSPROPTYPESETID_General;
        description.PropTypeSet.Id = shape.varType;
    }
    description.MembersListCount = shape.membersSize != 0 ? 1 : 0;
    std::memcpy(request->Value, &description, sizeof(description));
    // With a 60-byte buffer and a full size of 88, the caller gets 40 bytes and success, not an
    // error.
    if (request->ValueSize < fullSize || shape.membersSize == 0) {
        request->ValueSize = sizeof(description);
        return STATUS_SUCCESS;
    }
    NTSTATUS status = writeMembers(static_cast<UCHAR*>(request->Value) + sizeof(description));
    // If the writer fails, ValueSize keeps the caller's value and the failure status is returned,
    // though the description is already in the buffer.
    if (NT_SUCCESS(status)) request->ValueSize = static_cast<ULONG>(fullSize);
    return status;
}

NTSTATUS AnswerDescriptionOnly(PCPROPERTY_REQUEST* request, const BasicSupport& shape) {
    // The writer is there to satisfy the template. Both shapes passed here have membersSize 0, so
    // AnswerBasicSupport returns before calling it.
    return AnswerBasicSupport(request, shape, [](PUCHAR) { return STATUS_SUCCESS; });
}

// Per-channel stepped ranges: header and n members of 16 bytes.
template <typename Range>
NTSTATUS AnswerSteppedRanges(PCPROPERTY_REQUEST* request, ULONG access, ULONG varType, ULONG channels, Range range) {
    // For two channels the members take 16 + 32 = 48 bytes and the full answer 40 + 48 = 88, which
    // is also the size reported to a buffer below 4 bytes.
    const BasicSupport shape{access, varType, static_cast<ULONG>(sizeof(KSPROPERTY_MEMBERSHEADER) + 16ull * channels),
                             static_cast<ULONG>(sizeof(KSPROPERTY_DESCRIPTION) + 16 + 16ull * channels), nullptr};
    return AnswerBasicSupport(request, shape, [&](PUCHAR out) {
        PutWords(out, {KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), channels,
                       KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL});
        KSPROPERTY_STEPPING_LONG stepping{};
        // The range is asked for once and repeated for each channel, so the channels are described
        // as having equal limits. A failure skips the copies and goes back to the caller as the
        // status.
        NTSTATUS status = range(stepping);
        for (ULONG i = 0; i < channels && NT_SUCCESS(status); ++i)
            std::memcpy(out + 16 + 16ull * i, &stepping, sizeof(stepping));
        return status;
    });
}

// The 80-byte typed answer of device-specific kinds 13 and 23.
NTSTATUS AnswerTyped(PCPROPERTY_REQUEST* request, ULONG varType, const GUID& guid) {
    if (request->Verb != KSPROPERTY_TYPE_BASICSUPPORT) return STATUS_UNSUCCESSFUL;
    // A 16-byte members header and one 24-byte member: its size word, the 16-byte GUID and a
    // closing zero word. With the 40-byte description that makes 80.
    constexpr ULONG kMembers = 16 + 24;
    const BasicSupport shape{kAccessSetBasic, varType, kMembers, 40 + kMembers, nullptr};
    return AnswerBasicSupport(request, shape, [&](PUCHAR out) {
        // Five words fill bytes 0 to 19, the header and then the member's own size. That is why
        // the GUID goes to offset 20 and the last word to offset 36.
        PutWords(out, {KSPROPERTY_MEMBER_VALUES, 24, 1, 0, 24});
        std::memcpy(out + 20, &guid, sizeof(guid));
        PutWords(out + 36, {0});
        return STATUS_SUCCESS;
    });
}

// Per-channel levels and the private level item that raises the event.
NTSTATUS LevelRequest(PCPROPERTY_REQUEST* request, IAudioNode* node, bool raiseEvent) {
    NodeInterface<IAudioLevel> level(node, IID_IAudioLevel);
    if (!NT_SUCCESS(level.Status())) return level.Status();
    // Basic support is handled before the instance check because it describes the channels
    // together and needs no channel number.
    if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT) {
        ULONG channels = 0;
        if (NTSTATUS status = level->GetChannelCount(&channels); !NT_SUCCESS(status)) return status;
        return AnswerSteppedRanges(request, kAccessGetSetBasic, VT_I4, channels, [&](KSPROPERTY_STEPPING_LONG& s) {
            LONG maximum = 0, minimum = 0, step = 0;
            const NTSTATUS status = level->GetRange(&maximum, &minimum, &step);
            s.SteppingDelta = static_cast<ULONG>(step);
            s.Bounds.SignedMinimum = minimum;
            s.Bounds.SignedMaximum = maximum;
            return status;
        });
    }
    // Other verbs are turned away here, so the else branch below can take anything that is not GET
    // as SET.
    if (request->Verb != KSPROPERTY_TYPE_GET && request->Verb != KSPROPERTY_TYPE_SET) return STATUS_INVALID_PARAMETER;
    if (!HasInstance(request, sizeof(ULONG)) || !HasValue(request, sizeof(LONG))) return STATUS_INVALID_PARAMETER;
    const ULONG channel = InstanceWord(request, 0);
    NTSTATUS status;
    if (request->Verb == KSPROPERTY_TYPE_GET) {
        // Read into a local first, so a failed GetLevel leaves the caller's buffer as it was.
        LONG value = 0;
        status = level->GetLevel(channel, &value);
        if (NT_SUCCESS(status)) std::memcpy(request->Value, &value, sizeof(value));
    } else {
        LONG value;
        std::memcpy(&value, request->Value, sizeof(value));
        status = level->SetLevel(channel, value);
    }
    if (!NT_SUCCESS(status)) return status;
    request->ValueSize = sizeof(LONG);
    // Comes after the failure return, so a level the node refused raises no event. The standard
    // level properties and the device-specific level pass false and stay silent.
    if (raiseEvent && request->Verb == KSPROPERTY_TYPE_SET) MiniportOf(request->MajorTarget)->GenerateControlChange(request->Node);
    return STATUS_SUCCESS;
}

// GET zeroes the whole 32-bit value before the node writes its low byte.
NTSTATUS SwitchValue(PCPROPERTY_REQUEST* request, IAudioSwitch* control, ULONG channel) {
    if (!HasValue(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    if (request->Verb == KSPROPERTY_TYPE_GET) {
        std::memset(request->Value, 0, sizeof(ULONG));
        status = control->GetValue(channel, static_cast<PUCHAR>(request->Value));
    } else if (request->Verb == KSPROPERTY_TYPE_SET) {
        ULONG value;
        std::memcpy(&value, request->Value, sizeof(value));
        // The whole 32-bit value is tested before it is narrowed to a byte. 0x100 therefore
        // switches on, while a plain cast to a byte would have made it 0.
        status = control->SetValue(channel, value != 0 ? 1 : 0);
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    if (NT_SUCCESS(status)) request->ValueSize = sizeof(ULONG);
    return status;
}

IAudioNode* RequestedNode(const PCPROPERTY_REQUEST* request) {
    return MiniportOf(request->MajorTarget)->NodeAt(request->Node);
}

// Returns null both when the instance data is too short to name a pin and when the miniport has no
// terminal for it. PinRequest answers the two cases with the same status.
IAudioNode* RequestedPin(const PCPROPERTY_REQUEST* request, ULONG* pin) {
    if (!HasInstance(request, sizeof(ULONG))) return nullptr;
    *pin = InstanceWord(request, 0);
    return MiniportOf(request->MajorTarget)->TerminalAt(*pin);
}

// The size protocol of the variable answers: 0 asks for the size.
NTSTATUS CheckAnswerSize(PCPROPERTY_REQUEST* request, ULONGLONG fullSize) {
    // Tested before the pointer, because a size question may come with no buffer.
    // STATUS_BUFFER_OVERFLOW is a warning code that NT_SUCCESS rejects, so callers pass it
    // straight back with the size in ValueSize. A buffer that is merely too small gets an error
    // and its ValueSize stays unchanged.
    if (request->ValueSize == 0) {
        request->ValueSize = static_cast<ULONG>(fullSize);
        return STATUS_BUFFER_OVERFLOW;
    }
    if (request->Value == nullptr || request->ValueSize < fullSize) return STATUS_BUFFER_TOO_SMALL;
    return STATUS_SUCCESS;
}

// The short size is 0, so a basic-support request with less than 4 bytes of room gets the
// buffer-too-small status with a reported size of 0.
constexpr BasicSupport kPinBasicSupport{kAccessGetBasic, kNoType, 0, 0, nullptr};

// The pin operations: the pin first (STATUS_NOT_FOUND), then basic support
// or GET of what `answer` reads from the pin's terminal.
template <typename Answer>
NTSTATUS PinRequest(PCPROPERTY_REQUEST* request, Answer answer) {
    ULONG pin = 0;
    IAudioNode* terminalNode = RequestedPin(request, &pin);
    if (terminalNode == nullptr) return STATUS_NOT_FOUND;
    // Answered before the interface query, so basic support needs a pin that exists but does not
    // ask its node for IAudioTerminal.
    if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT) return AnswerDescriptionOnly(request, kPinBasicSupport);
    if (request->Verb != KSPROPERTY_TYPE_GET) return STATUS_NOT_FOUND;
    NodeInterface<IAudioTerminal> terminal(terminalNode, IID_IAudioTerminal);
    if (!NT_SUCCESS(terminal.Status())) {
        request->ValueSize = 0;
        return terminal.Status();
    }
    // The terminal pointer is borrowed: it is released when this function returns, so `answer`
    // must not keep it.
    return answer(terminal.Get());
}

// Jack description (28-byte records) or jack description 2 (8-byte records).
NTSTATUS JackAnswer(PCPROPERTY_REQUEST* request, IAudioTerminal* terminal, bool second) {
    ULONG jacks = 0;
    if (NTSTATUS status = terminal->GetJackCount(&jacks); !NT_SUCCESS(status)) return status;
    if (jacks == 0) return STATUS_NOT_FOUND;
    const ULONGLONG recordSize = second ? sizeof(KSJACK_DESCRIPTION2) : sizeof(KSJACK_DESCRIPTION);
    // Two jacks need 8 + 56 = 64 bytes as descriptions and 8 + 16 = 24 bytes as description 2.
    const ULONGLONG fullSize = sizeof(KSMULTIPLE_ITEM) + recordSize * jacks;
    if (NTSTATUS status = CheckAnswerSize(request, fullSize); status != STATUS_SUCCESS) return status;
    // The jacks are fetched in the driver's own record layout, which matches neither answer, and
    // the loop below picks the words that go out. That is why they cannot be read straight into
    // the request's buffer.
    PoolArray<JackRecord> records;
    if (!records.Allocate(PagedPool, pool_tags::kPropertyTemporary, jacks)) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = terminal->GetJacks(static_cast<ULONG>(ULONGLONG{jacks} * sizeof(JackRecord)), records.Get());
    if (!NT_SUCCESS(status)) return status;
    auto* out = static_cast<UCHAR*>(request->Value);
    PutWords(out, {static_cast<ULONG>(fullSize), jacks});
    for (ULONG i = 0; i < jacks; ++i) {
        const JackRecord& r = records[i];
        // Record 1 of the 28-byte form starts at 8 + 28 = 36, and of the 8-byte form at 8 + 8 =
        // 16.
        PUCHAR at = out + sizeof(KSMULTIPLE_ITEM) + recordSize * i;
        // Word 6 (the flags) is not copied: it gives description 2's capability.
        if (second)
            PutWords(at, {0, (r.Flags & kJackFlagNoPresenceDetect) != 0 ? 0u : JACKDESC2_PRESENCE_DETECT_CAPABILITY});
        else
            PutWords(at, {r.ChannelMapping, r.Color, r.ConnectionType, r.GeoLocation, r.GenLocation,
                          r.PortConnection, r.IsConnected});
    }
    request->ValueSize = static_cast<ULONG>(fullSize);
    return STATUS_SUCCESS;
}

// {pin category, pin name}: 32 bytes.
NTSTATUS PinInfoAnswer(PCPROPERTY_REQUEST* request, IAudioTerminal* terminal) {
    if (NTSTATUS status = CheckAnswerSize(request, sizeof(TerminalPinInfo)); status != STATUS_SUCCESS) return status;
    TerminalPinInfo info{};
    const NTSTATUS status = terminal->GetPinInfo(&info);
    if (!NT_SUCCESS(status)) return status;
    // Filled in a local and copied after success, so a failed call leaves the buffer alone.
    std::memcpy(request->Value, &info, sizeof(info));
    request->ValueSize = sizeof(info);
    return STATUS_SUCCESS;
}

NTSTATUS JackDescriptionOfPin(PCPROPERTY_REQUEST* request, bool second) {
    return PinRequest(request, [&](IAudioTerminal* terminal) { return JackAnswer(request, terminal, second); });
}

// The private node-type GUID of the device-specific kinds.
const GUID* PrivateNodeType(ULONG kind) {
    // The pointers refer to constants and must not be freed. Null means the kind has no private
    // type, which NodeTypeRequest reports as an invalid parameter. A new device-specific kind
    // needs a case here to be identifiable, as well as one in TopologyDevSpecificHandler.
    switch (kind) {
    case kNodeKindLevel8: return &NODENAME_Level8;
    case kNodeKindChannelConfig: return &NODENAME_ChannelConfig;
    case kNodeKindSwitch18: return &NODENAME_Switch18;
    case kNodeKindSwitch22: return &NODENAME_Switch22;
    case kNodeKindEffect: return &KSPROPSETID_PrivateEffect;
    default: return nullptr;
    }
}

NTSTATUS NodeTypeRequest(PCPROPERTY_REQUEST* request, IAudioNode* node) {
    if (request->Verb != KSPROPERTY_TYPE_GET || !HasValue(request, sizeof(GUID))) return STATUS_INVALID_PARAMETER;
    const GUID* type = PrivateNodeType(node->GetKind());
    if (type == nullptr) return STATUS_INVALID_PARAMETER;
    std::memcpy(request->Value, type, sizeof(GUID));
    request->ValueSize = sizeof(GUID);
    return STATUS_SUCCESS;
}

NTSTATUS DevSpecificLevel(PCPROPERTY_REQUEST* request, IAudioNode* node) {
    // GET and SET work as for the standard levels, including the channel number in the instance
    // data. Basic support differs: it describes one typed member for the whole node, not one range
    // per channel.
    if (request->Verb != KSPROPERTY_TYPE_BASICSUPPORT) return LevelRequest(request, node, false);
    NodeInterface<IAudioLevel> level(node, IID_IAudioLevel);
    if (!NT_SUCCESS(level.Status())) return level.Status();
    // The 16-byte header is followed by one 36-byte member, so the full answer is 40 + 52 = 92
    // bytes.
    constexpr ULONG kMembers = 16 + 36;
    const BasicSupport shape{kAccessGetSetBasic, VT_I4, kMembers, 40 + kMembers, nullptr};
    return AnswerBasicSupport(request, shape, [&](PUCHAR out) {
        LONG maximum = 0, minimum = 0, step = 0;
        const NTSTATUS status = level->GetRange(&maximum, &minimum, &step);
        PutWords(out, {KSPROPERTY_MEMBER_VALUES, 36, 1, 0, 36});
        std::memcpy(out + 20, &NODENAME_Level8, sizeof(GUID));
        // The GUID ends at offset 36. The first word here, 12, is the byte length of the three
        // range words that follow it, and the last of them ends at 52.
        PutWords(out + 36, {12, static_cast<ULONG>(maximum), static_cast<ULONG>(minimum), static_cast<ULONG>(step)});
        return status;
    });
}

// Kinds 18 and 22: always channel 0, the instance is not read.
NTSTATUS DevSpecificSwitch(PCPROPERTY_REQUEST* request, IAudioNode* node) {
    // The reference is held until return, so the raw pointer handed to SwitchValue stays valid
    // throughout that call.
    NodeInterface<IAudioSwitch> control(node, IID_IAudioSwitch);
    if (!NT_SUCCESS(control.Status())) return control.Status();
    if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT)
        return AnswerDescriptionOnly(request, {kAccessGetSetBasic, VT_BOOL, 0, sizeof(KSPROPERTY_DESCRIPTION), nullptr});
    return SwitchValue(request, control.Get(), 0);
}

// Serves the node kinds without a device-specific handler of their own. A SET with at least four
// bytes succeeds without the value being read or stored, and a GET fails.
NTSTATUS DevSpecificFallback(PCPROPERTY_REQUEST* request) {
    if (request->Verb == KSPROPERTY_TYPE_SET) {
        if (!HasValue(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
        request->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (request->Verb != KSPROPERTY_TYPE_BASICSUPPORT) return STATUS_UNSUCCESSFUL;
    constexpr ULONG kMembers = 16 + 8;
    return AnswerBasicSupport(request, {kAccessSetBasic, VT_UI4, kMembers, 40 + kMembers, nullptr}, [](PUCHAR out) {
        // Six words fill the 24 bytes exactly: the four-word header, then the lowest and highest
        // value of an unsigned 32-bit range. The full answer is 64 bytes.
        PutWords(out, {KSPROPERTY_MEMBER_RANGES, 8, 1, 0, 0, 0xFFFFFFFF});
        return STATUS_SUCCESS;
    });
}

NTSTATUS ChannelConfigRequest(PCPROPERTY_REQUEST* request, IAudioNode* node) {
    NodeInterface<IChannelConfig> config(node, IID_IChannelConfig);
    if (!NT_SUCCESS(config.Status())) return config.Status();
    // The standard property selects a configuration and is handled first, because the GET test
    // below would refuse its SET and basic-support requests.
    if (IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC)) {
        if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT) return AnswerTyped(request, VT_I4, NODENAME_ChannelConfig);
        if (request->Verb != KSPROPERTY_TYPE_SET || !HasValue(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
        ULONG value;
        std::memcpy(&value, request->Value, sizeof(value));
        const NTSTATUS status = config->Select(value);
        if (NT_SUCCESS(status)) request->ValueSize = sizeof(ULONG);
        return status;
    }
    if (request->Verb != KSPROPERTY_TYPE_GET) return STATUS_INVALID_PARAMETER;
    if (IsItem(request, KSPROPSETID_PrivateChannelConfig, 2)) {
        // Unlike the SET above, the private reads follow the size protocol: a ValueSize of 0
        // brings back the size needed, here 4.
        if (NTSTATUS status = CheckAnswerSize(request, sizeof(ULONG)); status != STATUS_SUCCESS) return status;
        const NTSTATUS status = config->GetCurrent(static_cast<PULONG>(request->Value));
        if (NT_SUCCESS(status)) request->ValueSize = sizeof(ULONG);
        return status;
    }
    if (!IsItem(request, KSPROPSETID_PrivateChannelConfig, 1)) return STATUS_INVALID_PARAMETER;
    const ULONG count = config->GetCount();
    const ULONGLONG fullSize = sizeof(KSMULTIPLE_ITEM) + ULONGLONG{count} * sizeof(ULONG);
    if (NTSTATUS status = CheckAnswerSize(request, fullSize); status != STATUS_SUCCESS) return status;
    PoolArray<ULONG> list;
    // An empty list still allocates one word, so the request does not depend on a zero-length
    // allocation. The answer is then the 8-byte header alone.
    if (!list.Allocate(PagedPool, pool_tags::kPropertyTemporary, count == 0 ? 1 : count))
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG listed = count;
    if (NTSTATUS status = config->GetList(&listed, list.Get()); !NT_SUCCESS(status)) return status;
    return AnswerWordList(request, count, list.Get());
}

// {first, count} within the parameter count, in 64 bits.
bool ParameterSpanFits(ULONG first, ULONG count, ULONG parameterCount) {
    // In 32 bits, first 0xFFFFFFFF with count 2 would wrap to 1 and pass. In 64 bits the sum stays
    // above any 32-bit parameter count. A count of 0 passes as long as `first` is not beyond the
    // end.
    return ULONGLONG{first} + count <= parameterCount;
}

NTSTATUS EffectParameters(PCPROPERTY_REQUEST* request, IEffectSwitch* effect, ULONG parameterCount) {
    if (!HasInstance(request, 2 * sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
    const ULONG first = InstanceWord(request, 0);
    const ULONG count = InstanceWord(request, 1);
    const ULONGLONG bytes = 2 * sizeof(ULONG) + ULONGLONG{count} * sizeof(ULONG);
    // Comes before the allocations, so the pool taken for a request is bounded by the effect's own
    // parameter count and not by a number the caller chose.
    if (!ParameterSpanFits(first, count, parameterCount)) return STATUS_INVALID_PARAMETER;
    if (request->Verb == KSPROPERTY_TYPE_SET) {
        // For SET the new values follow {first, count} in the instance data, and the size must
        // match exactly: three values need 8 + 12 = 20 bytes. The 12-byte minimum also rejects a
        // SET with count 0, whose size would be 8.
        if (request->InstanceSize < 3 * sizeof(ULONG) || request->InstanceSize != bytes) return STATUS_INVALID_PARAMETER;
        PoolArray<ULONG> values;
        if (!values.AllocateCopy(PagedPool, pool_tags::kPropertyTemporary, count,
                                 static_cast<const ULONG*>(static_cast<const void*>(
                                     static_cast<const UCHAR*>(request->Instance) + 2 * sizeof(ULONG)))))
            return STATUS_INSUFFICIENT_RESOURCES;
        return effect->SetParameters(first, count, values.Get());
    }
    // The answer is as long as a SET's instance data, because the list header also takes two
    // words. This is the room check that AnswerWordList relies on.
    if (!HasValue(request, bytes)) return STATUS_INVALID_PARAMETER;
    PoolArray<ULONG> values;
    // A count of 0 is allowed when reading. It takes one spare word of pool and returns just the
    // header.
    if (!values.Allocate(PagedPool, pool_tags::kPropertyTemporary, count == 0 ? 1 : count))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (NTSTATUS status = effect->GetParameters(first, count, values.Get()); !NT_SUCCESS(status)) return status;
    return AnswerWordList(request, count, values.Get());
}

// The standard device-specific property carries the enable switch, and the private effect set
// carries identity, parameter count, parameter details and parameter values. Requests from other
// property sets fail.
NTSTATUS EffectRequest(PCPROPERTY_REQUEST* request, IAudioNode* node) {
    NodeInterface<IEffectSwitch> effect(node, IID_IEffectSwitch);
    if (!NT_SUCCESS(effect.Status())) return effect.Status();
    if (IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC)) {
        if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT) return AnswerTyped(request, VT_BOOL, KSPROPSETID_PrivateEffect);
        if (!HasValue(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
        // As for the switches, a GET answers a whole 32-bit value: the unit
        // writes only its low byte.
        if (request->Verb == KSPROPERTY_TYPE_GET) std::memset(request->Value, 0, sizeof(ULONG));
        const NTSTATUS status = request->Verb == KSPROPERTY_TYPE_SET
                                    ? effect->SetEnable(*static_cast<PUCHAR>(request->Value))
                                    : effect->GetEnable(static_cast<PUCHAR>(request->Value));
        if (NT_SUCCESS(status)) request->ValueSize = sizeof(ULONG);
        return status;
    }
    if (*request->PropertyItem->Set != KSPROPSETID_PrivateEffect) return STATUS_UNSUCCESSFUL;
    ULONG parameterCount = 0;
    // Fetched ahead of the switch because items 2, 3 and 4 depend on it. If it fails, item 1 is
    // not answered either.
    if (NTSTATUS status = effect->GetParameterCount(&parameterCount); !NT_SUCCESS(status)) return status;
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    switch (request->PropertyItem->Id) {
    case 1:
        if (!HasValue(request, sizeof(GUID))) return STATUS_INVALID_PARAMETER;
        status = effect->GetIdentity(static_cast<GUID*>(request->Value));
        if (NT_SUCCESS(status)) request->ValueSize = sizeof(GUID);
        return status;
    case 2:
        if (!HasValue(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
        PutWords(request->Value, {parameterCount});
        request->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    case 3: {
        if (!HasInstance(request, sizeof(ULONG)) || !HasValue(request, 3 * sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
        const ULONG index = InstanceWord(request, 0);
        // Indexes start at 0: with four parameters, 3 is the last one accepted.
        if (index >= parameterCount) return STATUS_INVALID_PARAMETER;
        // The three words go to a local first, so a failure leaves the caller's value untouched.
        ULONG info[3] = {};
        status = effect->GetParameterInfo(index, info);
        if (!NT_SUCCESS(status)) return status;
        std::memcpy(request->Value, info, sizeof(info));
        request->ValueSize = sizeof(info);
        return STATUS_SUCCESS;
    }
    case 4: return EffectParameters(request, effect.Get(), parameterCount);
    default: return status;
    }
}

}  // namespace

NTSTATUS TopologyLevelHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    IAudioNode* node = RequestedNode(request);
    if (node == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONG kind = node->GetKind();
    // The private item is not tied to a node kind: a node that offers IAudioLevel will do. It is
    // also the one route here that raises the control-change event.
    const bool privateItem = IsItem(request, KSPROPSETID_PrivateGeneral, kPrivateLevelWithEvent);
    // A standard property must match the kind of node it names, so a bass request aimed at a
    // treble node is refused even though both may offer the level interface.
    const bool standard = (IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL) && kind == kNodeKindVolume) ||
                          (IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_BASS) && kind == kNodeKindBass) ||
                          (IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_MID) && kind == kNodeKindMid) ||
                          (IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_TREBLE) && kind == kNodeKindTreble);
    if (!privateItem && !standard) return STATUS_INVALID_PARAMETER;
    return LevelRequest(request, node, privateItem);
}

NTSTATUS TopologySwitchHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    IAudioNode* node = RequestedNode(request);
    if (node == nullptr) return STATUS_INVALID_PARAMETER;
    if (*request->PropertyItem->Set != KSPROPSETID_Audio ||
        (request->PropertyItem->Id != KSPROPERTY_AUDIO_MUTE && request->PropertyItem->Id != KSPROPERTY_AUDIO_AGC &&
         request->PropertyItem->Id != KSPROPERTY_AUDIO_LOUDNESS))
        return STATUS_INVALID_PARAMETER;
    // The node's kind is not compared with the property. Whether the node offers IAudioSwitch
    // decides if mute, gain control or loudness can be answered.
    NodeInterface<IAudioSwitch> control(node, IID_IAudioSwitch);
    if (!NT_SUCCESS(control.Status())) return control.Status();
    if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT) {
        ULONG channels = 0;
        if (NTSTATUS status = control->GetChannelCount(&channels); !NT_SUCCESS(status)) return status;
        // A switch is described as a stepped range from 0 to 1 with step 1, once per channel.
        return AnswerSteppedRanges(request, kAccessGetSetBasic, VT_BOOL, channels, [](KSPROPERTY_STEPPING_LONG& s) {
            s.SteppingDelta = 1;
            s.Bounds.SignedMinimum = 0;
            s.Bounds.SignedMaximum = 1;
            return STATUS_SUCCESS;
        });
    }
    // Checked after basic support, which needs no channel, and before InstanceWord, which does not
    // check for itself.
    if (!HasInstance(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
    return SwitchValue(request, control.Get(), InstanceWord(request, 0));
}

NTSTATUS TopologyMuxHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    IAudioNode* node = RequestedNode(request);
    // The value is required before the verb is looked at, so the two branches below can use it
    // directly.
    if (node == nullptr || !IsItem(request, KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE) ||
        !HasValue(request, sizeof(ULONG)))
        return STATUS_INVALID_PARAMETER;
    NodeInterface<IAudioMux> mux(node, IID_IAudioMux);
    if (!NT_SUCCESS(mux.Status())) return mux.Status();
    // Stays in place for verbs other than GET and SET, so basic support is refused here.
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    if (request->Verb == KSPROPERTY_TYPE_GET) status = mux->GetSelection(static_cast<PULONG>(request->Value));
    if (request->Verb == KSPROPERTY_TYPE_SET) status = mux->Select(*static_cast<PULONG>(request->Value));
    if (NT_SUCCESS(status)) request->ValueSize = sizeof(ULONG);
    return status;
}

NTSTATUS TopologyJackHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    if (*request->PropertyItem->Set != KSPROPSETID_Jack) return STATUS_NOT_FOUND;
    if (request->PropertyItem->Id == KSPROPERTY_JACK_DESCRIPTION) return JackDescriptionOfPin(request, false);
    if (request->PropertyItem->Id == KSPROPERTY_JACK_DESCRIPTION2) return JackDescriptionOfPin(request, true);
    return STATUS_NOT_FOUND;
}

NTSTATUS TopologyDevSpecificHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    IAudioNode* node = RequestedNode(request);
    if (node == nullptr) return STATUS_INVALID_PARAMETER;
    // Must precede the dispatch on kind. DevSpecificLevel, for one, does not look at the property
    // item and would answer this request with a level instead of the type GUID.
    if (IsItem(request, KSPROPSETID_PrivateNodeType, 1)) return NodeTypeRequest(request, node);
    switch (node->GetKind()) {
    case kNodeKindLevel8: return DevSpecificLevel(request, node);
    case kNodeKindChannelConfig: return ChannelConfigRequest(request, node);
    case kNodeKindSwitch18:
    case kNodeKindSwitch22: return DevSpecificSwitch(request, node);
    case kNodeKindEffect: return EffectRequest(request, node);
    default: return DevSpecificFallback(request);
    }
}

NTSTATUS TopologyPrivateFilterHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    if (*request->PropertyItem->Set != KSPROPSETID_PrivateGeneral) return STATUS_NOT_FOUND;
    switch (request->PropertyItem->Id) {
    case kPrivateIdentification:
        if (request->Verb != KSPROPERTY_TYPE_GET || !HasValue(request, sizeof(ULONG))) return STATUS_INVALID_PARAMETER;
        PutWords(request->Value, {kPrivateIdentificationWord});
        request->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    // The same answer as the standard jack description, reached through the private property set.
    case kPrivateJackDescription: return JackDescriptionOfPin(request, false);
    default: return STATUS_NOT_FOUND;
    }
}

NTSTATUS TopologyPinInfoHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    return PinRequest(request, [&](IAudioTerminal* terminal) { return PinInfoAnswer(request, terminal); });
}

NTSTATUS TopologyControlChangeHandler(PCEVENT_REQUEST* request) {
    CMiniportTopology* miniport = MiniportOf(request->MajorTarget);
    // Rejects an event request that names no node, since PortCls then passes ULONG(-1) as the node
    // number.
    if (request->Node >= miniport->NodeCount()) return STATUS_INVALID_PARAMETER;
    switch (request->Verb) {
    case PCEVENT_VERB_ADD:
        // Adding needs both the entry to link and the port's event list to link it into; without
        // either the request fails and nothing is queued.
        if (request->EventEntry == nullptr || miniport->PortEvents() == nullptr) return STATUS_UNSUCCESSFUL;
        miniport->PortEvents()->AddEventToEventList(request->EventEntry);
        return STATUS_SUCCESS;
    case PCEVENT_VERB_REMOVE:
    // Both verbs succeed for a valid node without touching the event list here.
    case PCEVENT_VERB_SUPPORT: return STATUS_SUCCESS;
    default: return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS WavePrivateFilterHandler(PCPROPERTY_REQUEST* request) {
    PAGED_CODE();
    if (*request->PropertyItem->Set != KSPROPSETID_PrivateGeneral) return STATUS_NOT_FOUND;
    // The wave miniport reaches IMiniport through its own interface, so MiniportOf cannot be used.
    // The same condition holds: the target must be a wave cyclic miniport, as nothing checks the
    // cast.
    auto* miniport = static_cast<CMiniportWaveCyclic*>(
        static_cast<IMiniportWaveCyclic*>(static_cast<IMiniport*>(request->MajorTarget)));
    switch (request->PropertyItem->Id) {
    case kPrivateEngineInfo: {
        if (!HasValue(request, sizeof(EngineInfo))) return STATUS_NOT_FOUND;
        // The engine record comes from the adapter, so a miniport without one answers that the
        // device is not ready.
        if (miniport->Adapter() == nullptr) return STATUS_DEVICE_NOT_READY;
        const NTSTATUS status = miniport->Adapter()->GetEngineInfoByIndex(miniport->EngineIndex(),
                                                                          static_cast<EngineInfo*>(request->Value));
        // Only the record goes back: a larger value's tail was never written,
        // and handing it to user mode would show whatever the buffer held.
        if (NT_SUCCESS(status)) request->ValueSize = sizeof(EngineInfo);
        return status;
    }
    // The value must hold a whole WAVEFORMATEXTENSIBLE of 40 bytes; a bare 18-byte WAVEFORMATEX is
    // refused as too short.
    case kPrivateFormatSupported: {
        // Asks only; nothing is changed.
        if (!HasValue(request, sizeof(WAVEFORMATEXTENSIBLE)) || miniport->Engine() == nullptr)
            return STATUS_INVALID_PARAMETER;
        WAVEFORMATEXTENSIBLE want{};
        std::memcpy(&want, request->Value, sizeof(want));
        WAVEFORMATEXTENSIBLE found{};
        // The matching format is discarded and the status alone is the answer. Whatever reason the
        // search gives for failing, the caller sees an invalid parameter.
        return NT_SUCCESS(FindEngineFormat(miniport->Engine(), want, &found)) ? STATUS_SUCCESS
                                                                              : STATUS_INVALID_PARAMETER;
    }
    default: return STATUS_NOT_FOUND;
    }
}
