// A client program on the client library, for end-to-end tests:
//   trelun_client_open <connection name | 127.0.0.1:port> <user> <password> <database>
// opens the connection by name (or by address), switches to the database
// and logs out, printing one line per step: "open <code>", "use <code>
// <database number>", "close".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/connection/native_connection.h"
#include "client/trace/client_trace_log.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <name | 127.0.0.1:port> <user> <password> <database>\n", argv[0]);
    return 2;
  }
  trelun::client::ProcessTraceLog();
  const std::string target = argv[1];
  int32_t code = 0;
  {
    trelun::client::NativeConnection connection;
    const size_t colon = target.find(':');
    if (colon == std::string::npos) {
      code = connection.Open(target, argv[2], argv[3]);
    } else {
      code = connection.OpenAddress(target.substr(0, colon), static_cast<uint32_t>(std::atoi(target.c_str() + colon + 1)),
                                    argv[2], argv[3]);
    }
    std::printf("open %d\n", code);
    if (code == 0) {
      code = connection.UseDatabase(argv[4]);
      std::printf("use %d %d\n", code, connection.database_number());
      connection.Close();
      std::printf("close\n");
    }
  }
  trelun::client::StopProcessTraceLog();
  return 0;
}
