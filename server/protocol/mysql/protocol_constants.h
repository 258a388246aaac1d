#pragma once
// Numbers of the MySQL client/server protocol 4.1 that this server speaks.
#include <cstddef>
#include <cstdint>

namespace trelun::mysql {

// Packet framing.
inline constexpr size_t kPacketHeaderSize = 4;           // 3-byte length, sequence number
inline constexpr size_t kFrameHeaderSize = 7;            // compressed frame: 3-byte length, sequence, 3-byte inflated length
inline constexpr uint32_t kMaxPacketPiece = 0xFFFFFF;    // longest payload of one packet; longer payloads are split
inline constexpr uint32_t kHandshakeResponseLimit = 4096;

// Capability flags.
inline constexpr uint32_t kClientLongPassword = 0x1;
inline constexpr uint32_t kClientConnectWithDb = 0x8;
inline constexpr uint32_t kClientCompress = 0x20;
inline constexpr uint32_t kClientOdbc = 0x40;
inline constexpr uint32_t kClientProtocol41 = 0x200;
inline constexpr uint32_t kClientSsl = 0x800;
inline constexpr uint32_t kClientSecureConnection = 0x8000;
inline constexpr uint32_t kClientMultiStatements = 0x10000;
inline constexpr uint32_t kClientMultiResults = 0x20000;
inline constexpr uint32_t kClientPluginAuth = 0x80000;
inline constexpr uint32_t kClientConnectAttrs = 0x100000;
inline constexpr uint32_t kClientPluginAuthLenencData = 0x200000;
inline constexpr uint32_t kClientSessionTrack = 0x800000;
inline constexpr uint32_t kClientDeprecateEof = 0x1000000;
// What the server announces: CLIENT_COMPRESS is added when compression is
// enabled; CLIENT_SSL never is (there is no TLS layer behind it).
inline constexpr uint32_t kServerCapabilities = 0x81FFF7DF;

// Status flags.
inline constexpr uint16_t kStatusInTransaction = 0x1;
inline constexpr uint16_t kStatusAutocommit = 0x2;
inline constexpr uint16_t kStatusSessionStateChanged = 0x4000;

inline constexpr uint8_t kProtocolVersion = 10;
inline constexpr uint8_t kGreetingCharset = 33;  // utf8_general_ci
inline constexpr char kNativePasswordMethod[] = "mysql_native_password";
inline constexpr size_t kGreetingVersionLimit = 60;

// Packet heads.
inline constexpr uint8_t kOkHead = 0x00;
inline constexpr uint8_t kEofHead = 0xFE;
inline constexpr uint8_t kErrHead = 0xFF;
inline constexpr uint8_t kAuthSwitchHead = 0xFE;

// Commands.
inline constexpr uint8_t kComQuit = 1;
inline constexpr uint8_t kComInitDb = 2;
inline constexpr uint8_t kComQuery = 3;
inline constexpr uint8_t kComPing = 14;

// Session-state entry type of the current schema (CLIENT_SESSION_TRACK).
inline constexpr uint8_t kSessionTrackSchema = 1;

}  // namespace trelun::mysql
