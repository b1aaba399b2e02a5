#pragma once
// The near-ear and far-ear responses each generated crosstalk pair inverts
// (generated next to the tables by tools/hrtf_tables), in-band gain 1.
#include <cstddef>

namespace crosstalk_plants {

struct Plant {
    unsigned degrees;
    const double* nearEar;
    const double* farEar;
    std::size_t length;
};
extern const Plant kPlants[5];

}  // namespace crosstalk_plants
