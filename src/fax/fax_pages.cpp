#include "fax/fax_pages.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <system_error>

#include "platform/child_process.h"

namespace pelmora {
namespace {

constexpr std::chrono::milliseconds kConversionLimit{10000};

// A strftime pattern that gives `text` as it is.
std::string EscapePercent(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace

std::string EfaxPagePattern(const std::string& folder, std::string_view registration) {
  std::string prefix;
  for (char c : registration) {
    if (c >= '0' && c <= '9') prefix += c;
    if (c >= 'A' && c <= 'Z') prefix += c;
    if (c >= 'a' && c <= 'z') prefix += static_cast<char>(c - 'a' + 'A');
  }
  if (!prefix.empty()) prefix += '_';
  return EscapePercent(folder) + "/" + prefix + "%Y-%m-%d_%H%M%S";
}

std::optional<int> EfaxPageNumber(const std::string& name) {
  static const std::regex pattern(R"((?:[A-Z0-9]+_)?\d{4}-\d\d-\d\d_\d{6}\.(\d{3}))");
  std::smatch match;
  if (!std::regex_match(name, match, pattern)) return std::nullopt;
  return std::stoi(match[1].str());
}

std::string RenameWholePage(const std::string& efax_path) {
  const std::filesystem::path path(efax_path);
  const std::optional<int> number = EfaxPageNumber(path.filename().string());
  if (!number) return efax_path;
  const std::string page =
      (path.parent_path() / path.stem()).string() + "_sida" + std::to_string(*number) + ".tif";
  std::error_code error;
  std::filesystem::rename(efax_path, page, error);
  return error ? efax_path : page;
}

void RemoveCutOffPages(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && EfaxPageNumber(entry.path().filename().string())) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

std::string PageBitmap(const std::string& tiff_path) {
  // The Windows build has no efix: its pages show as pages that cannot be shown.
  if (!kStartsPrograms) return "";
  // efix scales a page sent at 98 lines per inch to the same proportions as a fine one.
  return RunForOutput({"efix", "-o", "pbm", "-r", "204x196", tiff_path}, kConversionLimit)
      .value_or("");
}

}  // namespace pelmora
