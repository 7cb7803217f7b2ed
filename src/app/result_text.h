// How the commands print places and times on the terminal.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace nitro::app {

// 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th, 21st.
inline std::string ordinal(int n) {
    const int t = n % 100;
    const char* suffix = (t >= 11 && t <= 13) ? "th"
                         : n % 10 == 1        ? "st"
                         : n % 10 == 2        ? "nd"
                         : n % 10 == 3        ? "rd"
                                              : "th";
    return std::to_string(n) + suffix;
}

// mm:ss.mmm, rounded to the millisecond.
inline std::string clockText(float seconds) {
    const int ms = int(std::lround(double(seconds) * 1000.0));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d.%03d", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return buf;
}

}  // namespace nitro::app
