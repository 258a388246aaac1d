#pragma once
// Files the persistence service leaves in the redo folder beside the group
// files, read by both services.
namespace trelun::formats {

// Left by the first set-up of the log: group files gone while it stays are
// refused, never made again silently.
inline constexpr const char* kRedoMadeMark = "redo-log-made";
// Left by a start that, as the operator asked, made damaged or missing
// group files again empty: the data files may hold an index block without
// the blocks it links to (they were only in the log given up), so the
// server's next start checks every index as after an unclean stop and
// takes the mark away once that is done.
inline constexpr const char* kRedoDiscardedMark = "redo-log-discarded";

}  // namespace trelun::formats
