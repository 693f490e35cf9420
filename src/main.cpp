#include "application/entry.hpp"

int main(int argc, char** argv) { return vesk::application::process_main(argc, argv); }
