#pragma once
// Text rules shared by the input configuration reader and writer.
#include <optional>
#include <string>
#include <string_view>

namespace game::inputxml {

// Culture-free numbers: surrounding XML white space, an optional sign, digits with an optional
// decimal point and exponent. Nothing else (no NaN, no Infinity, no hex); overflow is unreadable.
std::optional<float> parseFloat(std::string_view text);
std::optional<int> parseInt(std::string_view text);
// "true" / "false" in any letter case, surrounding white space allowed.
std::optional<bool> parseBool(std::string_view text);
std::string formatFloat(float value); // shortest text that reads back the same float
std::string trim(std::string_view text);

// Well-formed UTF-8 of characters XML 1.0 allows (tab, line feed, carriage return and from
// U+0020 up, no surrogates, not U+FFFE or U+FFFF). Returns the byte offset of the first fault.
std::optional<size_t> firstInvalidXmlText(std::string_view utf8);

} // namespace game::inputxml
