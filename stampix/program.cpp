// stampix's settings of the frame.
#include "stampix/program.hpp"

#include "frame/reader.hpp"
#include "stampix/capture_date.hpp"
#include "stampix/options.hpp"
#include "stampix/renaming.hpp"
#include "stampix/summary.hpp"

namespace stampix {

// Hands the frame one constant table of texts and functions through which it drives stampix. The
// functions share no arguments for the settings: options stores them in the variables of
// settings.hpp, and process reads them there for each operand, so the options must be parsed
// first. Process also counts each file's outcome.
const char option_help[] =
    "\n\t-zN[h[M[m[S[s]]]]] ([+-]N hours M minutes S seconds time zone correction)"
    "\n\t-m info (insert info between date and file name)"
    "\n\t-M      (remove old info before renaming)"
    "\n\t-r      (redate)"
    "\n\t-s      (include seconds)"
    "\n\t-cC     (C = command)\n";

// The blank in " old => new" is real: write_listing_line puts a space after the command even when
// that is empty, while -c echo gives echo "old" "new".
const char help[] =
    "Usage: stampix [option ...] [file ...]\n"
    "Renames each photograph so that its name begins with the moment it was taken,\n"
    "as a date and time text in its first 100000 bytes gives it.\n"
    "With no file, or for -, it reads standard input.\n"
    "\n"
    "  -z[+-]N[h[M[m[S[s]]]]]  add N hours, M minutes, S seconds to the capture time\n"
    "  -m info                 put info between the date and the old name\n"
    "  -M                      drop an earlier info text from the old name\n"
    "  -r                      re-date: drop IMG_ and earlier dates from the name\n"
    "  -s                      write seconds instead of rounding to the minute\n"
    "  -t                      write the time first, then the date\n"
    "  -d                      write the date only\n"
    "  -c[command]             rename nothing: list each file as \" old => new\",\n"
    "                          or as command \"old\" \"new\" for each file to rename\n"
    "  --help                  show this text (the only argument)\n"
    "  --version               show the version (the only argument)\n"
    "\n"
    "Examples:\n"
    "  stampix -c *.JPG              show the new names, rename nothing\n"
    "  stampix -z-1 -m Rome *.JPG    rename, one hour earlier, with Rome in the name\n";

namespace {

// The date scan reads the first block of a file, and most files are settled there.
bool read_first_block_ahead(const char* name, frame::file_ahead&) {
    // The unnamed file_ahead stays untouched; only the result of the request goes back.
    return frame::read_ahead(name, first_block_size);
}

}  // namespace

// The values are matched by position, so their order must follow the members of frame::program.
// The extern declaration in program.hpp gives this const object external linkage.
const frame::program program = {
    "stampix", option_help, options, process, true, help, write_summary, read_first_block_ahead, nullptr, true};

}  // namespace stampix
