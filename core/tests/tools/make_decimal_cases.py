#!/usr/bin/env python3
"""Writes core/tests/data/decimal_cases.txt, the reference results of the
DECIMAL operations on random operands. Run by hand after a deliberate change
of the rounding rules; the tests only read the table.

The results come from Python's decimal module (ROUND_HALF_UP) and exact
integers, following the same rounding steps as the server:
  - sums: operands of unequal scale are first brought to a common scale; when
    that would need more than 36 digits, both are rounded half up to the scale
    that keeps 36 digits of the larger one; the sum is rounded to 36 digits;
  - products: exact when either scale is 0 or the scales add up to less than
    9 and 36 digits suffice; otherwise at least max(9, scale a, scale b)
    fraction digits are kept and 36 digits at most;
  - quotients: 36 significant digits, half up, trailing zeros kept;
  - remainders: exact at the larger scale, sign of the dividend;
  - text: 36 significant digits, half up, scale = fraction digits kept.

Line format: "<op> <operand> [<operand>] <expected>" where operands are
"<coefficient>e<exponent>" texts and the expected value is "[-]digits@scale",
"NULL", "empty", or for cmp the order -1, 0 or 1.
"""

import decimal
import os
import random
from decimal import Decimal, ROUND_HALF_UP

MAX_DIGITS = 36
MIN_SCALE, MAX_SCALE = -127, 127

random.seed(20261216)
decimal.setcontext(decimal.Context(prec=1000, rounding=ROUND_HALF_UP, Emin=-999999, Emax=999999))


def digits(n):
    return 0 if n == 0 else len(str(n))


def round_drop(coef, drop):
    """Drops `drop` digits of a non-negative integer, half up."""
    if drop <= 0:
        return coef
    q = Decimal(coef).scaleb(-drop).quantize(Decimal(1), rounding=ROUND_HALF_UP)
    return int(q)


def to_36(sign, coef, scale):
    """Rounds to 36 digits; a carry into a 37th digit drops one more."""
    excess = digits(coef) - MAX_DIGITS
    if excess > 0:
        coef = round_drop(coef, excess)
        scale -= excess
        if digits(coef) > MAX_DIGITS:
            coef //= 10
            scale -= 1
        if scale < -128:
            return None
    return (sign, coef, scale)


def rescale(v, s, rnd):
    sign, coef, scale = v
    if s >= scale:
        return (sign, coef * 10 ** (s - scale), s)
    drop = scale - s
    return (sign, round_drop(coef, drop) if rnd else coef // 10 ** drop, s)


def add_aligned(a, b):
    if a[0] == b[0]:
        return to_36(a[0], a[1] + b[1], a[2])
    if a[1] == b[1]:
        return (0, 0, 0)
    big, small = (a, b) if a[1] > b[1] else (b, a)
    return to_36(big[0], big[1] - small[1], a[2])


def add(a, b):
    if a[2] == b[2]:
        return add_aligned(a, b)
    ia, ib = digits(a[1]) - a[2], digits(b[1]) - b[2]
    if a[2] > b[2] and a[2] + ib <= MAX_DIGITS:
        return add_aligned(a, rescale(b, a[2], False))
    if b[2] > a[2] and b[2] + ia <= MAX_DIGITS:
        return add_aligned(rescale(a, b[2], False), b)
    s = MAX_DIGITS - max(ia, ib)
    if s < MIN_SCALE or s > MAX_SCALE:
        return "empty"
    return add_aligned(rescale(a, s, True), rescale(b, s, True))


def subtract(a, b):
    return add(a, (1 - b[0], b[1], b[2]))


def multiply(a, b):
    p, s, sign = a[1] * b[1], a[2] + b[2], a[0] ^ b[0]
    if (a[2] == 0 or b[2] == 0 or s < 9) and digits(p) <= MAX_DIGITS and MIN_SCALE <= s <= MAX_SCALE:
        return (sign, p, s)
    m = max(9, a[2], b[2])
    drop = s - m if s >= m else 0
    if digits(p) - drop > MAX_DIGITS:
        drop = digits(p) - MAX_DIGITS
    ns = s - drop
    if ns < MIN_SCALE or ns > MAX_SCALE:
        return "empty"
    p = round_drop(p, drop)
    if digits(p) > MAX_DIGITS:
        p //= 10
        ns -= 1
        if ns < -128:
            return None
    return (sign, p, ns)


def divide(a, b):
    if b[1] == 0:
        return None
    if a[1] == 0:
        return a
    ctx = decimal.Context(prec=MAX_DIGITS, rounding=ROUND_HALF_UP, Emin=-999999, Emax=999999)
    q = ctx.divide(Decimal(a[1]), Decimal(b[1]))
    coef, exp = int(q.scaleb(-q.as_tuple().exponent)), q.as_tuple().exponent
    while digits(coef) < MAX_DIGITS:
        coef *= 10
        exp -= 1
    scale = -exp + a[2] - b[2]
    if scale < MIN_SCALE or scale > MAX_SCALE:
        return "empty"
    return (a[0] ^ b[0], coef, scale)


def modulo(a, b):
    if b[1] == 0:
        return None
    s = max(a[2], b[2])
    ctx = decimal.Context(prec=1000, Emin=-999999, Emax=999999)
    r = ctx.remainder(Decimal(a[1]).scaleb(-a[2], ctx), Decimal(b[1]).scaleb(-b[2], ctx))
    coef = int(r.scaleb(s, ctx))
    return (a[0], coef, s)


def compare(a, b):
    x = Decimal(a[1]).scaleb(-a[2]) * (-1 if a[0] else 1)
    y = Decimal(b[1]).scaleb(-b[2]) * (-1 if b[0] else 1)
    return (x > y) - (x < y)


def operand_text(v):
    return ("-" if v[0] else "") + "%de%d" % (v[1], -v[2])


def result_text(r):
    if r is None:
        return "NULL"
    if r == "empty":
        return "empty"
    return ("-" if r[0] else "") + "%d@%d" % (r[1], r[2])


def random_operand():
    shape = random.random()
    if shape < 0.05:
        coef = 0
    elif shape < 0.12:
        coef = int("9" * random.randint(1, MAX_DIGITS))
    elif shape < 0.18:
        coef = 10 ** random.randint(0, MAX_DIGITS - 1)
    else:
        n = random.choice([random.randint(1, 9), random.randint(1, 18), random.randint(1, MAX_DIGITS)])
        coef = random.randint(10 ** (n - 1), 10 ** n - 1)
    scale_shape = random.random()
    if scale_shape < 0.05:
        scale = random.choice([MIN_SCALE, MAX_SCALE, MIN_SCALE + 5, MAX_SCALE - 5])
    elif scale_shape < 0.15:
        scale = random.randint(-40, -1)
    else:
        scale = random.randint(0, 40)
    return (random.randint(0, 1), coef, scale)


def random_number_text():
    """Plain number text with up to 45 digits and a point anywhere."""
    n = random.randint(1, 45)
    body = str(random.randint(1, 9)) + "".join(random.choice("0123456789") for _ in range(n - 1))
    if random.random() < 0.3:
        body = "9" * n
    if random.random() < 0.2:
        body = "0" * random.randint(1, 5) + body
    point = random.randint(0, len(body))
    text = body[:point] + "." + body[point:] if random.random() < 0.8 else body
    if text.startswith("."):
        text = "0" + text
    sign = random.choice(["", "-"])
    return sign + text


def parse_expected(text):
    d = Decimal(text)
    sign = 1 if text.startswith("-") else 0
    ctx = decimal.Context(prec=MAX_DIGITS, rounding=ROUND_HALF_UP, Emin=-999999, Emax=999999)
    r = ctx.plus(abs(d)) if digits(int(abs(d).scaleb(-abs(d).as_tuple().exponent))) > MAX_DIGITS else abs(d)
    t = r.as_tuple()
    coef = int("".join(map(str, t.digits)))
    scale = -t.exponent
    if scale < MIN_SCALE or scale > MAX_SCALE:
        return None
    return (sign, coef, scale)


def main():
    ops = [("add", add), ("sub", subtract), ("mul", multiply), ("div", divide), ("mod", modulo)]
    lines = []
    for _ in range(2500):
        a, b = random_operand(), random_operand()
        for name, fn in ops:
            lines.append("%s %s %s %s" % (name, operand_text(a), operand_text(b), result_text(fn(a, b))))
        lines.append("cmp %s %s %d" % (operand_text(a), operand_text(b), compare(a, b)))
    for _ in range(1500):
        text = random_number_text()
        lines.append("parse %s %s" % (text, result_text(parse_expected(text))))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "decimal_cases.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
