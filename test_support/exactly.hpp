// A regular expression for death tests that matches one text and nothing else.
#pragma once

#include <cstring>
#include <string>

namespace tests {

// Returns a regular expression that matches exactly text, the whole of standard error.
inline std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (const char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace tests
