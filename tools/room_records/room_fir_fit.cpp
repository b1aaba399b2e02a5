/*
 * Turns a sparse FIR defined at 48 kHz into taps for another rate in up to two stages. FitRoomFir
 * samples the old response and the new taps' exponentials into a Grid, solves a linear
 * least-squares problem for the complex response, then measures the worst decibel error. If that
 * error is above 0.5 dB, it builds a second grid over the narrower checked band and passes the
 * taps on to an iterative fit of the magnitude alone. Both stages use the same dense solver, and
 * no state is kept between calls.
 */
#include "tools/room_records/room_fir_fit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using Complex = std::complex<double>;
constexpr double kSourceRate = 48000.0;
constexpr int kFitPoints = 256;
constexpr int kCheckPoints = 1024;
// LeastSquares multiplies this by the number of grid points, so its weight against the summed
// matrix does not change with kFitPoints.
constexpr double kRidge = 1e-9;
constexpr double kGoodEnoughDb = 0.5;

// Sum of taps[i - 1] e^{-j 2 pi f 2i / rate}.
template <typename T>
Complex Response(const T* taps, int length, double rate, double hz) {
    Complex sum = 0.0;
    for (int i = 1; i <= length; ++i)
        sum += static_cast<double>(taps[i - 1]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * 2.0 * i / rate);
    return sum;
}

// The floor stops at -240 dB, so a zero in a response gives a finite residual instead of minus
// infinity.
double Db(double magnitude) { return 20.0 * std::log10(std::max(magnitude, 1e-12)); }

// Solves a (n x n, row-major) x = b by elimination with partial pivoting.
std::vector<double> Solve(std::vector<double> a, std::vector<double> b) {
    // Both arguments are taken by value because the elimination overwrites them. The matrix must
    // be non-singular, since each pivot is divided by as it stands.
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
        for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
        std::swap(b[c], b[pivot]);
        // Rows above the pivot are cleared as well as those below, which leaves a diagonal matrix:
        // the last loop only divides, with no back substitution.
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double factor = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) a[r * n + k] -= factor * a[c * n + k];
            b[r] -= factor * b[c];
        }
    }
    for (int r = 0; r < n; ++r) b[r] /= a[r * n + r];
    return b;
}

struct Grid {
    std::vector<double> hz;
    std::vector<Complex> target;              // the 48 kHz response
    std::vector<std::vector<Complex>> basis;  // e^{-j 2 pi f 2i / rate} per point and tap
};

Grid MakeGrid(const float* taps48, int length48, double rate, int length, double band) {
    Grid grid;
    // Both ends are included, giving 257 points. For 44100 Hz over the full band of 11025 Hz they
    // lie about 43 Hz apart.
    for (int k = 0; k <= kFitPoints; ++k) {
        const double hz = band * k / kFitPoints;
        grid.hz.push_back(hz);
        grid.target.push_back(Response(taps48, length48, kSourceRate, hz));
        std::vector<Complex> row;
        for (int i = 1; i <= length; ++i) row.push_back(std::polar(1.0, -2.0 * std::numbers::pi * hz * 2.0 * i / rate));
        grid.basis.push_back(std::move(row));
    }
    return grid;
}

// Complex least squares against the target delayed by `delay` seconds.
std::vector<double> LeastSquares(const Grid& grid, int length, double delay) {
    std::vector<double> a(length * length, 0.0), b(length, 0.0);
    for (size_t k = 0; k < grid.hz.size(); ++k) {
        // The delay turns only the phase of the target, more at higher frequencies, and leaves its
        // magnitude alone.
        const Complex want = grid.target[k] * std::polar(1.0, -2.0 * std::numbers::pi * grid.hz[k] * delay);
        for (int i = 0; i < length; ++i) {
            // The taps are real, so only the real parts of the complex normal equations count;
            // this minimises the real and imaginary errors together.
            b[i] += (std::conj(grid.basis[k][i]) * want).real();
            for (int j = 0; j < length; ++j) a[i * length + j] += (std::conj(grid.basis[k][i]) * grid.basis[k][j]).real();
        }
    }
    for (int i = 0; i < length; ++i) a[i * length + i] += kRidge * static_cast<double>(grid.hz.size());
    return Solve(a, b);
}

// Decibel differences at the grid points, and their sum of squares.
double Residuals(const Grid& grid, const std::vector<double>& x, std::vector<double>& residual) {
    double cost = 0.0;
    residual.resize(grid.hz.size());
    for (size_t k = 0; k < grid.hz.size(); ++k) {
        Complex h = 0.0;
        for (size_t i = 0; i < x.size(); ++i) h += x[i] * grid.basis[k][i];
        // The sign is new minus target, so a positive value means the refitted FIR is too loud
        // there. RefineMagnitude relies on this when it subtracts its step.
        residual[k] = Db(std::abs(h)) - Db(std::abs(grid.target[k]));
        cost += residual[k] * residual[k];
    }
    return cost;
}

// Levenberg-Marquardt on the decibel differences, from the least-squares taps.
std::vector<double> RefineMagnitude(const Grid& grid, std::vector<double> x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> residual;
    double cost = Residuals(grid, x, residual);
    double damping = 1e-2;
    // Each pass makes at most one accepted step. The search ends after 200 passes, or once damping
    // reaches 1e8 without finding an improvement.
    for (int iteration = 0; iteration < 200 && damping < 1e8; ++iteration) {
        std::vector<double> jtj(n * n, 0.0), jtr(n, 0.0), row(n);
        for (size_t k = 0; k < grid.hz.size(); ++k) {
            Complex h = 0.0;
            for (int i = 0; i < n; ++i) h += x[i] * grid.basis[k][i];
            // The floor is the square of the one in Db, and keeps the division below finite where
            // the response vanishes.
            const double power = std::max(std::norm(h), 1e-24);
            // Derivative of 20 log10 |h| with respect to tap i, which is Re(conj(h) * basis) /
            // |h|^2 scaled from natural logarithm to decibels.
            for (int i = 0; i < n; ++i) row[i] = 20.0 / std::log(10.0) * (std::conj(h) * grid.basis[k][i]).real() / power;
            for (int i = 0; i < n; ++i) {
                jtr[i] += row[i] * residual[k];
                for (int j = 0; j < n; ++j) jtj[i * n + j] += row[i] * row[j];
            }
        }
        while (damping < 1e8) {
            std::vector<double> damped = jtj;
            // Scaling the diagonal shortens the step as damping grows; with little damping it is
            // close to a plain Gauss-Newton step.
            for (int i = 0; i < n; ++i) damped[i * n + i] *= 1.0 + damping;
            const std::vector<double> step = Solve(damped, jtr);
            std::vector<double> next(n);
            for (int i = 0; i < n; ++i) next[i] = x[i] - step[i];
            std::vector<double> nextResidual;
            const double nextCost = Residuals(grid, next, nextResidual);
            // Only a strictly lower cost is accepted, so the taps never get worse than the
            // starting ones. A cost that is already zero, or a trial cost that is NaN, fails this
            // test and only raises the damping.
            if (nextCost < cost) {
                const bool settled = cost - nextCost < 1e-12 * cost;
                x = next;
                residual = nextResidual;
                cost = nextCost;
                damping = std::max(damping / 3.0, 1e-9);
                if (settled) return x;
                break;
            }
            // From the initial 1e-2, seventeen refusals in a row take damping past 1e8 and end the
            // search.
            damping *= 4.0;
        }
    }
    return x;
}

}  // namespace

// Gives 6400 Hz for 32000, 8820 Hz for 44100 and 19200 Hz for 96000, where the 24 kHz cap and a
// quarter of the rate coincide.
double RoomFirBandHz(double rate) { return 0.8 * std::min(kSourceRate / 2.0, rate / 4.0); }

RoomFirFit FitRoomFir(const float* taps48, int length48, double rate, int length) {
    // In time first: the least-squares taps over the whole band the new FIR
    // can carry. Where the new grid is coarser its first tap comes later, so
    // the target is delayed by the difference (which leaves the magnitude).
    const double delay = std::max(0.0, 2.0 / rate - 2.0 / kSourceRate);
    // Taps two frames apart make the response repeat every rate / 2, so a quarter of the rate is
    // the highest frequency they can shape independently.
    const double fullBand = std::min(kSourceRate / 2.0, rate / 4.0);
    RoomFirFit fit;
    fit.taps = LeastSquares(MakeGrid(taps48, length48, rate, length, fullBand), length, delay);
    // The fit spans the full band but is judged on the lower 80% of it, so an error near the upper
    // edge does not trigger the second stage.
    fit.worstDb = RoomFirWorstDb(taps48, length48, fit.taps.data(), length, rate);
    if (fit.worstDb <= kGoodEnoughDb) return fit;
    // Too few taps to follow the response in time (32 kHz): match the
    // magnitude in the band, starting from the taps in time.
    fit.taps = RefineMagnitude(MakeGrid(taps48, length48, rate, length, RoomFirBandHz(rate)), fit.taps);
    // Measured again because the taps have changed. The result is returned whatever its error, so
    // callers must read worstDb to know how good it is.
    fit.worstDb = RoomFirWorstDb(taps48, length48, fit.taps.data(), length, rate);
    return fit;
}

double RoomFirWorstDb(const float* taps48, int length48, const double* taps, int length, double rate) {
    const double band = RoomFirBandHz(rate);
    double worst = 0.0;
    // In the second stage's band this puts four steps in each step of the fit grid, so ripple
    // between the fitted points is seen too.
    for (int k = 0; k <= kCheckPoints; ++k) {
        const double hz = band * k / kCheckPoints;
        const double difference = Db(std::abs(Response(taps, length, rate, hz))) -
                                  Db(std::abs(Response(taps48, length48, kSourceRate, hz)));
        worst = std::max(worst, std::fabs(difference));
    }
    return worst;
}
