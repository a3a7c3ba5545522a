#pragma once
// The few kinds of failure the program raises. Messages are Windows-1252 bytes, as everything in
// the core; the window layer converts them when it shows them.

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelmora {

// Any failure the program reports to the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed operation on a file or device, with the Windows error code it stands for.
class InOutError : public Error {
 public:
  explicit InOutError(int code);
  // The same failure told in words of our own where the code's message would not say what to do.
  InOutError(int code, const std::string& message) : Error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The message the run time gives an I/O error code ("File not found", "I/O error 103", ...).
std::string InOutErrorMessage(int code);

// A text that the whole-number rule does not accept.
class ConvertError : public Error {
 public:
  using Error::Error;
};

// A write to the settings file that could not be done.
class IniWriteError : public Error {
 public:
  using Error::Error;
};

// The text the error box shows: a full stop is added when the message's last character comes
// after '.' in character order, so none follows '.', '!', ')' or a blank.
std::string ErrorBoxText(std::string_view message);

}  // namespace pelmora
