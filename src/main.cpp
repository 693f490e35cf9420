#include "application/entry.hpp"

namespace {

// Before every initializer, the libraries' too: an allocation they cannot meet under a tight
// address-space cap ends with the same message as one during the run, not with an abort.
void install_early(int, char**, char**) { vesk::application::install_out_of_memory_handler(); }

[[gnu::used, gnu::section(".preinit_array")]] void (*const early_handlers)(int, char**, char**) =
    install_early;

}  // namespace

int main(int argc, char** argv) { return vesk::application::process_main(argc, argv); }
