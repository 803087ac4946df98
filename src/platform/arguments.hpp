#pragma once

// The program's command line, recorded once.

#include <string>
#include <vector>

namespace platform {

// `main` records the command line once; everything after reads it from here.
void remember_process_arguments(int argc, char** argv);

// The arguments in order, the program path first; empty before they were recorded.
std::vector<std::string> process_arguments();

}  // namespace platform
