// A fresh toolkit host for each GUI test (each test runs in its own process).
#pragma once

#include <gtest/gtest.h>

#include "tk/host.h"

namespace folio::testing {

class TkTest : public ::testing::Test {
 protected:
  void SetUp() override { tk::init("folioware-test"); }
  void TearDown() override { tk::shutdown(); }
};

}  // namespace folio::testing
