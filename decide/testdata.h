// The decisions' fixtures (decide/testdata/), for their tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "decide/product.h"
#include "error.h"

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

// The message of a result that should have failed; where it did not,
// a text no expected message equals, so that the comparison fails there
// rather than the test reading an error that is not there.
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "(it did not fail)" : result.error().message;
}

// A refusal as the configuration shows it, with the -U of each setting it
// names: "refused -UFENU_NAME: TEXT".
inline std::string refused(const Refusal& refusal) {
  std::string settings;
  for (const std::string& s : refusal.settings) settings += " -U" + s;
  return "refused" + settings + ": " + refusal.text;
}

}  // namespace fenu::decide::fixtures
