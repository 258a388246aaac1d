#pragma once
// The first records that CREATE, DROP and ALTER statements begin with,
// appended to the statement arena and named by the statement head.
#include <cstdint>

namespace trelun {

class ServerSqlParser;

// A DdlObjectRecord of `group` and `action`; the statement becomes an
// administration statement (class 32).
[[nodiscard]] int32_t AppendDdlObject(ServerSqlParser& parser, uint8_t group, uint8_t action, uint32_t& handle);
// A zeroed detail record of `size` bytes, named by the DdlObjectRecord.
[[nodiscard]] int32_t AppendDdlDetail(ServerSqlParser& parser, uint32_t ddlObject, uint32_t size, uint32_t& detail);
// A CreateRecord of `kind` with a zeroed definition record of `size` bytes
// behind it.
[[nodiscard]] int32_t AppendCreateRecord(ServerSqlParser& parser, uint8_t kind, uint32_t size, uint32_t& create,
                                         uint32_t& definition);

}  // namespace trelun
