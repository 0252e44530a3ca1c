// The conversion tests' texts, written and read back as bytes in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace conversion_test {

using ScratchDir = test_support::ScratchDir;

class TextFiles : public ::testing::Test, public ScratchDir {};

}  // namespace conversion_test
