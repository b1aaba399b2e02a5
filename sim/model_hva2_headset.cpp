// HVA2 chip headset: the shared chip function with the HVA2 level steps.
#include "sim/model_common.h"

namespace sim {

HeadsetModel Hva2Headset(ModelIds ids) {
    HeadsetModel model = BaseModel("HVA2 headset", UsbSpeed::Full, ids);
    model.configuration = ChipAudioConfiguration();
    AddModelString(model, ids::kModelStringIndex, ids::kModelB);
    model.prepare = [](HeadsetDevice& device) {
        AudioFunction& audio = device.Audio();
        audio.SetRange(kChipOutputUnit, 2, {-9472, 0, 256});       // table steps, 0 .. -33 dB
        audio.SetRange(kChipMicUnit, 2, {-23 * 256, 3 * 256, 256});  // 1.5 dB per step, high byte -23 at -6 dB
        audio.SetRange(kChipSideToneUnit, 2, {-28 * 256, 11 * 256, 256});
    };
    return model;
}

}  // namespace sim
