#include "core/session/temp_result_holder.h"

namespace trelun {

void TempResultHolder::Release(TempResultHolder* holder) {
  delete holder->object;
  holder->object = nullptr;
  delete holder->hash_map;
  holder->hash_map = nullptr;
  delete holder->pool;
  holder->pool = nullptr;
  holder->cells.Free();
}

}  // namespace trelun
