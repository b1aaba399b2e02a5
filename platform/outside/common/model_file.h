#pragma once
// Reading the model file that lies beside a stand-in library.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/outside/common/call_log.h"
#include "platform/outside/common/headset_model.h"

namespace outside {

inline constexpr const char* kModelFileName = "Headset.model";

// The model in `folder`, or nothing with the error (a missing file too);
// `fingerprint`, when given, gets the model text's (ModelFingerprint).
std::optional<HeadsetModel> ReadModelFile(const std::string& folder, ModelError& error,
                                          uint64_t* fingerprint = nullptr);
// The same, with a failure written to the library's log.
std::optional<HeadsetModel> ReadModelFileLogged(const std::string& folder, CallLog& log,
                                                uint64_t* fingerprint = nullptr);

// Exports of the stand-ins.
#define ORV_OUTSIDE_EXPORT extern "C" __attribute__((visibility("default")))

}  // namespace outside
