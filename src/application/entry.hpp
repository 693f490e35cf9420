#pragma once

namespace vesk::application {

// The whole process: parse the command line, dispatch, write stdout then stderr once, and
// return the exit code.
int process_main(int argc, char** argv);

}  // namespace vesk::application
