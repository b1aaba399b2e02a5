/*
 * The list starts with SSE2 and gains AVX2 only when a request for that limit is granted as asked.
 * The fixture sets the limit to its parameter before each test and asks for AVX2 again afterwards,
 * so a lowered limit does not carry over.
 */
#pragma once
// Runs a test body once per instruction set the processor offers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dsp/cpu_features.h"

namespace dsp::test {

inline std::vector<InstructionSet> AvailableInstructionSets() {
    std::vector<InstructionSet> sets{InstructionSet::Sse2};
    if (LimitInstructionSet(InstructionSet::Avx2) == InstructionSet::Avx2) sets.push_back(InstructionSet::Avx2);
    return sets;
}

class EachInstructionSet : public ::testing::TestWithParam<InstructionSet> {
protected:
    void SetUp() override { LimitInstructionSet(GetParam()); }
    void TearDown() override { LimitInstructionSet(InstructionSet::Avx2); }
};

inline std::string InstructionSetName(const ::testing::TestParamInfo<InstructionSet>& info) {
    return info.param == InstructionSet::Avx2 ? "Avx2" : "Sse2";
}

}  // namespace dsp::test
