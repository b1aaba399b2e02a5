// HVA3 chip headset: the shared chip function with the HVA3 level steps.
#include "sim/model_common.h"

namespace sim {

HeadsetModel Hva3Headset(ModelIds ids) {
    HeadsetModel model = BaseModel("HVA3 headset", UsbSpeed::Full, ids);
    model.configuration = ChipAudioConfiguration();
    AddModelString(model, ids::kModelStringIndex, ids::kModelC);
    model.prepare = [](HeadsetDevice& device) {
        AudioFunction& audio = device.Audio();
        audio.SetRange(kChipOutputUnit, 2, {-16 - 192 * 37, -16, 192});  // whole dB, 0 .. -37 dB
        audio.SetRange(kChipMicUnit, 2, {0, 5760, 384});                  // 0 .. +22.5 dB, 1.5 dB steps
        audio.SetRange(kChipSideToneUnit, 2, {0, 5760, 384});
        // HVA3 codes its tone controls like its levels, two bytes wide.
        if (FeatureControl* bass = audio.Control(kChipOutputUnit, 3)) bass->size = 2;
        audio.SetRange(kChipOutputUnit, 3, {-16 - 192 * 37, -16, 192});
    };
    return model;
}

}  // namespace sim
