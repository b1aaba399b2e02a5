#include "tools/hrtf_tables/measured_set.h"

#include <mysofa.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kStep = 5;
constexpr int kPlaneCount = 360 / kStep;

struct SofaFree {
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};

}  // namespace

bool MeasuredSet::Load(const std::string& path) {
    int error = 0;
    std::unique_ptr<MYSOFA_HRTF, SofaFree> hrtf(mysofa_load(path.c_str(), &error));
    if (hrtf == nullptr || error != MYSOFA_OK) {
        std::fprintf(stderr, "orv_hrtf_tables: cannot read %s (libmysofa error %d)\n", path.c_str(), error);
        return false;
    }
    if (hrtf->DataSamplingRate.elements < 1 || hrtf->DataSamplingRate.values[0] != kMeasuredRate || hrtf->R != 2) {
        std::fprintf(stderr, "orv_hrtf_tables: %s is not a two-ear set at 44.1 kHz\n", path.c_str());
        return false;
    }
    mysofa_tospherical(hrtf.get());
    const unsigned n = hrtf->N;
    if (hrtf->SourcePosition.elements < 3ull * hrtf->M || hrtf->DataIR.elements < 2ull * n * hrtf->M) {
        std::fprintf(stderr, "orv_hrtf_tables: %s has short position or data arrays\n", path.c_str());
        return false;
    }
    length_ = n;
    plane_.assign(kPlaneCount, {});
    std::vector<bool> found(kPlaneCount, false);
    for (unsigned m = 0; m < hrtf->M; ++m) {
        const float* position = hrtf->SourcePosition.values + 3ull * m;
        if (std::fabs(position[1]) > 0.01f) continue;  // elevation 0 only
        const double azimuth = std::fmod(position[0] + 360.0, 360.0);
        const long index = std::lround(azimuth / kStep);
        if (std::fabs(azimuth - index * kStep) > 0.01 || index >= kPlaneCount) continue;
        const float* ir = hrtf->DataIR.values + 2ull * n * m;
        plane_[index].left.assign(ir, ir + n);
        plane_[index].right.assign(ir + n, ir + 2 * n);
        found[index] = true;
    }
    for (int i = 0; i < kPlaneCount; ++i) {
        if (!found[i]) {
            std::fprintf(stderr, "orv_hrtf_tables: %s has no response at azimuth %d, elevation 0\n", path.c_str(),
                         i * kStep);
            return false;
        }
    }
    return true;
}

const MeasuredPair& MeasuredSet::At(int azimuth) const {
    const int wrapped = ((azimuth % 360) + 360) % 360;
    return plane_[wrapped / kStep];
}
