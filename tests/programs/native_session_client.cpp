// A client of the native protocol for the end-to-end tests, as a user's
// first program would be: it logs in with a challenge, switches database,
// commits and logs out, printing one line per step ("<step> <reply type>
// <value>"). With a capture file, every byte it sent and received is
// written there.
//
//   native_session_client <port> <user> <password> <database> [capture]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/protocol/tests/support/native_client.h"

namespace {

using trelun::native::testing::NativeClient;
using trelun::native::testing::NativeReply;

void Print(const char* step, const NativeReply& reply) {
  std::printf("%s %u %u\n", step, static_cast<unsigned>(reply.header.command), static_cast<unsigned>(reply.header.value));
}

int Session(NativeClient& client, const std::string& user, const std::string& password, const std::string& database) {
  NativeReply reply;
  if (!client.Login(user, password, &reply)) return 3;
  Print("login", reply);
  if (reply.header.command != trelun::formats::kNativeReplySuccess) return 0;
  if (!client.Use(database, &reply)) return 3;
  std::printf("use %u %u database %u\n", static_cast<unsigned>(reply.header.command),
              static_cast<unsigned>(reply.header.value), static_cast<unsigned>(reply.header.option));
  if (!client.Ask(17, &reply)) return 3;
  Print("commit", reply);
  if (!client.Logout(user, &reply)) return 3;
  Print("logout", reply);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <port> <user> <password> <database> [capture]\n", argv[0]);
    return 2;
  }
  NativeClient client;
  if (!client.Connect(static_cast<uint16_t>(std::atoi(argv[1])))) {
    std::fprintf(stderr, "cannot connect to port %s\n", argv[1]);
    return 3;
  }
  std::vector<uint8_t> capture;
  client.CaptureInto(&capture);
  const int code = Session(client, argv[2], argv[3], argv[4]);
  if (argc > 5) {
    if (FILE* out = std::fopen(argv[5], "wb"); out != nullptr) {
      std::fwrite(capture.data(), 1, capture.size(), out);
      std::fclose(out);
    }
  }
  std::fflush(stdout);
  return code;
}
