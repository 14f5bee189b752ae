// stampix's settings of the frame.
#include "stampix/program.hpp"

#include "stampix/capture_date.hpp"
#include "stampix/options.hpp"
#include "stampix/renaming.hpp"

namespace stampix {

const char option_help[] =
    "\n\t-zN[h[M[m[S[s]]]]] ([+-]N hours M minutes S seconds time zone correction)"
    "\n\t-m info (insert info between date and file name)"
    "\n\t-M      (remove old info before renaming)"
    "\n\t-r      (redate)"
    "\n\t-s      (include seconds)"
    "\n\t-cC     (C = command)\n";

const frame::program program = {"stampix", option_help, options, process, true, first_block_size};

}  // namespace stampix
