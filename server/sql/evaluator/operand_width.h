#pragma once
// The refusal of a row whose width is not the one its comparison needs:
// (a, b) = (1, 2, 3), (a, b) IN ((1, 2, 3)), (a, b) IN (SELECT x ...),
// (a, b) = 1. The message names the width the left operand has, as MySQL's
// "Operand should contain N column(s)" does.
#include <cstdint>

namespace trelun {

struct CExecuteContext;

// kOperandColumnCount with `width` written into the context's message, for
// a code that says two row widths differ (kFieldNumberError); any other
// code unchanged.
int32_t OperandWidthRefusal(CExecuteContext* context, int32_t code, uint32_t width);

}  // namespace trelun
