#pragma once

// Where the binary under test, the checkout, its repository and the test program's `data/`
// folder lie. The build generates the one file of each test program that defines them, so no
// other test source holds the checkout's path and another checkout's build takes those objects
// from the compiler cache. Each is a constant, usable in another file's static initializers.

namespace vesk::testing::build_paths {
extern const char* const binary;
extern const char* const source_dir;
extern const char* const repository_dir;
extern const char* const test_data;
}  // namespace vesk::testing::build_paths

#define VESK_BINARY (::vesk::testing::build_paths::binary)
#define VESK_SOURCE_DIR (::vesk::testing::build_paths::source_dir)
#define VESK_REPOSITORY_DIR (::vesk::testing::build_paths::repository_dir)
#define VESK_TEST_DATA (::vesk::testing::build_paths::test_data)
