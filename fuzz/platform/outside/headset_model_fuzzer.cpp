// The stand-ins' model reader on arbitrary text: it must answer a model or
// an error with a line, and a model it answers keeps every limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/outside/common/headset_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    outside::ModelError error;
    const auto model = outside::ReadHeadsetModel(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!model) return 0;
    if (model->endpoints.size() > outside::kMaxEndpoints || model->buttons.size() > outside::kMaxButtons) std::abort();
    for (const outside::EndpointModel& endpoint : model->endpoints) {
        if (endpoint.properties.size() > outside::kMaxPropertiesPerEndpoint) std::abort();
        if (endpoint.deviceIdText.size() > outside::kMaxTextChars) std::abort();
        for (const outside::PropertyModel& property : endpoint.properties)
            if (property.defaultText.size() > outside::kMaxTextChars || property.keyBytes > outside::kMaxKeyBytes)
                std::abort();
        // Each coupling takes two properties of its own.
        if (endpoint.levels.size() * 2 > endpoint.properties.size()) std::abort();
        for (const outside::LevelModel& level : endpoint.levels)
            if (level.channels < 1 || level.channels > outside::kMaxLevelChannels ||
                endpoint.FindProperty(level.lower) == nullptr || endpoint.FindProperty(level.upper) == nullptr)
                std::abort();
    }
    return 0;
}
