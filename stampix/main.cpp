// stampix: renames photographs so that their names begin with the moment they were taken.
#include "stampix/program.hpp"

int main(int argc, char** argv) { return frame::run(stampix::program, argc, argv); }
