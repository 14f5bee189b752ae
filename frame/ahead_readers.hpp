// Threads that read files ahead of the operand stage, for a program whose reads of one file each
// depend on the one before: one thread would wait for the disk once a read, several keep it busy.
#pragma once

namespace frame {

// Reads what the handler will read of the file name, waiting for the disk. It runs in an ahead
// reader, beside the operand stage: it may touch nothing that the handler uses.
using ahead_visit = void (*)(const char* name);

// Hands name to the ahead readers, which visit each name handed to them, in turn, by visit (the
// same function at every call); starts them at the first call. name must stay as it is until the
// process ends, as the arguments do. Where no thread can be started, nothing is read ahead.
void read_ahead_in_threads(const char* name, ahead_visit visit);

}  // namespace frame
