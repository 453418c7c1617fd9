// The tool's answers to the configuration, as a CMake script it includes:
// the values it sets, what it says, and what it refuses, each value in a
// bracket argument no value can end, so that CMake reads every one as it
// is and parses nothing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "decide/product.h"

namespace fenu::decide {

// `value` as one CMake bracket argument.
std::string cmake_bracket(std::string_view value);

// The product's script: FENU_NAME, FENU_PROGRAM, FENU_VERSION,
// fenu_description, fenu_tag, fenu_tag_version, fenu_manual_tag,
// FENU_PAYLOAD_MTIME and fenu_manual_time set, and what the
// configuration says; or the refusal, through fenu_refuse where settings
// caused it (naming the -U that clears each), else as an error.
std::string product_script(const std::expected<Product, Refusal>& decided);

}  // namespace fenu::decide
