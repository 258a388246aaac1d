#pragma once
// Lookups of the layers above with their own answers: a missing table is
// logged and reported as 302, a missing database number is 255.
#include <cstdint>
#include <functional>
#include <vector>

#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun {

// kOk and the object, or kTableNotFound (302) after one log line with the
// name and the database number.
[[nodiscard]] int32_t GetObjectInfo(const CDictionaryManage& dictionary, uint8_t database_no, const char* name,
                                    ObjectInfo** object);
// The database's number, kNoDatabase (255) when there is none.
uint8_t GetDatabaseNo(const CDictionaryManage& dictionary, const char* name);
// Views in the database's object map; 0 when the database does not exist.
int32_t CountViews(const CDictionaryManage& dictionary, const char* database_name);
// The ids of the user objects (id 100 or more) of every database that
// `keep` answers true for, in ascending order, each once.
std::vector<int32_t> UserObjectIds(const CDictionaryManage& dictionary,
                                   const std::function<bool(const ObjectInfo&)>& keep);

}  // namespace trelun
