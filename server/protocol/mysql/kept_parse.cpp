/*
 * Copies a parsed document out of the arena and back into a session's work buffer, so that a later
 * execution can skip the parse. Keep stores the document's bytes, the marker positions and the
 * statement's offsets; Restore reserves the buffer, attaches the arena to it, lays the bytes in
 * and fills the ParsedStatement. The statement's text is not stored, so Restore needs the same
 * text again.
 */
#include "server/protocol/mysql/kept_parse.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/protocol/mysql/statement_parse.h"

namespace trelun::mysql {

void KeptParse::Keep(const CServiceBson& arena, const ParsedStatement& parsed, std::string_view text,
                     const ParseKey& key) {
  // Emptied first, so that the early return below leaves nothing of an earlier statement behind.
  Forget();
  // A parse that left sections, objects or holders, or read a cleaned copy
  // of the text, is not whole in the main part's bytes.
  const bool whole = arena.SectionCount() == 0 && arena.TempSectionCount() == 0 && arena.ObjectCount() == 0 &&
                     arena.HolderCount() == 0 && arena.BaseOffset() == 0 && arena.GetBuffer() != nullptr;
  // Restore cuts the statement out by these offsets, so parsed.text must begin exactly start bytes
  // into text: with start 3 it must point at text.data() + 3.
  const bool inside_text = parsed.text.data() >= text.data() && parsed.start <= parsed.end &&
                           parsed.end <= text.size() && parsed.text.data() == text.data() + parsed.start;
  if (!whole || !inside_text || parsed.empty || parsed.routine) return;
  const uint8_t* bytes = arena.GetBuffer();
  document_.assign(bytes, bytes + arena.Length());
  markers_ = parsed.placeholder_records;
  start_ = parsed.start;
  end_ = parsed.end;
  first_word_ = parsed.first_word;
  key_ = key;
  kept_ = true;
}

void KeptParse::Forget() {
  kept_ = false;
  document_.clear();
  markers_.clear();
}

int32_t KeptParse::Restore(CServiceBson& arena, ParseWorkBuffer& buffer, std::string_view text,
                           ParsedStatement* out, uint64_t room) const {
  if (!kept_ || end_ > text.size()) return kBadArgument;
  // Room for the document and what the attach sets aside behind it.
  const uint64_t need = std::max<uint64_t>(WorkBufferNeed(text.size()),
                                           document_.size() + uint64_t{2} * CServiceBson::kAttachReserve + room);
  if (int32_t code = buffer.Reserve(need); code != kOk) return code;
  const auto length = static_cast<uint32_t>(document_.size());
  if (int32_t code = arena.AttachWorkBuffer(buffer.limit_mb(), buffer.data(), buffer.size(), length); code != kOk) {
    return code;
  }
  std::memcpy(buffer.data(), document_.data(), document_.size());
  // A view into the caller's text, which must outlive the use of out.
  out->text = text.substr(start_, end_ - start_);
  out->start = start_;
  out->end = end_;
  out->next = 0;
  out->routine = false;
  out->empty = false;
  out->first_word = first_word_;
  out->placeholders = static_cast<int32_t>(markers_.size());
  out->placeholder_records = markers_;
  return kOk;
}

}  // namespace trelun::mysql
