#pragma once
// LOAD DATA LOCAL INFILE over the MySQL protocol: the server asks the
// client for the file the statement names (a 0xFB packet with the name) and
// takes the packets the client sends until an empty one.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun::mysql {

class CMySQLSession;

// Whether the client said at login that it sends local files.
bool ClientSendsLocalFiles(const CMySQLSession& session);

// The file's bytes appended to `out`: kOk, kNetworkDown when the
// connection failed, or kLocalFileTooLarge past `limit` bytes (the rest of
// the transfer is read and dropped, so the connection stays usable).
[[nodiscard]] int32_t ReceiveLocalFile(CMySQLSession& session, std::string_view name, uint64_t limit,
                                       std::string* out);

}  // namespace trelun::mysql
