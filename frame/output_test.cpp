// Unit tests of the output buffer: what it holds, and what standard output receives from it.
#include "frame/output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "test_support/files.hpp"
#include "test_support/platform.hpp"

namespace frame {
namespace {

TEST(OutputNumber, WritesWhatPercentUWrites) {
    constexpr unsigned values[] = {0, 7, 9, 10, 99, 100, 480, 65535, 65536, 4294967295u};
    for (const unsigned value : values) {
        SCOPED_TRACE(value);
        discard_pending_output();
        put_output_number(value);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%u", value);
        EXPECT_EQ(pending_output(), expected);
    }
    discard_pending_output();
}

// Texts larger than the buffer, and texts that fill it to the byte, reach standard output whole and
// in order; here standard output is a file, in place of the test's own for the time of the test.
TEST(Output, WritesTextsAcrossTheBufferEdgeWholeAndInOrder) {
    tests::temp_dir dir;
    const std::string path = (dir.path() / "out").string();
    struct row {
        const char* label;
        std::vector<std::size_t> pieces;
    };
    const row rows[] = {
        {"nothing", {}},
        {"one byte", {1}},
        {"exactly the buffer", {output_buffer_size}},
        {"one byte more than the buffer", {output_buffer_size, 1}},
        {"the rest of a buffer in use, then one byte", {10, output_buffer_size - 10, 1}},
        {"a text larger than two buffers", {10, 2 * output_buffer_size + 17, 5}},
        {"many short lines", std::vector<std::size_t>(5000, 40)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        std::fflush(stdout);
        const int saved = dup(1);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        dup2(file, 1);
        close(file);
        std::string expected;
        for (std::size_t i = 0; i < r.pieces.size(); ++i) {
            std::string piece(r.pieces[i], static_cast<char>('a' + i % 26));
            if (!piece.empty()) piece.back() = '|';
            put_output(piece);
            expected += piece;
        }
        flush_output();
        EXPECT_TRUE(pending_output().empty());
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        EXPECT_EQ(tests::read_file(dir.path() / "out"), expected);
    }
}

// Where standard output and standard error go to one place, as with 2>&1, a message comes after
// the lines written before it.
TEST(Output, LinesBeforeAMessageComeBeforeIt) {
    tests::temp_dir dir;
    const std::string path = (dir.path() / "both").string();
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    dup2(file, 2);
    close(file);
    put_output("first line");
    end_output_line();
    report_error("%s\n", "a message");
    put_output("second line");
    end_output_line();
    flush_output();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    const std::string line_end = tests::is_test_on_windows ? "\r\n" : "\n";
    EXPECT_EQ(tests::read_file(dir.path() / "both"),
              "first line" + line_end + "a message" + line_end + "second line" + line_end);
}

}  // namespace
}  // namespace frame
