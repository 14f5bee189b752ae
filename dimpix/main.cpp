// dimpix: prints the frame height and width of baseline JPEG files.
#include "dimpix/program.hpp"

int main(int argc, char** argv) { return frame::run(dimpix::program, argc, argv); }
