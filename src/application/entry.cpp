#include "application/entry.hpp"

#include <cstdio>

namespace vesk::application {

int process_main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("vesk 0.3.0\n", stdout);
  return 0;
}

}  // namespace vesk::application
