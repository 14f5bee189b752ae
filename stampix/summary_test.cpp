// The summary line: which counts it shows, in which words and order, and when there is none.
#include "stampix/summary.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace stampix {
namespace {

TEST(Summary, ShowsEachCountThatIsNotZero) {
    struct row {
        const char* label;
        outcome_counts counts;  // renamed, listed, already named, failed, then the passed-over kinds
        unsigned long not_opened;
        const char* line;  // nullptr: nothing to say
    };
    const row rows[] = {
        {"nothing counted", {}, 0, nullptr},
        {"renamed alone", {1, 0, 0, 0, 0, 0, 0, 0}, 0, "1 renamed"},
        {"listed alone", {0, 12, 0, 0, 0, 0, 0, 0}, 0, "12 listed"},
        {"the parts in order, zeros left out",
         {12, 0, 2, 1, 2, 0, 0, 0},
         1,
         "12 renamed, 2 already named, 1 failed, 3 passed over (2 without a capture date, 1 could not be "
         "opened)"},
        {"could not be opened alone", {}, 1, "1 passed over (1 could not be opened)"},
        {"failed alone", {0, 0, 0, 4, 0, 0, 0, 0}, 0, "4 failed"},
        {"every kind passed over",
         {0, 0, 0, 0, 1, 2, 3, 4, 5},
         6,
         "21 passed over (1 without a capture date, 2 dated before 1960, 3 with a name over 1024 bytes, 4 "
         "with a new name over 1073 bytes, 5 moved away by an earlier line, 6 could not be opened)"},
        {"already named after a passed over one is still listed first",
         {0, 0, 7, 0, 0, 1, 0, 0},
         0,
         "7 already named, 1 passed over (1 dated before 1960)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        char line[summary_line_size];
        EXPECT_EQ(make_summary_line(r.counts, r.not_opened, line), r.line == nullptr ? 0 : 1);
        if (r.line != nullptr) {
            EXPECT_STREQ(line, r.line);
        }
    }
}

// The largest counts still fit the line.
TEST(Summary, LargestCountsFit) {
    outcome_counts counts;
    counts.fill(static_cast<unsigned long>(-1) / 16);
    char line[summary_line_size];
    EXPECT_EQ(make_summary_line(counts, static_cast<unsigned long>(-1) / 16, line), 1);
    EXPECT_NE(std::string_view(line).find("could not be opened)"), std::string_view::npos);
}

}  // namespace
}  // namespace stampix
