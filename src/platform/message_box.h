#pragma once
// Message boxes, behind an interface so that tests can answer them.

#include <string_view>

namespace pelmora {

enum class MessageIcon { Information, Error, Question };
// YesNo has No as its default button; Yes answers Ok, No (and Escape) Cancel.
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box; `caption` and `text` are Windows-1252.
  virtual MessageAnswer Show(std::string_view caption, std::string_view text, MessageIcon icon,
                             MessageButtons buttons) = 0;
};

}  // namespace pelmora
