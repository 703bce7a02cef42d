// Standard input, output and error always open, as DOS always gave a program
// its standard handles. Started with one of them closed, the first file the
// program opened would take its number: a listing meant for COMP.VUE could end
// up on standard input's number, or an archive being written on standard
// output's, where every printed line would land in it.
#pragma once

namespace dos {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it
// first thing in main(), before anything else opens a file.
void reopen_closed_standard_streams();

}  // namespace dos
