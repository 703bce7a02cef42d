// zuberix: converts ZIP and ARC archives into LZH archives.
#include <string>
#include <vector>

#include "dos/standard_streams.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  dos::reopen_closed_standard_streams();
  return run::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
