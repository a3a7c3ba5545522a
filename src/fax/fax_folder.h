#pragma once
// Where received fax pages are kept: a folder the user owns, $XDG_DATA_HOME/pelmora/fax, or
// ~/.local/share/pelmora/fax when XDG_DATA_HOME is not set.

#include <string>

namespace pelmora {

// The program's data folder, $XDG_DATA_HOME/pelmora or ~/.local/share/pelmora, where the fax
// folder and the history live; it may not exist yet. Empty when the user has no home folder.
std::string DataFolder();

// The folder's path; the folder may not exist yet. Empty when the user has no home folder.
std::string FaxFolder();

// Makes the folder and the ones above it, readable by the user alone. Raises InOutError, "File
// not found" for an empty path.
void MakeFaxFolder(const std::string& folder);

}  // namespace pelmora
