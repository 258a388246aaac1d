#pragma once
// Server-side files of LOAD DATA INFILE and SELECT ... INTO OUTFILE: a
// name resolves inside the folder the server's file settings name, links
// followed, or not at all.
#include <string>

namespace trelun {

// The path a server-side file name stands for inside `folder` (a relative
// name is taken from there); false when it lies outside the folder or the
// folder is not set.
bool ServerFilePath(const std::string& folder, const std::string& name, std::string* path);

}  // namespace trelun
