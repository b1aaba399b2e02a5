// Writes the build's default headset model, the one the panel's tests and
// the stand-ins' own tests answer from (tools/headset_model/headset_model_text.h).
#include <cstdio>
#include <fstream>

#include "tools/headset_model/headset_model_text.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output model file>\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << headset_model::ModelText(headset_model::DefaultFacts());
    return out.good() ? 0 : 1;
}
