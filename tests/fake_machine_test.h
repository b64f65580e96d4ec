// The fixtures of the host tests: each test starts on a new fake machine
// with a new installer state.
#pragma once

#include <gtest/gtest.h>

#include "fake_platform.h"

class FakeMachineTest : public ::testing::Test {
protected:
    void SetUp() override { reset_fake(); }
};

// A table of cases, one test per row, each on a new machine.
template <typename Case>
class FakeMachineTableTest : public FakeMachineTest, public ::testing::WithParamInterface<Case> {};
