/*
 * Reads and writes the numbers, booleans and text of the configuration files without regard to
 * locale. The parsers trim XML white space, accept only a complete match and return nullopt
 * otherwise, so a caller can tell unreadable text from a real zero or false. The float parser
 * checks the grammar by hand before converting; firstInvalidXmlText walks the UTF-8 bytes once.
 */
#include "game/input/InputXmlText.h"

#include "engine/core/FloatChars.h"
#include <charconv>
#include <cmath>
#include <system_error>

namespace game::inputxml {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimView(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Drops a leading '+', which from_chars does not take; keeps '-'.
std::string_view dropPlus(std::string_view s) {
    return !s.empty() && s.front() == '+' ? s.substr(1) : s;
}

} // namespace

std::string trim(std::string_view text) {
    return std::string(trimView(text));
}

std::optional<float> parseFloat(std::string_view text) {
    std::string_view s = trimView(text);
    // The length limit applies after trimming.
    if (s.empty() || s.size() > 64) return std::nullopt;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++fracDigits;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-" do
    // not.
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    // Anything left over, such as the unit in "1.5x", makes the whole text unreadable.
    if (i != s.size()) return std::nullopt;

    std::string_view n = dropPlus(s);
    std::string copy(n); // from_chars does not take "5." or ".5" forms in every library; normalise
    if (copy.find('.') != std::string::npos) {
        size_t dot = copy.find('.');
        // A minus sign moves the first digit position to 1. So "-.5" becomes "-0.5", "5." becomes
        // "5.0" and "5.e3" becomes "5.0e3".
        bool neg = !copy.empty() && copy[0] == '-';
        if (dot == size_t(neg)) copy.insert(dot, "0"), ++dot;
        if (dot + 1 >= copy.size() || !isDigit(copy[dot + 1])) copy.insert(dot + 1, "0");
    }
    float v = 0;
    auto [p, ec] = engine::floatFromChars(copy.data(), copy.data() + copy.size(), v);
    if (ec != std::errc() || p != copy.data() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> parseInt(std::string_view text) {
    std::string_view s = trimView(text);
    if (s.empty() || s.size() > 32) return std::nullopt;
    std::string_view n = dropPlus(s);
    if (n.empty() || (n[0] == '-' && n.size() == 1)) return std::nullopt;
    // With the plus dropped, "+-5" would otherwise read as -5.
    if (n.size() > 1 && s[0] == '+' && (n[0] == '-' || n[0] == '+')) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    // Covers values beyond the range of int as well as trailing characters, so "12.0" is refused.
    if (ec != std::errc() || p != n.data() + n.size()) return std::nullopt;
    return v;
}

std::optional<bool> parseBool(std::string_view text) {
    std::string_view s = trimView(text);
    // The word must be given in lower case, as only the input's letters are folded.
    auto is = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (is("true")) return true;
    if (is("false")) return false;
    return std::nullopt;
}

std::string formatFloat(float value) {
    char buf[32];
    auto [p, ec] = engine::floatToCharsShortest(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    return std::string(buf, p);
}

// Decodes each character to its code point and returns the offset of its first byte when it is not
// allowed, even if a later byte is at fault.
std::optional<size_t> firstInvalidXmlText(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = b[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
            return i;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > n) return i;
        for (size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return i;
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 130, then 8364,
            // which is U+20AC.
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Rejects characters spelt with more bytes than they need, such as C0 80 for zero, which
        // would slip past the control character test above.
        bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return i;
        i += len;
    }
    return std::nullopt;
}

} // namespace game::inputxml
