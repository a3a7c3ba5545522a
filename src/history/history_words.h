#pragma once
// The words of the history as both kinds of store index and search them: what counts as a word,
// how a registration number is indexed and how typed search words are split. Windows-1252.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Whether a Windows-1252 byte is a letter or a digit, kept in words; every other character
// (punctuation, symbols such as the euro sign, controls) parts them.
bool IsWordByte(unsigned char c);

// The registration number as it is indexed: whole, and its letters and digits apart, so that
// "ABC123", "abc 123" and "123" all find it.
std::string RegistrationWords(std::string_view registration);

// The blank-separated pieces of what the user typed that hold a word; a piece of punctuation or
// symbols alone holds none and is left out. A zero byte parts pieces as a blank does.
std::vector<std::string_view> SearchPieces(std::string_view typed);

// The words of `text`, in small letters (Å becomes å, not a), in order, repeats kept.
std::vector<std::string> LowerWords(std::string_view text);

}  // namespace pelmora
