/*
 * Loads a path as checked text in three steps: open and judge the file, read it whole, validate
 * the bytes. The first step to fail supplies the error code.
 */
#include "util/text_file.hpp"


#include "util/regular_file.hpp"
#include "util/unicode.hpp"

namespace vesk::util {

namespace {

class NotRegularCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vesk.file"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_a_regular_file() {
  // An error_code points to its category and categories compare by address, so this single
  // instance must outlive the codes made from it. The value is 1 because 0 would read as success.
  static const NotRegularCategory category;
  return {1, category};
}

Result<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  RegularFile file(path);
  switch (file.status()) {
    case RegularFile::Status::Open: break;
    case RegularFile::Status::NotRegular: return make_err(not_a_regular_file());
    case RegularFile::Status::Error:
      return make_err(std::error_code(file.error(), std::system_category()));
  }
  std::string text;
  if (!file.read_rest(text)) return make_err(std::error_code(file.error(), std::system_category()));
  if (!is_valid_utf8(text)) return make_err(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace vesk::util
