#pragma once
// The creation and change times of a table record: day numbers counted
// from 1899-12-30 in the local time of the instant (its own zone offset,
// daylight saving included), to the microsecond.
namespace trelun {

double CreationDayNumber();

}  // namespace trelun
