/*
 * Gives names to the keyword ids that ClassifyWord returns, so that readers compare a word's id
 * with a constant. The values have to equal those of keyword_list.inc, since the lookup returns
 * the id stored there; a differing value would still compile, and the comparison would miss its
 * word. They are all 100 or above, which keeps them apart from the token codes.
 */
#pragma once
// Named ids of the keywords the statement entry and its readers compare
// against; the full list with every id is keyword_list.inc.
#include "core/parse/keyword_table.h"

namespace trelun::keyword {
// The ids from here to kTable run without a gap, beginning at kFirstKeywordID.
inline constexpr KeywordID kSelect = 100;
inline constexpr KeywordID kShow = 101;
inline constexpr KeywordID kInsert = 102;
inline constexpr KeywordID kDelete = 103;
inline constexpr KeywordID kUpdate = 104;
inline constexpr KeywordID kCreate = 105;
inline constexpr KeywordID kDrop = 106;
inline constexpr KeywordID kAlter = 107;
inline constexpr KeywordID kGrant = 108;
inline constexpr KeywordID kRevoke = 109;
inline constexpr KeywordID kRename = 110;
inline constexpr KeywordID kSet = 111;
inline constexpr KeywordID kTruncate = 112;
inline constexpr KeywordID kBegin = 113;
inline constexpr KeywordID kStart = 114;
inline constexpr KeywordID kCommit = 115;
inline constexpr KeywordID kRollback = 116;
inline constexpr KeywordID kExplain = 117;
inline constexpr KeywordID kPrepare = 118;
inline constexpr KeywordID kExecute = 119;
inline constexpr KeywordID kDeallocate = 120;
inline constexpr KeywordID kDescribe = 121;
// DESC and DESCRIBE have separate ids, so a reader that takes both must compare with both.
inline constexpr KeywordID kDesc = 122;
inline constexpr KeywordID kUse = 123;
inline constexpr KeywordID kFlush = 124;
inline constexpr KeywordID kReset = 125;
inline constexpr KeywordID kTable = 126;
// From here on the ids have gaps, so a range test would take in other words: kIf, kNot, kExists
// and kLike lie between kAs and kWith.
inline constexpr KeywordID kAs = 172;
inline constexpr KeywordID kWith = 184;
inline constexpr KeywordID kBy = 190;
inline constexpr KeywordID kTrigger = 203;
inline constexpr KeywordID kDatabase = 225;
inline constexpr KeywordID kPassword = 252;
inline constexpr KeywordID kFor = 307;
inline constexpr KeywordID kTables = 318;
inline constexpr KeywordID kNew = 372;
inline constexpr KeywordID kOld = 373;
inline constexpr KeywordID kIdentified = 388;
inline constexpr KeywordID kKill = 390;
inline constexpr KeywordID kSchema = 435;
inline constexpr KeywordID kReplace = 448;
inline constexpr KeywordID kLock = 492;
inline constexpr KeywordID kAnalyze = 553;
inline constexpr KeywordID kSavepoint = 588;
inline constexpr KeywordID kRelease = 589;
inline constexpr KeywordID kLoad = 656;
inline constexpr KeywordID kUnlock = 703;
inline constexpr KeywordID kFix = 742;
inline constexpr KeywordID kCall = 1000;
inline constexpr KeywordID kDo = 1008;
// Words the expression parser compares against.
inline constexpr KeywordID kIf = 173;
inline constexpr KeywordID kNot = 174;
inline constexpr KeywordID kExists = 175;
inline constexpr KeywordID kLike = 178;
inline constexpr KeywordID kRegexp = 1052;
inline constexpr KeywordID kRlike = 1053;
inline constexpr KeywordID kPrior = 194;
inline constexpr KeywordID kAll = 206;
// The signs && and || arrive as token::kAndAnd and token::kConcatPipes, not as this id or kOr.
inline constexpr KeywordID kAnd = 207;
inline constexpr KeywordID kOr = 208;
inline constexpr KeywordID kBetween = 210;
inline constexpr KeywordID kIs = 214;
inline constexpr KeywordID kNull = 272;
inline constexpr KeywordID kBinary = 275;
inline constexpr KeywordID kAny = 282;
inline constexpr KeywordID kIn = 283;
// The sign % arrives as token::kPercent, so it never compares equal to this id.
inline constexpr KeywordID kMod = 351;
inline constexpr KeywordID kInterval = 414;
inline constexpr KeywordID kDiv = 640;
inline constexpr KeywordID kTrue = 675;
inline constexpr KeywordID kFalse = 676;
inline constexpr KeywordID kXor = 680;
inline constexpr KeywordID kUnknown = 747;
inline constexpr KeywordID kSimilarity = 1044;
// IntroducerWordSet answers kNone for this word, so a reader has to recognise it by this id.
inline constexpr KeywordID kUnderscoreBinary = 1057;
inline constexpr KeywordID kUnderscoreUtf8 = 1060;
inline constexpr KeywordID kUnderscoreUtf8mb4 = 1061;
inline constexpr KeywordID kUnderscoreGbk = 1063;
inline constexpr KeywordID kUnderscoreGb18030 = 1064;
}  // namespace trelun::keyword
