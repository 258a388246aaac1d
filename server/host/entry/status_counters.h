#pragma once
// The server-wide status counters (the statement counters the status view
// shows and the MySQL protocol's byte and command counts) start every run
// of the server at 0 and are set back to 0 when the attach is undone, as
// FLUSH STATUS does without a session.
namespace trelun {

void ResetStatusCounters();

}  // namespace trelun
