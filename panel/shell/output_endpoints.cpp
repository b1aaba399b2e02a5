#include "panel/shell/output_endpoints.h"

#include <algorithm>
#include <cmath>

#include "panel/device/driver_instance_interface.h"

namespace {

constexpr LONG kFloatValue = 2;
constexpr LONG kNoActiveEndpoint = -1;

}  // namespace

bool AreAllOutputsMuted(IDriverInstance& driver, std::span<const LONG, 5> order) {
    for (LONG type : order) {
        LONG mute = 0;
        const LONG status =
            driver.GetPropertyByType(type, u"MuteControl", &mute, kIntegerOrBoolean, sizeof(mute), nullptr, 0, 0, TRUE, FALSE);
        if (status == kNoActiveEndpoint) continue;
        if (status != 0 || mute == 0) return false;
    }
    return true;
}

float OutputVolumes::Largest() const {
    float largest = 0.0f;
    for (size_t i = 0; i < value.size(); ++i)
        if (read[i] && value[i] > largest) largest = value[i];
    return largest;
}

OutputVolumes ReadOutputVolumes(IDriverInstance& driver) {
    OutputVolumes volumes;
    for (size_t i = 0; i < kOutputTypesReadOrder.size(); ++i) {
        float level = 0.0f;
        LONG channel = -1;
        const LONG status = driver.GetPropertyByType(kOutputTypesReadOrder[i], u"VolumeScalarControl", &level,
                                                     kFloatValue, sizeof(level), &channel, 0, sizeof(channel), TRUE,
                                                     FALSE);
        volumes.read[i] = status == 0 && std::isfinite(level);
        volumes.value[i] = volumes.read[i] ? level : 0.0f;
    }
    return volumes;
}

void WriteOutputsMute(IDriverInstance& driver, LONG state) {
    for (LONG type : kOutputTypesMuteWriteOrder)
        driver.SetPropertyByType(type, u"MuteControl", &state, kIntegerOrBoolean, sizeof(state), nullptr, 0, 0);
}

void MoveOutputVolumes(IDriverInstance& driver, const OutputVolumes& volumes, float delta) {
    for (LONG type : kOutputTypesVolumeWriteOrder) {
        const size_t index = static_cast<size_t>(
            std::find(kOutputTypesReadOrder.begin(), kOutputTypesReadOrder.end(), type) - kOutputTypesReadOrder.begin());
        if (!volumes.read[index]) continue;
        const float level = std::clamp(volumes.value[index] + delta, 0.0f, 1.0f);
        LONG channel = -1;
        driver.SetPropertyByType(type, u"VolumeScalarControl", &level, kFloatValue, sizeof(level), &channel, 0,
                                 sizeof(channel));
    }
}
