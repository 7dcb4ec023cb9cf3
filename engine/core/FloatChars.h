#pragma once
// Floating-point text conversions as std::to_chars (scientific, shortest) and std::from_chars
// (general) make them. The browser toolchain's C++ library has only the integer forms; there the
// C library does the same work (its locale is always "C").
#include <charconv>
#include <system_error>
#ifdef __EMSCRIPTEN__
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#endif

namespace engine {

#ifdef __EMSCRIPTEN__
inline std::to_chars_result floatToChars(char* first, char* last, float v) {
    int n = 0;
    for (int precision = 0; precision < 9; ++precision) {
        n = std::snprintf(first, size_t(last - first), "%.*e", precision, double(v));
        if (std::strtof(first, nullptr) == v) break;
    }
    return {first + n, std::errc()};
}

// The shortest text that reads back to `v` (std::to_chars with no format).
inline std::to_chars_result floatToCharsShortest(char* first, char* last, float v) {
    int n = 0;
    for (int precision = 1; precision <= 9; ++precision) {
        n = std::snprintf(first, size_t(last - first), "%.*g", precision, double(v));
        if (std::strtof(first, nullptr) == v) break;
    }
    return {first + n, std::errc()};
}

template <typename T>
inline std::from_chars_result floatFromChars(const char* first, const char* last, T& value) {
    std::string text(first, last);
    // strtod also reads hexadecimal, "inf" and "nan", which the standard form refuses.
    if (text.find_first_of("xXiInN") != std::string::npos) return {first, std::errc::invalid_argument};
    char* end = nullptr;
    errno = 0;
    T v =
        sizeof(T) == sizeof(float) ? T(std::strtof(text.c_str(), &end)) : T(std::strtod(text.c_str(), &end));
    const char* ptr = first + (end - text.c_str());
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    if (errno == ERANGE) return {ptr, std::errc::result_out_of_range};
    value = v;
    return {ptr, std::errc()};
}
#else
inline std::to_chars_result floatToChars(char* first, char* last, float v) {
    return std::to_chars(first, last, v, std::chars_format::scientific);
}

inline std::to_chars_result floatToCharsShortest(char* first, char* last, float v) {
    return std::to_chars(first, last, v);
}

template <typename T>
inline std::from_chars_result floatFromChars(const char* first, const char* last, T& value) {
    return std::from_chars(first, last, value, std::chars_format::general);
}
#endif

} // namespace engine
