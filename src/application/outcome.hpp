#pragma once

// What a subcommand hands back to the process entry: its whole output, or the one
// application error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "util/text_stream.hpp"

namespace vesk::knowledge {
struct KnowledgeProfileError;
}
namespace vesk::config {
struct ConfigError;
}
namespace vesk::analysis {
struct LoadError;
}

namespace vesk::application {

// The one error that reaches the process entry, which prints "vesk: error: {display()}" and
// exits with code 2.
//
// `Config` and `KnowledgeProfile` wrap the narrower errors of configuration loading
// (config::ConfigError) and knowledge-profile resolution (knowledge::KnowledgeProfileError).
// Their display text is all that is ever shown, so the variants keep that text, and this header
// needs no more than a forward declaration of each wrapped type. Build them with the
// AppError::config / AppError::knowledge_profile overloads that take the wrapped error (defined
// in outcome.cpp, the one place that includes the error's header); the text overloads serve
// tests and errors that exist only as text.
struct AppError {
  struct Config {
    std::string text;
  };
  struct Message {
    std::string text;
  };
  struct KnowledgeProfile {
    std::string text;
  };
  struct Io {
    std::filesystem::path path;
    std::error_code error;
  };
  // The reader of standard output went away while the baseline was written there: the process
  // ends as it does when the report meets a closed pipe, without a word.
  struct OutputClosed {};
  using Variant = std::variant<Config, Message, KnowledgeProfile, Io, OutputClosed>;

  Variant value;
  // Advice printed after the error as "vesk: hint: {hint}", where the error has one.
  std::optional<std::string> hint;

  AppError(Config v) : value(std::move(v)) {}
  AppError(Message v) : value(std::move(v)) {}
  AppError(KnowledgeProfile v) : value(std::move(v)) {}
  AppError(Io v) : value(std::move(v)) {}
  AppError(OutputClosed v) : value(v) {}

  static AppError message(std::string text) { return Message{std::move(text)}; }
  static AppError config(std::string display_text) { return Config{std::move(display_text)}; }
  static AppError config(const config::ConfigError& error);
  static AppError knowledge_profile(std::string display_text) {
    return KnowledgeProfile{std::move(display_text)};
  }
  static AppError knowledge_profile(const knowledge::KnowledgeProfileError& error);
  // Each kind of load failure as the variant that shows it: a configuration or knowledge-profile
  // error as itself, a message as a Message, an unlistable directory as Io.
  static AppError load(const analysis::LoadError& error);
  // A copy of the path and the operating system's error.
  static AppError io(const std::filesystem::path& path, std::error_code error) {
    return Io{path, error};
  }

  // "io error on {}: {}", or the wrapped text. Paths are
  // shown as given, bytes that are not UTF-8 as U+FFFD.
  std::string display() const;
};

// The result of one subcommand. Nothing is printed while a subcommand's analysis runs; the
// process entry writes `stdout_text` unchanged (then runs `stdout_writer`), then writes
// `stderr_text` when present, then runs `after_stdout` and writes what it returns to stderr,
// then exits with `exit_code`.
struct CommandOutcome {
  std::string stdout_text;
  std::optional<std::string> stderr_text;  // absent rather than empty
  std::uint8_t exit_code = 0;
  // A document too large to hold whole: written after `stdout_text`, piece by piece as it is
  // made, by this writer, which owns what it reads. It stops when the sink refuses a piece, and
  // gives the error of a document it could not make.
  std::function<std::optional<AppError>(util::TextSink)> stdout_writer;
  // Work that must not come before the report (the analysis cache's store, which could fill the
  // disk the report goes to): run once standard output and `stderr_text` are written, or
  // standard output has failed. What it returns follows `stderr_text` on standard error.
  std::function<std::optional<std::string>()> after_stdout;
};

}  // namespace vesk::application
