// Whole-program tests of dimpix, and of the command-line frame as dimpix shows it.
#include "test_support/examples.hpp"
#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tests {
namespace {

namespace fs = std::filesystem;

// A few bytes of entropy-coded data, as they follow a scan header.
const std::string scan_data = bytes({0xF9, 0xFE, 0x8A, 0x28, 0xFF, 0x00, 0x3F});

// A whole small baseline file of the given size.
std::string baseline_file(unsigned height, unsigned width) {
    // The parts follow each other with nothing between them, so the offsets the rows cut at can be
    // counted by hand: two bytes for the start of the image, the prefix at 2, the frame code at 3,
    // its length at 4 and 5, the precision at 6, the height at 7 and 8, the width at 9 and 10.
    return start_of_image + baseline_frame(height, width) + scan_header + scan_data + end_of_image;
}

// How many bytes of an operand dimpix is expected to look at. The rows below place a frame just
// inside and just outside this limit, and the "-" rows take it as the size of one block of
// standard input, so it has to agree with the program.
constexpr std::size_t read_size = 100000;
// Built when the test program starts, from scan_data among others, so it must stay below that
// definition: objects of one source file are initialized in the order they are written.
const std::string photo = baseline_file(480, 640);
const std::string photo_line = "photo.jpg: height x width = 480 x 640\n";
const std::string standard_input_line = "standard input: height x width = 480 x 640\n";

// The name stands in the text twice, at the start and after "Call is: ". For "prog" the result is
// "prog: no options allowed", then "Call is: prog file ...", each with its line end; for Windows
// programs both places show "prog.exe".
std::string refusal(const std::string& name) {
    const std::string shown = tests::shown_program_name(name);
    return shown + ": no options allowed\nCall is: " + shown + " file ...\n";
}

// One run of dimpix and all it must give. The tables fill it by position, so a new member belongs
// at the end with a default, as argv0 is, or every row has to change.
struct row {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // written into the directory first
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    std::string err;
    int status;
    std::optional<std::string> argv0 = std::string{};  // empty: the binary's own path
};

// Runs dimpix for one row in a fresh directory and checks all that it left.
void check(const row& r) {
    // Names the row in each failure below, since all rows of a table go through the same lines.
    SCOPED_TRACE(r.label);
    // A Windows program always gets a command line, and its program path with it.
    if (!r.argv0 && tests::is_testing_windows_programs) return;
    // Each row gets a directory of its own, so a file of one row cannot be found by an operand of
    // the next.
    tests::temp_dir dir;
    for (const auto& [name, contents] : r.files) {
        // A name may hold folders, as "photos/photo.jpg" does; for a plain name the parent is the
        // directory itself, which exists, and the call does nothing.
        fs::create_directories((dir.path() / name).parent_path());
        tests::write_file(dir.path() / name, contents);
    }
    // Taken after the row's files are written and before the run, so that the comparison at the
    // end shows what dimpix itself did to the directory.
    const auto before = tests::files_in(dir.path());
    // The run has the directory as its working directory, so operands stay relative and the
    // expected lines can name them without the temporary path.
    const tests::run_result result =
        tests::run_program(tests::dimpix_path, r.arguments, r.input, dir.path(), r.argv0);
    // Rows state their texts with "\n"; lines turns that into what the programs under test write
    // on their platform.
    EXPECT_EQ(result.out, tests::lines(r.out));
    EXPECT_EQ(result.err, tests::lines(r.err));
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(tests::files_in(dir.path()), before);
}

// Each row pairs file contents with the lines the walk over their segments must give. Files that
// are no JPEG, are cut short or hold no baseline frame give no line, no message and status 0.
TEST(DimpixProgram, PrintsTheSizeOfEachBaselineFrameTheWalkMeets) {
    // Dropping the first byte of the frame takes away its 0xFF, so the code 0xC0 itself stands at
    // position 2, right after the start of the image.
    const std::string photo_without_prefix_before_frame =
        start_of_image + baseline_frame(480, 640).substr(1) + scan_header + scan_data + end_of_image;
    // In the row of plain bytes, 01 E0 is the height 480 and 02 80 the width 640. The width ends
    // at byte 10, so 11 bytes of photo give a line and 10 do not. At the read limit, a frame code
    // at c has its width at c + 6 and c + 7: read_size - 8 ends it at byte 99999, the last one
    // read, and read_size - 7 one byte too late. In the row with length 00 00, the walk goes on at
    // byte 4, takes 00 as a code and 00 02 as its length, and so meets 0xC0 at byte 7.
    const row rows[] = {
        {"empty file", {{"photo.jpg", ""}}, {"photo.jpg"}, "", "", "", 0},
        {"one byte", {{"photo.jpg", "\xFF"}}, {"photo.jpg"}, "", "", "", 0},
        {"start of image alone", {{"photo.jpg", start_of_image}}, {"photo.jpg"}, "", "", "", 0},
        {"PNG image",
         {{"photo.jpg", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D})}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"text file", {{"photo.jpg", "height x width\n"}}, {"photo.jpg"}, "", "", "", 0},
        {"baseline file",
         {{"photo.jpg", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03,
                               1,    0x22, 0,    2,    0x11, 1,    3,    0x11, 1,    0xFF, 0xD9})}},
         {"photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"fill bytes before the frame",
         {{"photo.jpg", start_of_image + "\xFF\xFF" + baseline_frame(480, 640) + end_of_image}},
         {"photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"frame code without a prefix at position 2",
         {{"photo.jpg", photo_without_prefix_before_frame}},
         {"photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"EXIF thumbnail before the main frame",
         {{"photo.jpg", start_of_image + exif_with_thumbnail(120, 160) + photo.substr(2)}},
         {"photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"progressive file",
         {{"photo.jpg", start_of_image + frame_segment(0xC2, 480, 640) + scan_header + scan_data + end_of_image}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"two baseline frames in file order",
         {{"photo.jpg", start_of_image + baseline_frame(480, 640) + baseline_frame(16, 32) + end_of_image}},
         {"photo.jpg"},
         "",
         photo_line + "photo.jpg: height x width = 16 x 32\n",
         "",
         0},
        {"entropy data that looks like a frame",
         {{"photo.jpg", start_of_image + scan_header + bytes({0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20}) +
                            std::string(9, '\0') + end_of_image}},
         {"photo.jpg"},
         "",
         "photo.jpg: height x width = 16 x 32\n",
         "",
         0},
        {"entropy data byte D9 ends the walk",
         {{"photo.jpg", start_of_image + scan_header + bytes({0xD9, 0x00, 0x02}) + baseline_frame(16, 32)}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"height given later",
         {{"photo.jpg", baseline_file(0, 640)}},
         {"photo.jpg"},
         "",
         "photo.jpg: height x width = 0 x 640\n",
         "",
         0},
        {"frame cut off before its width is complete",
         {{"photo.jpg", photo.substr(0, 10)}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"frame complete at the end of the file",
         {{"photo.jpg", photo.substr(0, 11)}},
         {"photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"frame width ends at the last byte read",
         {{"photo.jpg", frame_at(read_size - 8, 4000, 6000, 150000)}},
         {"photo.jpg"},
         "",
         "photo.jpg: height x width = 4000 x 6000\n",
         "",
         0},
        {"frame cut off by the end of the bytes read",
         {{"photo.jpg", frame_at(read_size - 7, 4000, 6000, 150000)}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"frame after the bytes read",
         {{"photo.jpg", frame_at(read_size + 100, 4000, 6000, 150000)}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"length 00 00 reads the first length byte as the next code",
         {{"photo.jpg", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0x02}) + baseline_frame(480, 640).substr(1)}},
         {"photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"runs of zero lengths end",
         {{"photo.jpg", start_of_image + std::string(5000, '\0')}},
         {"photo.jpg"},
         "",
         "",
         "",
         0},
        {"short file after a longer one",
         {{"long.jpg", start_of_image + segment(0xE1, std::string(14, '\0')) + baseline_frame(480, 640)},
          {"short.jpg", start_of_image + segment(0xE1, std::string(14, '\0')).substr(0, 4)}},
         {"long.jpg", "short.jpg"},
         "",
         "long.jpg: height x width = 480 x 640\n",
         "",
         0},
        {"directory operand", {{"photos/photo.jpg", photo}}, {"photos"}, "", "", "", 0},
    };
    // The checks in check are EXPECT ones, so a failing row is reported and the rows after it
    // still run.
    for (const row& r : rows) check(r);
}

// Standard input is one stream for the whole run: a second "-" goes on where the first stopped
// reading, and does not start again.
TEST(DimpixProgram, ReadsStandardInputForDashAndForNoOperand) {
    // Standard input whose second block of bytes is a JPEG file of its own.
    const std::string two_blocks = frame_at(read_size - 100, 30, 40, read_size) + baseline_file(50, 60);
    // The lines must come in the order of the operands, which is why b.jpg stands before a.jpg in
    // the row that mixes files and "-". In the row with two blocks, the first part is read_size
    // bytes long, so the second "-" begins exactly at the start of the second file.
    const row rows[] = {
        {"no operand", {}, {}, photo, standard_input_line, "", 0},
        {"dash", {}, {"-"}, photo, standard_input_line, "", 0},
        {"dash among files in command-line order",
         {{"a.jpg", baseline_file(1, 2)}, {"b.jpg", baseline_file(3, 4)}},
         {"b.jpg", "-", "a.jpg"},
         photo,
         "b.jpg: height x width = 3 x 4\n" + standard_input_line + "a.jpg: height x width = 1 x 2\n",
         "",
         0},
        {"dash twice: the second reads on at the end of input", {}, {"-", "-"}, photo, standard_input_line, "", 0},
        {"dash twice: the second reads on after the first block",
         {},
         {"-", "-"},
         two_blocks,
         "standard input: height x width = 30 x 40\nstandard input: height x width = 50 x 60\n",
         "",
         0},
        {"empty standard input", {}, {}, "", "", "", 0},
        // Bytes that a stream in text mode would change or stop at: CR LF and 0x1A.
        {"CR LF and 0x1A before the frame",
         {},
         {},
         start_of_image + segment(0xE1, "a\r\nb\x1a\r\n") + baseline_frame(480, 640) + end_of_image,
         standard_input_line,
         "",
         0},
        // Linux hands such a program an empty first entry; either way standard input is read once.
        {"no argument list at all", {}, {}, photo, standard_input_line, "", 0, std::nullopt},
    };
    for (const row& r : rows) check(r);
}

// An operand that cannot be opened is passed over without a message and leaves the status at 0. A
// dash argument after the first place is an operand like any other.
TEST(DimpixProgram, PassesOverOperandsThatCannotBeOpened) {
    // The row of missing files also gets a photograph as input: operands were given, so standard
    // input must stay unread, and a line for it would show as a failure.
    const row rows[] = {
        {"missing file and empty argument",
         {{"photo.jpg", photo}},
         {"missing.jpg", "", "photo.jpg"},
         "",
         photo_line,
         "",
         0},
        {"only missing files", {}, {"missing.jpg", "gone/photo.jpg"}, photo, "", "", 0},
        {"later dash argument is an operand", {{"photo.jpg", photo}}, {"photo.jpg", "-x"}, "", photo_line, "", 0},
        {"later dash argument names a file",
         {{"photo.jpg", photo}, {"-x", baseline_file(7, 8)}},
         {"photo.jpg", "-x"},
         "",
         photo_line + "-x: height x width = 7 x 8\n",
         "",
         0},
        {"dash first, then a dash argument", {}, {"-", "-x"}, photo, standard_input_line, "", 0},
    };
    for (const row& r : rows) check(r);
}

// The first argument alone decides here. Most rows offer a readable photograph, as a file or as
// input, so a run that opened something before refusing would betray itself by a line on standard
// output.
TEST(DimpixProgram, RefusesAnOptionInFirstPlaceBeforeOpeningAnything) {
    // Each row sets argv0, since the refusal shows the name part of the path the program was
    // started by. Both "/" and "\" divide that path on every platform: "a/b\c" shows "c", and
    // "prog/" leaves an empty name.
    const row rows[] = {
        {"option alone", {}, {"-x"}, photo, "", refusal("dimpix"), 1, "dimpix"},
        {"option before a file",
         {{"photo.jpg", photo}},
         {"-x", "photo.jpg"},
         photo,
         "",
         refusal("dimpix"),
         1,
         "dimpix"},
        {"double dash", {{"photo.jpg", photo}}, {"--", "photo.jpg"}, photo, "", refusal("dimpix"), 1, "dimpix"},
        {"option before a dash", {}, {"-s", "-"}, photo, "", refusal("dimpix"), 1, "dimpix"},
        // --help and --version are options like any other but as the only argument.
        {"--help before a file",
         {{"photo.jpg", photo}},
         {"--help", "photo.jpg"},
         photo,
         "",
         refusal("dimpix"),
         1,
         "dimpix"},
        {"--version before a file", {}, {"--version", "-"}, photo, "", refusal("dimpix"), 1, "dimpix"},
        {"--x alone", {}, {"--x"}, photo, "", refusal("dimpix"), 1, "dimpix"},
        {"path with directories", {}, {"-x"}, "", "", refusal("prog"), 1, "dir/sub/prog"},
        {"path with both separators", {}, {"-x"}, "", "", refusal("c"), 1, "a/b\\c"},
        {"path with an extension", {}, {"-x"}, "", "", refusal("dimpix.exe"), 1, "C:\\bin\\dimpix.exe"},
        {"path ending in a separator", {}, {"-x"}, "", "", refusal(""), 1, "prog/"},
    };
    for (const row& r : rows) check(r);
}

// Files whose pages are not in memory are read ahead of their turn in steps and printed in it;
// the lines are the same as for files in memory, in the order of the operands, among operands
// that are no regular files (standard input, a folder, a name of nothing), and also where few
// descriptors are left for the files kept ahead. The frames lie at offsets all over the first
// 100000 bytes, some beyond them, reached through several segments.
TEST(DimpixProgram, PrintsTheSameLinesForFilesNotInMemory) {
    tests::temp_dir dir;
    // names holds just the files written here, whose pages can be put out of memory; operands also
    // has "-", the folder and the missing name, in their places.
    std::vector<std::string> names;
    std::vector<std::string> operands;
    std::string expected;
    fs::create_directory(dir.path() / "folder");
    for (unsigned i = 0; i < 60; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        const unsigned height = 100 + i;
        const unsigned width = 2000 - i;
        // Spreads the frame codes from 3 to at most 104002. For i = 1 the code is at 7922; i = 13
        // gives 102950 and i = 26 gives 101897, both beyond the bytes read; i = 52 gives 99791,
        // just inside.
        const std::size_t c = 3 + (i * 7919u) % 104000;
        tests::write_file(dir.path() / name, i % 3 == 0 ? camera_photo(height, width, 1000 + i * 700, 5000, i)
                                                        : frame_at(c, height, width, c + 5000));
        names.push_back(name);
        operands.push_back(name);
        // These stand in the middle so that files lie on both sides of them. None adds to
        // expected: standard input is empty, and the others give no line.
        if (i == 20) operands.insert(operands.end(), {"-", "folder", "missing.jpg", "-"});
        // The last width byte is at c + 7 and must be among the bytes read. Files of camera_photo
        // are expected to print whatever their i, so of the 60 files the ones for i = 13 and i =
        // 26 give no line.
        if (i % 3 == 0 || c + 7 < read_size) {
            expected +=
                name + ": height x width = " + std::to_string(height) + " x " + std::to_string(width) + "\n";
        }
    }
    // The files have just been written, so their pages are normally still in memory. This run
    // checks expected itself before the later runs are held against it.
    const tests::run_result warm = tests::run_program(tests::dimpix_path, operands, "", dir.path());
    EXPECT_EQ(warm.out, tests::lines(expected));
    EXPECT_EQ(warm.err, "");
    EXPECT_EQ(warm.status, 0);
#if defined(_WIN32)
    GTEST_SKIP() << "Windows reads nothing ahead";
#else
    // Where the advice does nothing (tmpfs keeps every page), a run after it is one more warm run.
    if (!put_out_of_memory(dir.path(), names))
        GTEST_SKIP() << "the files' pages could not be put out of memory here";
    // Same operands and same expected text as the warm run, so a difference can come from the
    // reading ahead alone.
    const tests::run_result cold = tests::run_program(tests::dimpix_path, operands, "", dir.path());
    EXPECT_EQ(cold.out, tests::lines(expected));
    EXPECT_EQ(cold.err, "");
    // The test program may be a POSIX one while the programs under test are Windows ones, so the
    // platform test above does not cover this case.
    EXPECT_EQ(cold.status, 0);
    // The Windows programs keep no file ahead, and a POSIX shell sets these up.
    if (tests::is_testing_windows_programs) return;
    // Both settings are shell commands put before the program, which inherits their effect. With
    // descriptor 0 closed, the next file opened would get that number, as POSIX gives out the
    // lowest free one, and "-" would then read that file.
    const struct {
        const char* label;
        const char* setup;
    } settings[] = {
        // The three standard descriptors, the operand of the turn and a few kept ahead.
        {"eleven descriptors", "ulimit -n 11"},
        // No file kept ahead takes its descriptor, and "-" reads nothing.
        {"standard input closed", "exec 0<&-"},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.label);
        // The run before has brought the pages back into memory, so they are put out again for
        // each setting; otherwise this would be another warm run.
        ASSERT_TRUE(put_out_of_memory(dir.path(), names));
        const tests::run_result run =
            tests::run_program_after(setting.setup, tests::dimpix_path, operands, dir.path());
        EXPECT_EQ(run.out, tests::lines(expected));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
#endif
}

// Takes the sizes from djpeg as an independent reading of the same files, so the expected lines do
// not rest on the helpers that build the small files above.
TEST(DimpixProgram, AgreesWithAJpegDecoderOnTheSamplePhotographs) {
    const std::optional<std::string> djpeg = tests::program_on_path("djpeg");
    if (!djpeg) GTEST_SKIP() << "djpeg is not installed (Debian package libjpeg-turbo-progs)";
    const std::vector<std::string> photos = tests::example_photographs();
    // Guards against a test that passes for want of photographs; with no operand at all dimpix
    // would read standard input instead.
    ASSERT_GE(photos.size(), 4u);

    tests::temp_dir dir;
    for (const std::string& name : photos) {
        fs::create_directories((dir.path() / name).parent_path());
        // Both programs work on copies, so the sample photographs cannot be changed by a run.
        fs::copy_file(tests::examples_dir() / name, dir.path() / name);
    }
    // Taken before djpeg runs too, so the last check covers both programs; djpeg writes its image
    // to standard output and should leave no file.
    const auto before = tests::files_in(dir.path());
    std::string expected;
    for (const std::string& name : photos) {
        SCOPED_TRACE(name);
        const tests::run_result decoded = tests::run_tool(*djpeg, {"-pnm", name}, "", dir.path());
        // Without a decoded image there is no size to compare, so the test stops here and shows
        // what djpeg said.
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(decoded.err, "");
        // A binary PNM header: magic, width, height, maximum value.
        std::istringstream header(decoded.out);
        std::string magic;
        unsigned width = 0;
        unsigned height = 0;
        // The header gives the width first, while dimpix prints the height first: "P6 640 480"
        // becomes "480 x 640". Reading stops after the two numbers, so the pixel bytes behind them
        // are not touched.
        header >> magic >> width >> height;
        // P5 is a grey image and P6 a coloured one; anything else means that the two numbers
        // cannot be taken as a size.
        ASSERT_TRUE(magic == "P5" || magic == "P6") << magic;
        expected += name + ": height x width = " + std::to_string(height) + " x " + std::to_string(width) + "\n";
    }
    // One run gets all photographs, in the order in which expected was put together, so the order
    // of the lines is checked along with the sizes.
    const tests::run_result result = tests::run_program(tests::dimpix_path, photos, "", dir.path());
    EXPECT_EQ(result.out, tests::lines(expected));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tests::files_in(dir.path()), before);
}

}  // namespace
}  // namespace tests
