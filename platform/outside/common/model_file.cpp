#include "platform/outside/common/model_file.h"

#include <fstream>
#include <iterator>

#include "platform/outside/common/kept_values.h"

namespace outside {

std::optional<HeadsetModel> ReadModelFile(const std::string& folder, ModelError& error, uint64_t* fingerprint) {
    std::ifstream file(folder + "/" + kModelFileName, std::ios::binary);
    if (!file) {
        error = {0, "no model file"};
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxModelBytes) {
            error = {0, "model larger than 1 MiB"};
            return std::nullopt;
        }
    }
    if (fingerprint != nullptr) *fingerprint = ModelFingerprint(text);
    return ReadHeadsetModel(text, error);
}

std::optional<HeadsetModel> ReadModelFileLogged(const std::string& folder, CallLog& log, uint64_t* fingerprint) {
    ModelError error;
    auto model = ReadModelFile(folder, error, fingerprint);
    if (!model) log.Add("model: line " + std::to_string(error.line) + ": " + error.message);
    return model;
}

}  // namespace outside
