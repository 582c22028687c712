// Numbers from text as a user typed them: the whole text (surrounding blanks aside) must be the
// number, else there is no value and the caller ends its command quietly or says so.
#pragma once

#include <optional>
#include <string_view>

namespace tessaly {

std::optional<int> ParseInt(std::string_view sText);
std::optional<double> ParseDouble(std::string_view sText);

} // namespace tessaly
