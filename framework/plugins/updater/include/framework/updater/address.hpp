#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

// Parses an absolute address and gives its normalised text (e.g. a bare host
// gains its "/"). Fails with the parser's text, "relative URL without a base"
// when there is no scheme.
[[nodiscard]] Result<std::string> parse_address(std::string_view text);

}  // namespace framework::updater
