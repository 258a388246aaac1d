#pragma once
// How a result code reaches a MySQL client: the MySQL error number of the
// same error where MySQL 5.7 has one, else MySQL's generic 1105 (the
// system's own number could collide with a MySQL number of another
// meaning), and the SQLSTATE MySQL 5.7 sends with that number.
#include <cstdint>

namespace trelun::mysql {

inline constexpr uint16_t kGenericErrorNumber = 1105;

struct MySqlError {
  uint16_t number;
  char sqlstate[6];
};

// The MySQL number for a result code.
uint16_t MySqlErrorNumberOf(int32_t code);
// MySQL 5.7's SQLSTATE for an error number; "HY000" for a number it does
// not list. Never null, always five characters.
const char* SqlStateOf(uint16_t number);
// Both at once.
MySqlError MySqlErrorOf(int32_t code);

}  // namespace trelun::mysql
