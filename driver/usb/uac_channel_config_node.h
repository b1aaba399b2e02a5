#pragma once
// CUacChannelConfigNode: the output type of a switchable output terminal as
// a channel-configuration node. Selecting a type selects it on the terminal
// (and so on the device), re-registers the wave filters whose configuration
// changed, restores the path's values for the new type on every listener and
// persists the choice. A step that fails after the terminal took the type
// puts everything back: the terminal's type, the node's, and the listeners'
// values (told of the old type again).
#include "driver/adapter/channel_config_node.h"
#include "driver/usb/uac_entity.h"

class CUacChannelConfigNode : public CChannelConfigNode {
public:
    CUacChannelConfigNode(PUNKNOWN outerUnknown, ULONG id);

    // The terminal's offered types and current type, then the stored
    // configuration over it when the terminal offers it. Nothing is sent.
    NTSTATUS Initialise(CUacEntity* terminal, PDEVICE_OBJECT device, CAudioHal* hal);

    NTSTATUS GetCurrent(PULONG value) override;
    NTSTATUS Select(ULONG value) override;
    // The terminal told the current configuration again.
    NTSTATUS ApplyAll(ULONG index) override;
    // The terminal's type taken up when it changed on the device.
    NTSTATUS SaveAll() override;

private:
    enum class AnnounceFailure { Stop, Continue };
    NTSTATUS Announce(ULONG value, AnnounceFailure onFailure);

    CUacEntity* terminal_;  // not referenced: the terminal holds this node
    PDEVICE_OBJECT device_;
    CAudioHal* hal_;
};
