// The one error type of the platform layer: a number, the source that raised it and a
// description, as the runtime's own errors carry them.
// A host program meets it as an exception: Form::load raises it when the window cannot
// be opened, and members raise it for values they refuse. Catch host::Error (or any
// exception) around load(); inside a catch block DescribeCurrentException() gives the
// one line to show. Errors that escape an event handler stop at the loop, which reports
// them on stderr (MessageLoop::setErrorSink to take them elsewhere).
#pragma once

#include <stdexcept>
#include <string>

namespace host {

class Error : public std::runtime_error {
 public:
  Error(int number, std::string source, std::string description)
      : std::runtime_error(source + ": " + description),
        number_(number), source_(std::move(source)), description_(std::move(description)) {}
  int number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

 private:
  int number_;
  std::string source_, description_;
};

// One line describing the exception being handled: number, source and description of a
// platform error, the message of any other. Call it from inside a catch block.
std::string DescribeCurrentException();

// Numbers the runtime uses for the errors the layers raise.
constexpr int kErrOverflow = 6;
constexpr int kErrOutOfMemory = 7;
constexpr int kErrSubscript = 9;
constexpr int kErrTypeMismatch = 13;
constexpr int kErrFileEnd = 53;
constexpr int kErrInvalidProperty = 380;
// Failures of this host's own, beyond the runtime's numbers.
constexpr int kErrNoSuchControl = 1001;
constexpr int kErrCannotOpenWindow = 1002;

}  // namespace host
