/*
 * Keeps one process-wide table of defaults functions keyed by feature word, with the capture
 * karaoke function held apart because its signature differs. Registration must come before the
 * defaults walk, and a lookup that finds nothing gives null, which the caller has to test.
 */
#include "panel/device/feature_defaults.h"

#include <map>
#include <string>

namespace {

struct Registry {
    // The transparent comparator lets find take a string view without building a string.
    std::map<std::u16string, EndpointDefaultsFunction, std::less<>> families;
    MicKaraokeDefaultsFunction micKaraoke = nullptr;
};

// Filled on the UI thread before the driver instance runs the defaults.
Registry& Families() {
    static Registry registry;
    return registry;
}

}  // namespace

// Registering a word again replaces its earlier function.
void RegisterEndpointDefaults(std::u16string_view feature, EndpointDefaultsFunction function) {
    Families().families[std::u16string(feature)] = function;
}

void RegisterMicKaraokeDefaults(MicKaraokeDefaultsFunction function) { Families().micKaraoke = function; }

void ClearEndpointDefaults() { Families() = Registry{}; }

EndpointDefaultsFunction FindEndpointDefaults(std::u16string_view feature) {
    const auto found = Families().families.find(feature);
    return found == Families().families.end() ? nullptr : found->second;
}

MicKaraokeDefaultsFunction FindMicKaraokeDefaults() { return Families().micKaraoke; }
