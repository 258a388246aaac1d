#!/usr/bin/env python3
"""Writes core/tests/data/decimal_cases.txt, the reference results of the
DECIMAL operations on random operands. Run by hand after a deliberate change
of the rounding rules; the tests only read the table.

The results come from Python's decimal module (ROUND_HALF_UP) and exact
integers: each result is the exact value, rounded once where the rules of
the server's DECIMAL say a result is rounded:
  - sums: exact at the larger operand scale when that takes 36 digits or
    fewer, else rounded once to 36 digits; a scale pushed below -127 by the
    rounding is an overflow (NULL);
  - products: the sum of the operand scales, at most 30 fraction digits
    unless an operand has more (then as many as it has), and 36 digits at
    most; a scale outside -127..127 gives the empty DECIMAL;
  - quotients: 36 significant digits, half up, trailing zeros kept; a
    quotient that would need a scale above 127 is rounded to scale 127
    (0 when nothing is left); below -127 it is the empty DECIMAL;
  - remainders: exact at the larger scale, sign of the dividend;
  - text: 36 significant digits, half up, scale = fraction digits kept less
    the exponent; outside -127..127 (after the rounding) NULL.

The first part of the table holds random operands of every shape; the later
parts hold operands of very different magnitudes, zeros with non-zero
scales, results at the 36-digit edge, fixed cases that once went wrong, and
number texts with exponents.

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
        if scale < MIN_SCALE:
            return None
    return (sign, coef, scale)


def add(a, b):
    s = max(a[2], b[2])
    x, y = a[1] * 10 ** (s - a[2]), b[1] * 10 ** (s - b[2])
    if a[0] == b[0]:
        return to_36(a[0], x + y, s)
    if x == y:
        return (0, 0, 0)
    return to_36(a[0], x - y, s) if x > y else to_36(b[0], y - x, s)


def subtract(a, b):
    return add(a, (1 - b[0], b[1], b[2]))


def multiply(a, b):
    p, s, sign = a[1] * b[1], a[2] + b[2], a[0] ^ b[0]
    ns = min(s, max(30, a[2], b[2]))
    if digits(p) - (s - ns) > MAX_DIGITS:
        ns = s - (digits(p) - MAX_DIGITS)
    if ns < MIN_SCALE or ns > MAX_SCALE:
        return "empty"
    p = round_drop(p, s - ns)
    if digits(p) > MAX_DIGITS:
        p //= 10
        ns -= 1
        if ns < MIN_SCALE:
            return None
    return (sign, p, ns)


def divide_at_scale(a, b, scale):
    """|a| / |b| rounded half up to the given scale, from exact integers."""
    k = scale - a[2] + b[2]
    num, den = a[1] * 10 ** max(k, 0) * 10, b[1] * 10 ** max(-k, 0)
    q = num // den
    return q // 10 + (1 if q % 10 >= 5 else 0)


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
    if scale > MAX_SCALE:
        return (a[0] ^ b[0], divide_at_scale(a, b, MAX_SCALE), MAX_SCALE)
    if scale < MIN_SCALE:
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


def random_number_text(rng=random):
    """Plain number text with up to 45 digits and a point anywhere."""
    n = rng.randint(1, 45)
    body = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(n - 1))
    if rng.random() < 0.3:
        body = "9" * n
    if rng.random() < 0.2:
        body = "0" * rng.randint(1, 5) + body
    point = rng.randint(0, len(body))
    text = body[:point] + "." + body[point:] if rng.random() < 0.8 else body
    if text.startswith("."):
        text = "0" + text
    sign = rng.choice(["", "-"])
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


def random_coefficient(rng, n):
    return 0 if n == 0 else rng.randint(10 ** (n - 1), 10 ** n - 1)


def far_apart_pair(rng):
    """Operands whose scales lie far apart: very different magnitudes."""
    a = (rng.randint(0, 1), random_coefficient(rng, rng.randint(1, MAX_DIGITS)), rng.randint(MIN_SCALE, MAX_SCALE))
    b = (rng.randint(0, 1), random_coefficient(rng, rng.randint(1, MAX_DIGITS)), rng.randint(MIN_SCALE, MAX_SCALE))
    return a, b


def zero_pair(rng):
    """A zero of a non-zero scale beside any operand, either way round."""
    zero = (rng.randint(0, 1), 0, rng.choice([rng.randint(1, 60), rng.randint(-60, -1), MIN_SCALE, MAX_SCALE]))
    other = (rng.randint(0, 1), random_coefficient(rng, rng.randint(1, MAX_DIGITS)), rng.randint(-40, 60))
    return (zero, other) if rng.random() < 0.5 else (other, zero)


def edge_pair(rng):
    """Operands whose exact sum or difference has 34 to 39 digits."""
    total = rng.randint(34, 38)
    d1 = rng.randint(1, min(MAX_DIGITS, total))
    d2 = rng.randint(1, min(MAX_DIGITS, total))
    s = rng.randint(-60, 60)
    # The operand of the smaller scale reaches `total` digits at the other's.
    shifted = (rng.randint(0, 1), int("9" * d1) if rng.random() < 0.3 else random_coefficient(rng, d1), s)
    other = (rng.randint(0, 1), random_coefficient(rng, d2), s + total - d1)
    return (shifted, other) if rng.random() < 0.5 else (other, shifted)


def operand_from_text(text):
    """The operand as a DECIMAL holds the text: 36 digits at most."""
    return parse_expected(text)


# Cases that once went wrong: sums that fit 36 digits and lost some, sums
# rounded twice, products cut to nine fraction digits, quotients too small
# for the largest scale.
FIXED = [
    ("add", "1.23456789012345678901234567890e-21", "0"),
    ("add", "2444444.44444444444444444444444444444", "0e23"),
    ("add", "1", "-4e-36"),
    ("sub", "1e37", "400035.372"),
    ("add", "-3714630868716989960.570340814858984868869", "928240690566401106.474575671752620245"),
    ("add", "999999999999999999999999999999999999", "0.5"),
    ("add", "999999999999999999999999999999999999e127", "5e126"),
    ("mul", "-0.34198", "860.9574339"),
    ("mul", "0.00001", "0.00001"),
    ("mul", "1e-40", "1"),
    ("mul", "0.1", "1e-40"),
    ("div", "1e-50", "1e50"),
    ("div", "1e-100", "1e50"),
    ("div", "1e-120", "3"),
    ("div", "2e-127", "3"),
]


def number_text_with_exponent(rng):
    zeros = "0" * rng.randint(0, 4)
    exponent = rng.choice([rng.randint(0, 9), rng.randint(0, 140), rng.randint(0, 300), rng.randint(0, 99999)])
    return random_number_text(rng) + rng.choice("eE") + rng.choice(["", "+", "-"]) + zeros + str(exponent)


FIXED_TEXTS = [
    "1e0005", "1e+0010", "2.5e0003", "1e-0005", "1e1234", "1e-1234", "1e00000000000000000000000000000000003",
    "9" * 163, "9" * 162, "9" * 163 + "e-1", "4" + "9" * 162, "9" * 36 + "e127", "9" * 37 + "e126",
    "1" + "0" * 200 + "e-100", "0." + "0" * 200 + "1e150",
    "-0" + "9" * 37 + "E-000129", "0." + "0" * 91 + "9" * 37, "0." + "0" * 92 + "9" * 37,
]


def main():
    ops = [("add", add), ("sub", subtract), ("mul", multiply), ("div", divide), ("mod", modulo)]
    lines = []

    def all_ops(a, b):
        for name, fn in ops:
            lines.append("%s %s %s %s" % (name, operand_text(a), operand_text(b), result_text(fn(a, b))))
        lines.append("cmp %s %s %d" % (operand_text(a), operand_text(b), compare(a, b)))

    for _ in range(2500):
        all_ops(random_operand(), random_operand())
    for _ in range(1500):
        text = random_number_text()
        lines.append("parse %s %s" % (text, result_text(parse_expected(text))))

    # The later parts draw from their own generator, so the first part stays
    # as it was.
    rng = random.Random(20270115)
    for make in (far_apart_pair, zero_pair, edge_pair):
        for _ in range(400):
            all_ops(*make(rng))
    by_name = dict(ops)
    for name, x, y in FIXED:
        a, b = operand_from_text(x), operand_from_text(y)
        lines.append("%s %s %s %s" % (name, operand_text(a), operand_text(b), result_text(by_name[name](a, b))))
    for text in FIXED_TEXTS + [number_text_with_exponent(rng) for _ in range(400)]:
        lines.append("parse %s %s" % (text, result_text(parse_expected(text))))

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "decimal_cases.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
