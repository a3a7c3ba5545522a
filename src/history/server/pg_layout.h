#pragma once
// The shared history's layout on the server, in a schema of its own (pelmora): made on a server
// that has none, upgraded a version at a time, and left alone when a newer program made it.

namespace pelmora::server {

class Connection;

// Brings the layout to this program's version. False, with nothing changed, when the server's is
// newer. Throws ServerError.
bool MakeLayout(Connection& connection);

}  // namespace pelmora::server
