#include "Parse.h"

#include <charconv>
#include <cmath>

namespace tessaly {
namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

template <class T> std::optional<T> Parse(std::string_view sText) {
    const std::string_view s = Trimmed(sText);
    if (s.empty()) return std::nullopt;
    const char* pBegin = s.data();
    if (*pBegin == '+' && s.size() > 1) ++pBegin; // from_chars takes no plus sign
    T value{};
    const auto [pEnd, ec] = std::from_chars(pBegin, s.data() + s.size(), value);
    if (ec != std::errc() || pEnd != s.data() + s.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<int> ParseInt(std::string_view sText) { return Parse<int>(sText); }

std::optional<double> ParseDouble(std::string_view sText) {
    const std::optional<double> d = Parse<double>(sText);
    if (d && !std::isfinite(*d)) return std::nullopt;
    return d;
}

} // namespace tessaly
