// The summary of a run: how many files were renamed (or listed), left alone, failed or passed over.
#include "stampix/summary.hpp"

#include <cstdio>

#include "frame/frame.hpp"

namespace stampix {
namespace {

// Tallies what happened to each file and turns the tallies into one line of text on standard
// error. count() raises one entry of the shared outcomes array; write_summary() hands that array
// to make_summary_line(), which builds the line part by part in the caller's buffer. The append
// helpers move a common length forward and return 0 when the buffer is full, which ends the
// composing at once.
constexpr char summary_format[] = "%s: %s\n";
constexpr char part_format[] = "%s%lu %s";
constexpr char text_format[] = "%s";
constexpr char first_separator[] = "";
constexpr char separator[] = ", ";
constexpr char passed_over_start[] = " (";
constexpr char passed_over_end[] = ")";
constexpr char passed_over_word[] = "passed over";
constexpr char not_opened_word[] = "could not be opened";

// The words of each outcome, in the order of file_outcome.
constexpr const char* outcome_words[file_outcome_count] = {
    "renamed",
    "listed",
    "already named",
    "failed",
    "without a capture date",
    "dated before 1960",
    "with a name over 1024 bytes",
    "with a new name over 1073 bytes",
    "moved away by an earlier line",
};
// Splits the outcomes: indexes 0 to 3 get a part of their own, 4 to 8 are summed and then detailed
// in parentheses. A new outcome must go on the right side of this border, with its words at the
// same index.
constexpr std::size_t first_passed_over = static_cast<std::size_t>(file_outcome::no_capture_date);

// Appends one count and its words to line, after separator unless it is the first part; counts of
// 0 are left out. Returns 0 when line has no room for it.
int append_part(char (&line)[summary_line_size], std::size_t& length, bool& first, unsigned long value,
                const char* words) {
    if (value == 0) return 1;
    const int written = std::snprintf(line + length, sizeof line - length, part_format,
                                      first ? first_separator : separator, value, words);
    // snprintf returns the length the whole text needs without its terminator, so a value equal to
    // the room left already means a cut text. length and first then stay unchanged.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof line - length) return 0;
    length += static_cast<std::size_t>(written);
    first = false;
    return 1;
}

int append_text(char (&line)[summary_line_size], std::size_t& length, const char* text) {
    const int written = std::snprintf(line + length, sizeof line - length, text_format, text);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof line - length) return 0;
    length += static_cast<std::size_t>(written);
    return 1;
}

}  // namespace

void count(file_outcome outcome) { ++outcomes[static_cast<std::size_t>(outcome)]; }

int make_summary_line(const outcome_counts& counts, unsigned long not_opened, char (&line)[summary_line_size]) {
    line[0] = '\0';
    std::size_t length = 0;
    bool first = true;
    for (std::size_t i = 0; i < first_passed_over; ++i) {
        if (!append_part(line, length, first, counts[i], outcome_words[i])) return 0;
    }
    unsigned long passed_over = not_opened;
    for (std::size_t i = first_passed_over; i < file_outcome_count; ++i) passed_over += counts[i];
    if (passed_over != 0) {
        if (!append_part(line, length, first, passed_over, passed_over_word) ||
            !append_text(line, length, passed_over_start)) {
            return 0;
        }
        // The list in parentheses needs a flag of its own: first is already false here and would
        // put a comma right after the "(".
        bool first_kind = true;
        for (std::size_t i = first_passed_over; i < file_outcome_count; ++i) {
            if (!append_part(line, length, first_kind, counts[i], outcome_words[i])) return 0;
        }
        if (!append_part(line, length, first_kind, not_opened, not_opened_word) ||
            !append_text(line, length, passed_over_end)) {
            return 0;
        }
    }
    // first is still true only if no part was written, that is, when nothing was counted.
    return first ? 0 : 1;
}

void write_summary(std::size_t not_opened) {
    char line[summary_line_size];
    if (make_summary_line(outcomes, static_cast<unsigned long>(not_opened), line)) {
        frame::print(stderr, summary_format, frame::progname, line);
    }
}

}  // namespace stampix
