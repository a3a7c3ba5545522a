#pragma once
// Whether the text read from a page is the text that was sent on it, within what a reader of
// printed text gets wrong: at most 2 % of the characters, with blanks and line breaks in runs
// counted as one blank, since the reader may lay lines out differently.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "page_text/page_text.h"
#include "platform/cp1252.h"

namespace pelmora::test_support {

inline std::string Words(std::string_view text) {
  std::string words;
  for (const char ch : text) {
    const bool blank = ch == ' ' || ch == '\n' || ch == '\t';
    if (blank) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += ch;
    }
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// Characters inserted, removed or changed to turn one into the other.
inline std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// `read` is `sent_text` (both Windows-1252), at most 2 % of its characters wrong. The count wrong
// is recorded with the test.
inline testing::AssertionResult ReadsAsSent(const std::string& sent_text, const PageText& read) {
  const std::string sent = Words(sent_text);
  const std::size_t wrong = EditDistance(sent, Words(read.text));
  testing::Test::RecordProperty("wrong",
                                std::to_string(wrong) + " of " + std::to_string(sent.size()));
  if (wrong * 50 <= sent.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << wrong << " of " << sent.size() << " wrong; sent:\n"
         << Cp1252ToUtf8(sent_text) << "\nread:\n"
         << Cp1252ToUtf8(read.text) << "\nnote: " << Cp1252ToUtf8(read.note);
}

}  // namespace pelmora::test_support
