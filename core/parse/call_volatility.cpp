/*
 * Judges a call by its function code; only NOW's code also needs the sub-code, which tells SYSDATE
 * from NOW. A code not listed counts as fixed.
 */
#include "core/parse/call_volatility.h"

#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr uint8_t kSysdateSubCode = 1;  // of NOW's code
constexpr uint8_t kLoadFile = 197;

}  // namespace

bool AnswersAnewEachCall(uint8_t code, uint8_t sub_code) {
  using namespace function_code;
  // Covers the five lock functions, 240 to 244, which must stay contiguous.
  if (code >= kGetLock && code <= kReleaseAllLocks) return true;
  switch (code) {
    case kNow:
      return sub_code == kSysdateSubCode;
    case kSequenceMark:
    case kNextValue:
    case kCurrentValue:
    case kCheckChild:
    case kConnectionId:
    case kFoundRows:
    case kRowCount:
    case kLastInsertId:
    case kUuid:
    case kRand:
    case kSleep:
    case kLoadFile:
      return true;
    default:
      return false;
  }
}

}  // namespace trelun
