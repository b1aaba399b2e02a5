// A user equaliser file is refused whole, or what it lists is written back
// and reads again as the same list.
#include <cstdint>
#include <cstdlib>

#include "panel/handlers/playback/eq_profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eq_profiles::ProfileMap profiles;
    const eq_profiles::ReadResult result = eq_profiles::ParseProfiles({data, size}, profiles);
    if (!result.ok()) {
        if (!profiles.empty()) std::abort();
        return 0;
    }
    const std::string written = eq_profiles::SerializeProfiles(profiles);
    eq_profiles::ProfileMap again;
    const eq_profiles::ReadResult reread =
        eq_profiles::ParseProfiles({reinterpret_cast<const uint8_t*>(written.data()), written.size()}, again);
    if (!reread.ok() || again != profiles) std::abort();
    return 0;
}
