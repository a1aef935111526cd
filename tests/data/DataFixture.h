#pragma once

#include "common/Stack.h"
#include "data/DataModule.h"

#include <gtest/gtest.h>

#include <memory>

namespace talma::test {

// The data tests' shared stack, holding a handful of worklist rows, and a fresh,
// connected data module per test.
//
//   P12  12 image rows of one study (03/07/2024, CHEST 2 VIEWS, NEW) and one older final study
//        (01/02/2008, KNEE, radiologist 7)
//   PB1  radiologist 3;  PB2 radiologist 6 with the patient name "PB1"
class DataFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static ScratchDatabase* db();

    std::unique_ptr<TDataModule1> dm;
};

} // namespace talma::test
