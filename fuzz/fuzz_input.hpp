// What every fuzz target shares: exact copies of the fuzzer's bytes and a check that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz {

// The fuzzer's bytes in a heap block of exactly their size, so that AddressSanitizer reports a
// read of even one byte past the count.
class exact_bytes {
public:
    exact_bytes(const std::uint8_t* data, std::size_t size) : bytes_(new char[size]), size_(size) {
        if (size > 0) std::memcpy(bytes_.get(), data, size);
    }
    const char* data() const { return bytes_.get(); }
    const unsigned char* unsigned_data() const { return reinterpret_cast<const unsigned char*>(bytes_.get()); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

// The fuzzer's bytes as a terminated text: a heap block of exactly their size plus the one NUL.
// A NUL among the bytes ends the text there, as it would in an argument.
class exact_text {
public:
    exact_text(const std::uint8_t* data, std::size_t size) : text_(new char[size + 1]) {
        if (size > 0) std::memcpy(text_.get(), data, size);
        text_[size] = '\0';
    }
    const char* c_str() const { return text_.get(); }

private:
    std::unique_ptr<char[]> text_;
};

// The models of the rules that several targets share, written from their definitions and apart
// from the code under test.

constexpr std::size_t date_text_length = 19;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns whether the date-time pattern YYYY:MM:DD HH:MM:SS, each ":" also "-", stands at bytes.
inline bool is_date_pattern_at(const char* bytes) {
    for (std::size_t i = 0; i < date_text_length; ++i) {
        const char c = bytes[i];
        const bool fits = i == 10                                  ? c == ' '
                          : i == 4 || i == 7 || i == 13 || i == 16 ? c == ':' || c == '-'
                                                                   : is_digit(c);
        if (!fits) return false;
    }
    return true;
}

// Stops the run with a message when a property fails; the fuzzer saves the input as a crash.
inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

}  // namespace fuzz
