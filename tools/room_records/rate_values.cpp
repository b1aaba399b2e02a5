// The values the room model's records give for each rate besides 48 kHz:
// the delay lines and their taps, the high-pass section (q8 ... q12), the
// output filters of the centre, front, back and side paths (g17 ... g28, the
// same on the right) and the FIR lengths. The FIRs themselves are refitted
// from the 48 kHz record; every other value is common to all rates.
#include "tools/room_records/rate_values.h"

#include <iterator>

const RateValues kRateValues[] = {
    {.sampleRate = 44100,
     .tapsPerLine = 2,
     .lines = {{550, {0.50726f, 0.2536f}},
               {800, {0.44806f, 0.22406f}},
               {715, {0.46741f, 0.2337f}},
               {948, {0.41638f, 0.20819f}}},
     .highPass = {0.489838f, -0.979614f, 0.489838f, 0.979248f, -0.47998f},
     .outputFilters = {0.288147f, -0.0181885f, -0.0695496f, 0.432251f, -0.0688477f, -0.0119629f,
                       0.507385f, -0.0272217f, -0.0474243f, 0.417847f, -0.0422363f, -0.0427856f},
     .firLengths = {15, 15, 15, 19, 19, 17, 17}},
    {.sampleRate = 32000,
     .tapsPerLine = 3,
     .lines = {{399, {0.62976f, 0.14484f, -0.01385f}},
               {580, {0.55646f, 0.12799f, -0.01227f}},
               {518, {0.58057f, 0.13354f, -0.01276f}},
               {687, {0.51721f, 0.11896f, -0.01135f}}},
     .highPass = {0.486023f, -0.971893f, 0.486023f, 0.971283f, -0.472626f},
     .outputFilters = {0.319397f, -0.101288f, 0.21701f, 0.423279f, -0.0933838f, 0.222168f,
                       0.509827f, -0.0512695f, 0.0494995f, 0.423645f, -0.0696411f, -0.00598145f},
     .firLengths = {10, 10, 10, 13, 13, 12, 12}},
    {.sampleRate = 96000,
     .tapsPerLine = 4,
     .lines = {{1199, {0.22711f, 0.20441f, 0.22711f, 0.10217f}},
               {1743, {0.20062f, 0.18054f, 0.20062f, 0.09027f}},
               {1557, {0.20929f, 0.18835f, 0.20929f, 0.09418f}},
               {2064, {0.18646f, 0.16785f, 0.18646f, 0.08392f}}},
     .highPass = {0.495316f, -0.990616f, 0.495316f, 0.99054f, -0.490692f},
     .outputFilters = {0.205536f, 0.0769043f, 0.0506592f, 0.295837f, 0.105652f, 0.0637817f,
                       0.33606f, 0.136536f, 0.0855103f, 0.36499f, 0.02948f, 0.0212402f},
     .firLengths = {34, 34, 34, 42, 42, 38, 38}},
    {.sampleRate = 88200,
     .tapsPerLine = 4,
     .lines = {{1102, {0.23773f, 0.22583f, 0.23773f, 0.05945f}},
               {1602, {0.20996f, 0.19946f, 0.20996f, 0.05249f}},
               {1430, {0.21912f, 0.20819f, 0.21912f, 0.05481f}},
               {1897, {0.19519f, 0.18542f, 0.19519f, 0.04877f}}},
     .highPass = {0.494904f, -0.989792f, 0.494904f, 0.989716f, -0.489899f},
     .outputFilters = {0.209869f, 0.0811157f, 0.0454102f, 0.30188f, 0.111023f, 0.0545044f,
                       0.343689f, 0.14447f, 0.0814209f, 0.367432f, 0.0308838f, 0.0206299f},
     .firLengths = {32, 32, 32, 40, 40, 36, 36}},
};

const size_t kRateValueCount = std::size(kRateValues);
