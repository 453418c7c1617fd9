// The decisions' fixtures (decide/testdata/), for their tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace fenu::decide::fixtures {

inline std::string testdata(const std::string& name) {
  return std::string(FENU_DECIDE_TESTDATA) + "/" + name;
}

// A fixture's bytes; a test fails where it is missing.
inline std::string fixture(const std::string& name) {
  std::ifstream in(testdata(name), std::ios::binary);
  EXPECT_TRUE(in) << "no fixture " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace fenu::decide::fixtures
