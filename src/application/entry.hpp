#pragma once

#include <csignal>
#include <string_view>
#include <system_error>

#include "application/outcome.hpp"
#include "util/result.hpp"

namespace vesk::application {

// The whole process: parse the command line, dispatch, write stdout then stderr once, and
// return the exit code. Runs with a stack of `util::kThreadStackBytes`, since the calling thread
// also executes worker-pool tasks and parsing recurses with syntax nesting: on the process's own
// stack, its limit raised to that, else on a thread of its own.
int process_main(int argc, char** argv);

// From here on, an allocation that cannot be met ends the process with "vesk: error: out of
// memory" on standard error and exit code 2, instead of an abort without a word.
void install_out_of_memory_handler();

// What `write_command_result` returns when the reader of its output has gone (a closed pipe, as
// after `| head -1`): `process_main` then ends the process by SIGPIPE, as other command-line
// tools end there, and this is the status should the signal not end it.
inline constexpr int kReaderGone = 128 + SIGPIPE;

// Writes a subcommand's result: on success stdout, then stderr when present, then its
// `after_stdout` work and that work's text on stderr, returning the outcome's exit code; on
// error "vesk: error: {}\n" to stderr and 2. A write that meets a closed pipe stops without a word
// and returns `kReaderGone`; any other failed write reports "failed printing to stdout: {}" (or
// stderr) on `stderr_fd` and returns 101.
int write_command_result(const Result<CommandOutcome, AppError>& result, int stdout_fd,
                         int stderr_fd);

}  // namespace vesk::application
