/*
 * Holds the generated CMake text to two standards: a real cmake run must give back the values that
 * cmake_bracket wrapped, and product_script's whole output must match literal strings, order and
 * newlines included.
 */
#include "decide/cmake_script.h"

#include <gtest/gtest.h>

#include <string>

#include "decide/run.h"
#include "testutil/testutil.h"

namespace fenu::decide {
namespace {

// CMake itself reads each value back as it was: the script is what the
// configuration includes.
TEST(CmakeScript, CMakeReadsEveryValueAsItIs) {
  // Each awkward value forces a longer bracket or tests a boundary: "x]==]y]=]" contains both
  // "]=]" and "]==]", so it gets three equals signs, while "tag]=" gets two because its end would
  // join the closing bracket.
  const std::string values[] = {
      "plain",     "a;b",          "]]",         "]=]",
      "x]==]y]=]", "\nleading",    "trailing\n", "${FENU_NAME} $ENV{X} \\",
      "",          "\"quoted\" #", "tag]=",      "]=]x]==",
      "]"};
  fenu::testing::TempDir dir;
  std::string script;
  for (size_t i = 0; i < std::size(values); i++) {
    // The quotes around ${v} keep semicolons and the empty value as one argument.
    script += "set(v " + cmake_bracket(values[i]) + ")\nfile(WRITE \"" + dir.path() + "/" +
              std::to_string(i) + "\" \"${v}\")\n";
  }
  fenu::testing::write_file(dir / "script.cmake", script);
  auto ran = run({"cmake", "-P", dir / "script.cmake"});
  ASSERT_TRUE(ran) << ran.error().message;
  for (size_t i = 0; i < std::size(values); i++) {
    EXPECT_EQ(fenu::testing::read_file(dir / std::to_string(i)), values[i]) << i;
  }
}

TEST(CmakeScript, AProductOrARefusal) {
  // Initialised by position: the empty third value is the description, which the script sets after
  // the version.
  Product p{"acme", "acme-src",   "",     "1.0", "v1.0", "1.0", {{false, "said"}, {true, "warned"}},
            "v1.0", "1717228800", "86400"};
  EXPECT_EQ(product_script(p),
            "set(FENU_NAME [=[\nacme]=])\nset(FENU_PROGRAM [=[\nacme-src]=])\n"
            "set(FENU_VERSION [=[\n1.0]=])\nset(fenu_description [=[\n]=])\n"
            "set(fenu_tag [=[\nv1.0]=])\nset(fenu_tag_version [=[\n1.0]=])\n"
            "set(fenu_manual_tag [=[\nv1.0]=])\n"
            "set(FENU_PAYLOAD_MTIME [=[\n1717228800]=])\nset(fenu_manual_time [=[\n86400]=])\n"
            "message(STATUS [=[\nsaid]=])\nmessage(WARNING [=[\nwarned]=])\n");
  // Both settings travel as one semicolon-joined argument.
  EXPECT_EQ(product_script(std::unexpected(Refusal{{"FENU_NAME", "FENU_VERSION"}, "too long"})),
            "fenu_refuse([=[\nFENU_NAME;FENU_VERSION]=] [=[\ntoo long]=])\n");
  EXPECT_EQ(product_script(std::unexpected(Refusal{{}, "bad changelog"})),
            "message(FATAL_ERROR [=[\nbad changelog]=])\n");
}

}  // namespace
}  // namespace fenu::decide
