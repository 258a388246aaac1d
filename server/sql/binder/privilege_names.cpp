/*
 * Maps a privilege mask to its display word by using the index of the lowest set bit in a 32-entry
 * table.
 */
#include "server/sql/binder/privilege_names.h"

#include <bit>

namespace trelun {
namespace {

// Bit n - 1 of a mask is word n - 1 here.
constexpr const char* kWords[32] = {
    "SUPER",       "CREATE TABLESPACE", "CREATE",         "ALTER",          "DROP",
    "EVENT",       "TRIGGER",           "SELECT",         "INSERT",         "UPDATE",
    "DELETE",      "INDEX",             "CREATE USER",    "CREATE VIEW",    "PROCESS",
    "LOCK TABLES", "SHOW DATABASES",    "SHOW VIEW",      "REFERENCES",     "SHUTDOWN",
    "CREATE TEMPORARY TABLES",          "ALTER ROUTINE",  "CREATE ROUTINE", "EXECUTE",
    "FILE",        "PRIVILEGE 26",      "RELOAD",         "REPLICATION CLIENT",
    "REPLICATION SLAVE",                "GRANT OPTION",   "PRIVILEGE 31",   "PRIVILEGE 32",
};

}  // namespace

// Zero is caught first because countr_zero(0) is 32, one past the table's end. Higher bits are
// ignored: 0x300 has its lowest bit at index 8, giving INSERT.
const char* PrivilegeWord(uint32_t bits) { return bits == 0 ? "USAGE" : kWords[std::countr_zero(bits)]; }

}  // namespace trelun
