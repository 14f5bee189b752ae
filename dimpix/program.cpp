// dimpix's settings of the frame.
#include "dimpix/program.hpp"

#include "dimpix/jpeg_size.hpp"

namespace dimpix {

// The extern declaration in program.hpp gives this const array external linkage; without it, the
// name would be local to this file.
const char help[] =
    "Usage: dimpix [file ...]\n"
    "Prints the frame height and width of each baseline JPEG file, from the frame\n"
    "header in its first 100000 bytes.\n"
    "With no file, or for -, it reads standard input.\n"
    "\n"
    "  --help     show this text (the only argument)\n"
    "  --version  show the version (the only argument)\n"
    "\n"
    "Examples:\n"
    "  dimpix IMG_0412.JPG    prints IMG_0412.JPG: height x width = 480 x 640\n"
    "  dimpix *.JPG > sizes   writes the sizes of all JPG files into sizes\n";

// The values are matched by position, so they must keep the order frame::program expects. main
// passes this object to frame::run, which takes dimpix's behaviour from it.
const frame::program program = {
    "dimpix", nullptr, nullptr, process, false, help, write_summary, read_ahead, read_further_ahead, true};

}  // namespace dimpix
