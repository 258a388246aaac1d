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
inline constexpr uint32_t kClientFoundRows = 0x2;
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
inline constexpr uint16_t kStatusMoreResultsExist = 0x8;
inline constexpr uint16_t kStatusQueryWasSlow = 0x800;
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
inline constexpr uint8_t kComSleep = 0;
inline constexpr uint8_t kComQuit = 1;
inline constexpr uint8_t kComInitDb = 2;
inline constexpr uint8_t kComQuery = 3;
inline constexpr uint8_t kComFieldList = 4;
inline constexpr uint8_t kComCreateDb = 5;
inline constexpr uint8_t kComDropDb = 6;
inline constexpr uint8_t kComRefresh = 7;
inline constexpr uint8_t kComShutdown = 8;
inline constexpr uint8_t kComStatistics = 9;
inline constexpr uint8_t kComProcessInfo = 10;
inline constexpr uint8_t kComConnect = 11;
inline constexpr uint8_t kComProcessKill = 12;
inline constexpr uint8_t kComDebug = 13;
inline constexpr uint8_t kComPing = 14;
inline constexpr uint8_t kComTime = 15;
inline constexpr uint8_t kComDelayedInsert = 16;
inline constexpr uint8_t kComChangeUser = 17;
inline constexpr uint8_t kComBinlogDump = 18;
inline constexpr uint8_t kComTableDump = 19;
inline constexpr uint8_t kComConnectOut = 20;
inline constexpr uint8_t kComRegisterSlave = 21;
inline constexpr uint8_t kComStmtPrepare = 22;
inline constexpr uint8_t kComStmtExecute = 23;
inline constexpr uint8_t kComStmtSendLongData = 24;
inline constexpr uint8_t kComStmtClose = 25;
inline constexpr uint8_t kComStmtReset = 26;
inline constexpr uint8_t kComSetOption = 27;
inline constexpr uint8_t kComStmtFetch = 28;
inline constexpr uint8_t kComDaemon = 29;
inline constexpr uint8_t kComBinlogDumpGtid = 30;
inline constexpr uint8_t kComResetConnection = 31;
// COM_REFRESH flag: switch the log.
inline constexpr uint8_t kRefreshLog = 0x02;
// Internal commands of forwarded sessions: the next insert id, the next
// prepared statement's id.
inline constexpr uint8_t kComSetInsertId = 248;
inline constexpr uint8_t kComSetNextStatementId = 249;

// Session-state entry type of the current schema (CLIENT_SESSION_TRACK).
inline constexpr uint8_t kSessionTrackSchema = 1;

}  // namespace trelun::mysql
