#pragma once
// Refits one of the room model's sparse FIRs for another sample rate. The 48
// kHz FIR reads its input at 2i frames back (i = 1 ... n); at a rate r the
// FIR of length n' reads at 2i frames of r. The new taps are the least-squares
// fit of the 48 kHz response (delayed so that both first taps fall at the same
// time when the new grid is coarser), then refined so that the magnitude
// responses agree in decibels, over 0 ... 0.8 x the new FIR's own Nyquist
// frequency (r / 4, no higher than the 48 kHz record's 24 kHz).
#include <vector>

struct RoomFirFit {
    std::vector<double> taps;  // h'_1 ... h'_n'
    double worstDb;            // largest magnitude difference in the band
};

double RoomFirBandHz(double rate);
RoomFirFit FitRoomFir(const float* taps48, int length48, double rate, int length);
// Largest |20 log10 |H'| / |H||| over the band, on a grid finer than the fit's.
double RoomFirWorstDb(const float* taps48, int length48, const double* taps, int length, double rate);
