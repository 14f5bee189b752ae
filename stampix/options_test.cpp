// Unit tests of stampix's option parser: correction texts, the -m check and the settings that
// command lines leave.
#include "stampix/options.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/frame.hpp"
#include "stampix/settings_fixture.hpp"
#include "test_support/exactly.hpp"

namespace stampix {
namespace {

// A correction text and what it gives: its status, and its value in seconds when it is fine.
struct correction_row {
    const char* text;
    correction_status status;
    // Fault rows hold 0 here as filler; expect_corrections then checks for its own untouched value
    // instead.
    std::int32_t seconds;
};

// Parses each text and, for the fine ones, evaluates it as the option stage does.
template <std::size_t count>
void expect_corrections(const correction_row (&rows)[count]) {
    for (const correction_row& r : rows) {
        SCOPED_TRACE(r.text);
        // No row expects 12345, so a value left alone can be told from one that was written, 0
        // included. A parser that stored a partial result before it found the fault would fail
        // here.
        constexpr std::int32_t untouched = 12345;
        std::int32_t value = untouched;
        EXPECT_EQ(parse_correction(r.text, value), r.status);
        const bool fine = r.status == correction_status::fine;
        EXPECT_EQ(value, fine ? r.seconds : untouched);
        // TZ_in_seconds ends the process on a fault and would take the whole test program with it,
        // so faulty texts go only through parse_correction here.
        if (fine) {
            EXPECT_EQ(TZ_in_seconds(r.text), r.seconds);
        }
    }
}

// A part that is missing counts as 0, so a bare sign gives 0 and h30 gives 1800. The sign covers
// the whole sum: -1h30 is -(3600 + 1800) = -5400, not -1800.
TEST(Correction, GivesTheDocumentedValueOrFault) {
    constexpr auto fine = correction_status::fine;
    constexpr auto not_understood = correction_status::not_understood;
    constexpr auto minutes = correction_status::minutes_over_59;
    constexpr auto seconds = correction_status::seconds_over_59;
    // In 1h5m3s4 the s after the 3 is skipped and the 4 joins the same number, giving 3600 + 300 +
    // 34 = 3934. 1m and 5s fail because m is looked for only after an h, and s only after a digit
    // of the seconds, so the letter is left over.
    constexpr correction_row rows[] = {
        {"", fine, 0},
        {"+", fine, 0},
        {"-", fine, 0},
        {"1", fine, 3600},
        {"-1", fine, -3600},
        {"+1", fine, 3600},
        {"1h", fine, 3600},
        {"1h5", fine, 3900},
        {"1h5m", fine, 3900},
        {"1h5m3", fine, 3903},
        {"1h5m3s", fine, 3903},
        {"1h5m3s4", fine, 3934},
        {"1h5m1s2s", fine, 3912},
        {"-1h30", fine, -5400},
        {"-0h30", fine, -1800},
        {"-1h5m3", fine, -3903},
        {"h30", fine, 1800},
        {"1hm5", fine, 3605},
        {"24", fine, 86400},
        {"100", fine, 360000},
        {"1h59m59", fine, 7199},
        {"1x", not_understood, 0},
        {"1m", not_understood, 0},
        {"5s", not_understood, 0},
        {"1s", not_understood, 0},
        {"1h5ms", not_understood, 0},
        {"1h5m3ss", not_understood, 0},
        {"+-1", not_understood, 0},
        {"1.5", not_understood, 0},
        {"s", not_understood, 0},
        {"1H", not_understood, 0},
        {"1h60", minutes, 0},
        {"1h5m60", seconds, 0},
        {"1h60m60", minutes, 0},
        {"1h60x", not_understood, 0},
    };
    expect_corrections(rows);
}

// Digits are no longer taken in once a number is past 10^12. 2^64 hours therefore stops at
// 1844674407370, and times 3600 that is about 6.6 * 10^15, well inside 64 bits yet far beyond the
// bound. Minutes and seconds cut short in this way are still above 59.
TEST(Correction, IsOutOfRangeBeyondTheBoundWithoutWrappingRound) {
    constexpr auto fine = correction_status::fine;
    constexpr auto out_of_range = correction_status::out_of_range;
    // The first row adds up as 596523 * 3600 = 2147482800, plus 11 * 60 = 660, plus 58. One second
    // more is refused under either sign. 596524h60 breaks two rules and reports the minutes, since
    // the range is tested last.
    constexpr correction_row rows[] = {
        // 596523 h 11 min 58 s is the bound, 2147483518 seconds.
        {"596523h11m58", fine, 2147483518},
        {"-596523h11m58", fine, -2147483518},
        {"596523h11m59", out_of_range, 0},
        {"-596523h11m59", out_of_range, 0},
        // 2147483678 seconds, which 32-bit arithmetic turns into -2147483618.
        {"596523h14m38", out_of_range, 0},
        // 2147486400 seconds.
        {"596524", out_of_range, 0},
        // 1193046 h 28 min 16 s is 2^32 seconds, which 32-bit arithmetic turns into 0.
        {"1193046h28m16", out_of_range, 0},
        // 2^32 hours, minutes or seconds would each be 0 in 32 bits.
        {"4294967296", out_of_range, 0},
        {"1h4294967296", correction_status::minutes_over_59, 0},
        {"1h5m4294967296", correction_status::seconds_over_59, 0},
        // 2^64 would be 0 even in 64 bits.
        {"18446744073709551616", out_of_range, 0},
        {"0h18446744073709551616", correction_status::minutes_over_59, 0},
        {"0h0m18446744073709551616", correction_status::seconds_over_59, 0},
        {"99999999999999999999999999999999", out_of_range, 0},
        {"-99999999999999999999999999999999", out_of_range, 0},
        // Leftover text and the limits of 59 are still found first in huge numbers.
        {"99999999999999999999999999999999x", correction_status::not_understood, 0},
        {"99999999999999999999h99999999999999999999", correction_status::minutes_over_59, 0},
        {"9999999999h0m99999999999999999999", correction_status::seconds_over_59, 0},
        {"596524h60", correction_status::minutes_over_59, 0},
        // Leading zeros are no reason for a cap.
        {"000000000000000000000000000001", fine, 3600},
    };
    expect_corrections(rows);
}

// The empty text gives '\0' because the loop stops at the terminator before strchr is asked;
// strchr would find that character at the end of its list. The bytes of the accented letters match
// nothing in the list, so such names pass.
TEST(InfoCheck, FindsTheFirstCharacterAFileNameCannotContain) {
    struct row {
        const char* text;
        char forbidden;
    };
    constexpr row rows[] = {
        {"", '\0'},
        {"Holiday", '\0'},
        {"a b,c.d-e_f", '\0'},
        {"\xc3\xa9t\xc3\xa9", '\0'},
        {"a\\b", '\\'},
        {"a/b", '/'},
        {"a:b", ':'},
        {"a*b", '*'},
        {"a?b", '?'},
        {"a\"b", '"'},
        {"a<b", '<'},
        {"a>b", '>'},
        {"a|b", '|'},
        {"x:y*", ':'},
        {"/", '/'},
        {"ab|", '|'},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(first_forbidden_file_name_character(r.text), r.forbidden);
    }
}

using tests::exactly;

// A program name unlike the binary's own, so that a message shows where it takes its name from.
class named_run : public settings_fixture {
protected:
    void SetUp() override {
        settings_fixture::SetUp();
        frame::progname = "renamer";
    }
    void TearDown() override {
        frame::progname = saved_progname_;
        settings_fixture::TearDown();
    }

private:
    // Read when the fixture object is built, which GoogleTest does for each test before it calls
    // SetUp, so it holds the name from before the change.
    const char* saved_progname_ = frame::progname;
};

using CorrectionDeathTest = named_run;
using InfoCheckDeathTest = named_run;

// Each message begins with frame::progname and ends with the text as given. In +-1 only the + is
// taken as a sign; no digit follows it, so the - is left over.
TEST_F(CorrectionDeathTest, EndsTheRunWithTheMessageOfTheFirstFault) {
    struct row {
        const char* text;
        const char* err;
    };
    constexpr row rows[] = {
        {"1x", "renamer: do not understand TZ correction 1x\n"},
        {"1.5", "renamer: do not understand TZ correction 1.5\n"},
        {"+-1", "renamer: do not understand TZ correction +-1\n"},
        {"1h5m3ss", "renamer: do not understand TZ correction 1h5m3ss\n"},
        {"1h60x", "renamer: do not understand TZ correction 1h60x\n"},
        {"99999999999999999999x", "renamer: do not understand TZ correction 99999999999999999999x\n"},
        {"1h60", "renamer: minutes > 59 in TZ correction 1h60\n"},
        {"1h60m60", "renamer: minutes > 59 in TZ correction 1h60m60\n"},
        {"1h4294967296", "renamer: minutes > 59 in TZ correction 1h4294967296\n"},
        {"1h5m60", "renamer: seconds > 59 in TZ correction 1h5m60\n"},
        {"1h0m4294967296", "renamer: seconds > 59 in TZ correction 1h0m4294967296\n"},
        {"596524", "renamer: TZ correction out of range 596524\n"},
        {"596523h11m59", "renamer: TZ correction out of range 596523h11m59\n"},
        {"-596523h11m59", "renamer: TZ correction out of range -596523h11m59\n"},
        {"99999999999999999999", "renamer: TZ correction out of range 99999999999999999999\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // EXPECT_EXIT runs the call in a child process, so the exit with status 1 ends only that
        // child and the loop goes on.
        EXPECT_EXIT(static_cast<void>(TZ_in_seconds(r.text)), ::testing::ExitedWithCode(1), exactly(r.err));
    }
}

TEST_F(InfoCheckDeathTest, EndsTheRunAtTheFirstForbiddenCharacter) {
    struct row {
        const char* text;
        const char* err;
    };
    constexpr row rows[] = {
        {"a\\b", "file name cannot contain \\\n"}, {"a/b", "file name cannot contain /\n"},
        {"a:b", "file name cannot contain :\n"},   {"a*b", "file name cannot contain *\n"},
        {"a?b", "file name cannot contain ?\n"},   {"a\"b", "file name cannot contain \"\n"},
        {"a<b", "file name cannot contain <\n"},   {"a>b", "file name cannot contain >\n"},
        {"a|b", "file name cannot contain |\n"},   {"x:y*", "file name cannot contain :\n"},
        {"/", "file name cannot contain /\n"},     {"ab|", "file name cannot contain |\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // check_info has no parameter and reads the info setting, so the text has to be in place
        // before the child runs it.
        info = r.text;
        EXPECT_EXIT(check_info(), ::testing::ExitedWithCode(1), exactly(r.err));
    }
}

TEST_F(InfoCheckDeathTest, ReturnsSilentlyForAnAcceptableText) {
    for (const char* text : {"", "Holiday", "a b,c.d-e_f", "-s", "-", "\xc3\xa9t\xc3\xa9"}) {
        SCOPED_TRACE(text);
        info = text;
        // EXPECT_EXIT fails when its statement finishes without ending the process, so the child
        // exits by itself with 0. The word is written only once check_info has returned.
        EXPECT_EXIT(
            {
                check_info();
                std::fputs("returned", stderr);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), exactly("returned"));
    }
}

// Writable copies of argument texts, as a process gets them, with their pointer list.
class argument_list {
public:
    // The pointers are taken from texts_ after the move, not from the parameter. texts_ must not
    // grow afterwards: a reallocation would move the strings, and the characters of a short one
    // can lie inside the string object.
    explicit argument_list(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (std::string& text : texts_) pointers_.push_back(text.data());
        // The list ends with a null pointer like argv; count() leaves it out, since it counts
        // texts_.
        pointers_.push_back(nullptr);
    }
    // A copied pointers_ would still point into the strings of the source and dangle once that is
    // gone.
    argument_list(const argument_list&) = delete;
    argument_list& operator=(const argument_list&) = delete;

    int count() const { return static_cast<int>(texts_.size()); }
    char** from(int index) { return pointers_.data() + index; }
    const char* operator[](int index) const { return pointers_[static_cast<std::size_t>(index)]; }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Every test starts from the settings as a run starts with them.
class OptionStage : public settings_fixture {
protected:
    // Hands the option arguments at the front to options as the frame does. Returns how many
    // arguments were used, or -1 when options reported one in error.
    static int option_stage(argument_list& arguments) {
        // For -sm, x, -r this goes 0, 2, 3: the lone m takes x along, so x is never asked whether
        // it is an option.
        int used = 0;
        while (used < arguments.count() && frame::is_option_argument(arguments[used])) {
            // The count includes the current argument. With -m as the last one it is 1, below the
            // 2 that options wants before it reads arguments[1].
            const int step = options(arguments.count() - used, arguments.from(used));
            // Adding a step of 0 would present the same argument again without end.
            if (step == 0) return -1;
            used += step;
        }
        return used;
    }
};

constexpr int bad = -1;

TEST_F(OptionStage, LeavesTheDocumentedSettings) {
    struct row {
        std::vector<std::string> arguments;
        // The defaults describe one option argument that leaves the other settings as they start,
        // so a row names only what differs. Rows name the members in this order, as C++ requires
        // of designated initializers.
        int used = 1;
        std::int32_t zone = 0;
        int format = 0;
        // Null means that the option was not given, which differs from an empty text: -c alone
        // leaves command as "".
        const char* info = nullptr;
        const char* command = nullptr;
        int remove_info = 0;
        int remove_date = 0;
        int include_seconds = 0;
    };
    // Corrections add up: -z1 and -z-0h30 leave 3600 - 1800 = 1800. The row with three of them
    // goes from the bound through 0 to minus the bound. -z followed by 1 reads an empty
    // correction, worth 0, and leaves 1 as an operand, whereas -1 after -z is itself taken for an
    // option, and 1 is no known letter.
    const row rows[] = {
        {.arguments = {}, .used = 0},
        {.arguments = {"a.jpg"}, .used = 0},
        {.arguments = {"-"}, .used = 0},
        {.arguments = {"-s"}, .include_seconds = 1},
        {.arguments = {"-M"}, .remove_info = 1},
        {.arguments = {"-r"}, .remove_date = 1},
        {.arguments = {"-rs"}, .remove_date = 1, .include_seconds = 1},
        {.arguments = {"-Mrs"}, .remove_info = 1, .remove_date = 1, .include_seconds = 1},
        {.arguments = {"-ss"}, .include_seconds = 2},
        {.arguments = {"-s", "-s"}, .used = 2, .include_seconds = 2},
        {.arguments = {"-sd"}, .format = 2, .include_seconds = 1},
        {.arguments = {"-t"}, .format = 1},
        {.arguments = {"-d"}, .format = 2},
        {.arguments = {"-dt"}, .format = 1},
        {.arguments = {"-td"}, .format = 2},
        {.arguments = {"-t", "-d"}, .used = 2, .format = 2},
        {.arguments = {"-tz1"}, .zone = 3600, .format = 1},
        // c and z take the rest of the argument, whatever letters it holds.
        {.arguments = {"-c"}, .command = ""},
        {.arguments = {"-cz"}, .command = "z"},
        {.arguments = {"-cmv -i"}, .command = "mv -i"},
        {.arguments = {"-scecho"}, .command = "echo", .include_seconds = 1},
        {.arguments = {"-c", "mv"}, .command = ""},
        {.arguments = {"-cmv", "-ccp"}, .used = 2, .command = "cp"},
        {.arguments = {"-z"}},
        {.arguments = {"-z", "1"}},
        {.arguments = {"-z1", "-z-0h30"}, .used = 2, .zone = 1800},
        {.arguments = {"-z-1", "-z1"}, .used = 2, .zone = 0},
        {.arguments = {"-z1h5m3s4"}, .zone = 3934},
        {.arguments = {"-z596523h11m58"}, .zone = 2147483518},
        {.arguments = {"-z-596523h11m58"}, .zone = -2147483518},
        {.arguments = {"-z596523h11m57", "-z0h0m1"}, .used = 2, .zone = 2147483518},
        {.arguments = {"-z596523h11m58", "-z-596523h11m58", "-z-596523h11m58"}, .used = 3, .zone = -2147483518},
        // m with text after it takes that text; m last takes the next argument whole.
        {.arguments = {"-mHoliday"}, .info = "Holiday"},
        {.arguments = {"-ms"}, .info = "s"},
        {.arguments = {"-m-"}, .info = "-"},
        {.arguments = {"-m", "Holiday"}, .used = 2, .info = "Holiday"},
        {.arguments = {"-m", "-s"}, .used = 2, .info = "-s"},
        {.arguments = {"-m", "-"}, .used = 2, .info = "-"},
        {.arguments = {"-m", ""}, .used = 2, .info = ""},
        {.arguments = {"-sm", "x", "-r"}, .used = 3, .info = "x", .remove_date = 1, .include_seconds = 1},
        {.arguments = {"-ma", "-mb"}, .used = 2, .info = "b"},
        {.arguments = {"-m", "a b", "c"}, .used = 2, .info = "a b"},
        // Options end at the first operand, also at "-".
        {.arguments = {"-s", "a.jpg", "-r"}, .include_seconds = 1},
        {.arguments = {"-s", "-", "-r"}, .include_seconds = 1},
        // Arguments in error; letters before the fault have had their effect.
        {.arguments = {"-m"}, .used = bad},
        {.arguments = {"-sm"}, .used = bad, .include_seconds = 1},
        {.arguments = {"-z", "-1"}, .used = bad},
        {.arguments = {"--"}, .used = bad},
        {.arguments = {"-S"}, .used = bad},
        {.arguments = {"-sx"}, .used = bad, .include_seconds = 1},
        {.arguments = {"-R"}, .used = bad},
        {.arguments = {"-s-"}, .used = bad, .include_seconds = 1},
        {.arguments = {"-\xc3\xa9"}, .used = bad},
        {.arguments = {"-x", "-s"}, .used = bad},
    };
    for (const row& r : rows) {
        std::string trace;
        for (const std::string& argument : r.arguments) trace += "[" + argument + "]";
        SCOPED_TRACE(trace);
        // GoogleTest calls SetUp once for the test, not for each row. Flags count up and
        // corrections add to the sum, so without this call a row would begin with what the row
        // before left.
        SetUp();
        // info and command can point into this object, so it has to live until the checks below
        // are done.
        argument_list arguments(r.arguments);
        EXPECT_EQ(option_stage(arguments), r.used);
        EXPECT_EQ(zone_correction_in_seconds, r.zone);
        EXPECT_EQ(Format, r.format);
        if (r.info == nullptr) {
            EXPECT_EQ(info, nullptr);
        } else {
            ASSERT_NE(info, nullptr);
            EXPECT_STREQ(info, r.info);
        }
        if (r.command == nullptr) {
            EXPECT_EQ(command, nullptr);
        } else {
            ASSERT_NE(command, nullptr);
            EXPECT_STREQ(command, r.command);
        }
        EXPECT_EQ(remove_info, r.remove_info);
        EXPECT_EQ(remove_date, r.remove_date);
        EXPECT_EQ(include_seconds, r.include_seconds);
    }
}

// These comparisons are of addresses, not texts: options copies nothing, so the argument strings
// must outlive the settings. The last argument replaces the info that the lone m set, and its text
// begins after -, t and m, at offset 3.
TEST_F(OptionStage, KeepsInfoAndCommandInsideTheArguments) {
    argument_list arguments({"-cmv", "-m", "Holiday", "-tmTrip"});
    ASSERT_EQ(option_stage(arguments), 4);
    EXPECT_EQ(command, arguments[0] + 2);
    EXPECT_EQ(info, arguments[3] + 3);

    argument_list next_whole({"-m", "Holiday"});
    ASSERT_EQ(option_stage(next_whole), 2);
    EXPECT_EQ(info, next_whole[1]);
}

TEST_F(OptionStage, FlagCountersStayOnHoweverOftenTheLetterComes) {
    // 256 letters would bring a plain one-byte counter back to 0, that is off.
    const std::string many(300, 's');
    // A length of 256 lands exactly on 0 in a counter that wraps; 300 would leave 44, which is on
    // but not the 255 expected.
    argument_list arguments({"-" + many, "-" + std::string(256, 'M'), "-" + std::string(256, 'r')});
    ASSERT_EQ(option_stage(arguments), 3);
    EXPECT_EQ(include_seconds, 255);
    EXPECT_EQ(remove_info, 255);
    EXPECT_EQ(remove_date, 255);

    // At the largest value the counter stands still but the position still moves on by one;
    // otherwise the loop in options would stay on the same letter for ever.
    unsigned char counter = 255;
    const char letter[] = "rs";
    EXPECT_EQ(option_flag(letter, counter), letter + 1);
    EXPECT_EQ(counter, 255);
}

}  // namespace
}  // namespace stampix
