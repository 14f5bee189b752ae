// What became of the files of one run: counted for the summary that ends a run on a terminal.
#pragma once

#include <array>
#include <cstddef>

namespace stampix {

// What became of one file that the handler was given. The passed-over ones come last.
enum class file_outcome {
    renamed,
    listed,
    already_named,
    failed,
    no_capture_date,
    dated_before_1960,
    operand_too_long,
    new_name_too_long,
    moved_by_an_earlier_line,
};
constexpr std::size_t file_outcome_count = 9;

// The count of files of each outcome, in the order of file_outcome.
using outcome_counts = std::array<unsigned long, file_outcome_count>;

// The counts of this run, from the first operand on.
inline outcome_counts outcomes{};

// Adds one to the count of outcome.
void count(file_outcome outcome);

// Room for the longest summary line: eleven numbers of up to 20 digits (the nine counts, the
// operands not opened and the sum passed over), their words and separators.
constexpr std::size_t summary_line_size = 512;

// Composes into line the summary of counts and of not_opened operands that could not be opened,
// for example "12 renamed, 2 already named, 1 failed, 3 passed over (2 without a capture date, 1
// could not be opened)", leaving out every count of 0. Returns 1, or 0 when every count is 0 and
// there is nothing to say.
int make_summary_line(const outcome_counts& counts, unsigned long not_opened, char (&line)[summary_line_size]);

// Writes "stampix: " and the summary line of this run to standard error, when there is one.
void write_summary(std::size_t not_opened);

}  // namespace stampix
