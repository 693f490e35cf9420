/*
 * Pins the SHA-256 and 64-bit FNV-1a helpers to fixed digests, so a change in either result fails
 * here. Both hashes are computed in one call and again through an incremental object, and the two
 * routes must agree. The prefixed text forms are checked as exact strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/hash.hpp"

namespace u = vesk::util;

namespace {

TEST(Hash, Sha256Vectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u::sha256_hex(c.input), c.hex);
    // The same digest fed in uneven pieces.
    u::Sha256 h;
    // Pieces of 7 bytes never divide SHA-256's 64-byte block evenly, so partial blocks must carry
    // over between updates. Empty input skips the loop and finishes an untouched object.
    for (std::size_t i = 0; i < c.input.size(); i += 7)
      h.update(std::string_view(c.input).substr(i, 7));
    EXPECT_EQ(h.finish_hex(), c.hex);
  }
  EXPECT_EQ(u::sha256_text("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hash, Fnv1a64Vectors) {
  EXPECT_EQ(u::fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(u::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(u::fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(u::fnv1a64_text(u::fnv1a64("")), "fnv1a64:cbf29ce484222325");
  // Small values are zero-padded to 16 hex digits.
  EXPECT_EQ(u::fnv1a64_text(0x1f), "fnv1a64:000000000000001f");
  u::Fnv1a64 h;
  h.update("foo").update_byte('b').update("ar");
  EXPECT_EQ(h.value(), u::fnv1a64("foobar"));
  // Token-hash style input with NUL separators.
  EXPECT_EQ(u::fnv1a64(std::string("Def\0def\0", 8)),
            u::Fnv1a64().update("Def").update_byte(0).update("def").update_byte(0).value());
}

}  // namespace
