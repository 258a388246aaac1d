#pragma once
// The column-type helpers every builder of catalogue descriptors uses: the
// value type of a MySQL column type code, the class in which values of
// different types meet, and the column entry made from a full definition.
#include <cstdint>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"

namespace trelun {

// The ValueType of a MySQL protocol column type code; 0 for codes without
// one. The binary flag matters only for the blob codes (249 to 252: BLOB
// with it, TEXT without), the declared length only for BIT.
uint8_t ConvertMySQLType(uint8_t mysql_type, uint8_t binary, uint32_t length);

// The class of a ValueType in which values of different types are compared
// and hashed: 1 numbers and dates, 2 VARCHAR and BLOB, 5 NULL, 0 the rest.
uint8_t GetValueTypeClass(uint8_t value_type);

// Fills `field` from `definition`: numbers, flags and the first 32 bytes of
// the name; the value type derived from the MySQL type when the definition
// has none; a length above 255 kept as 0.
void MakeFieldInfo(const TableFieldInfo& definition, FieldInfo* field);

}  // namespace trelun
