#pragma once
// The profile engine and strip over the real driver instance and the
// outside stand-ins: a model with a speaker, a headphone, an S/PDIF output
// and a microphone (the default playback endpoint chosen per test), profile
// documents written to the machine's disk as the panel finds them, and the
// writes that reach the library, in order, as "<endpoint>:<name>=<result>".
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "panel/panels/panel_profile_handler.h"
#include "tests/fakes/effect_page_fixture.h"

namespace profile_test {

// Model ids of the endpoints.
constexpr ULONG kSpeakerId = 1;
constexpr ULONG kHeadphoneId = 2;
constexpr ULONG kSpdifId = 3;
constexpr ULONG kMicId = 4;

// "<Property Name=... />" with all six attributes in the writer's order.
std::string ProfileProperty(const std::string& name, const std::string& value, const std::string& args = "");
// A profile document of endpoints: each kind name ("Speakers") with the
// page body it holds.
std::string ProfileDocumentText(std::initializer_list<std::pair<std::string, std::string>> endpoints);

class ProfileFixture : public effect_test::EffectPageFixture {
protected:
    // The device with the endpoint of model id `defaultPlayback` as the
    // default playback endpoint.
    void StartProfileDevice(ULONG defaultPlayback = kSpeakerId);
    // Writes "<stem>.profile" (and, unless `entry` is empty, "<stem>.kvl")
    // into the factory profile folder's "default\"; the document's path.
    std::u16string WriteBuiltIn(const std::string& stem, const std::string& document, const std::string& entry = "");
    // Writes a user pair into "Profile\<type>\" of the app-data folder.
    std::u16string WriteUserProfile(const std::string& typeName, const std::string& stem, const std::string& document,
                                    const std::string& entry);
    // The tree of a document read by the profile controller (null when it
    // does not read).
    XmlTree ReadDocumentTree(const std::string& document);
    // A file under the machine's C: drive.
    void WriteMachineFile(const std::string& path, const std::string& text);
    bool MachineFileExists(const std::string& path) const;
    // The writes since the last ClearDeviceLog whose property is one of
    // `names` (all when empty).
    std::vector<std::string> Writes(const std::set<std::string>& names = {});
    // Debug-log lines holding `part`, then the log is cleared.
    std::vector<std::string> DebugLines(const std::string& part);
};

}  // namespace profile_test
