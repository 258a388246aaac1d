#pragma once
// The parsers of this build, handed to the statement entry of the front
// end: the statement parsers of the session, account and maintenance
// statements (this folder's) beside the front end's own, and the DDL kind
// parsers the CREATE and ALTER dispatchers call. Every program that parses
// statements registers them once before its first parse (the server at
// start-up; tests, fuzz targets and benchmarks before they parse).

namespace trelun {

// Registers both sets; a second call does nothing. Safe from any thread.
void RegisterBuiltInParsers();

}  // namespace trelun
