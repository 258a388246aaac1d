#!/usr/bin/env python3
"""Writes random statements for differential_client: the tables and rows
first, then SELECTs and writes of many shapes with literals as {?K:value}.
  differential_statements.py SEED COUNT
The same seed writes the same statements."""
import random
import sys

COLUMNS = {
    # name: (kind, sql type)
    "a": ("int", "INT"),
    "b": ("bigint", "BIGINT"),
    "c": ("decimal", "DECIMAL(10,2)"),
    "d": ("double", "DOUBLE"),
    "e": ("string", "VARCHAR(20)"),
    "f": ("string", "CHAR(8)"),
    "g": ("date", "DATE"),
    "h": ("datetime", "DATETIME"),
    "i": ("string", "TEXT"),
    "j": ("enum", "ENUM('red','green','blue')"),
}
T2_COLUMNS = {"t1id": ("int", "INT"), "x": ("int", "INT"), "y": ("string", "VARCHAR(10)"),
              "z": ("decimal", "DECIMAL(8,3)")}
WORDS = ["alpha", "beta", "gamma", "delta", "Alpha", "omega", "pi", "", "zeta", "beta2", "x%y", "a_b"]
ENUMS = ["red", "green", "blue"]

r = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
count = int(sys.argv[2]) if len(sys.argv) > 2 else 500


def value_of(kind):
    """A random plain value of a kind, as (mark kind, text)."""
    if kind == "int":
        return "L", str(r.choice([0, 1, 2, 3, 5, 7, 10, 13, 20, 25, 40, 100, -1, -7]))
    if kind == "bigint":
        return "B", str(r.choice([0, 1, 42, 1000, 123456789012, -5, 9000000000]))
    if kind == "decimal":
        return "M", r.choice(["0.00", "1.50", "12.25", "-3.75", "100", "99.99", "7.5", "2.125"])
    if kind == "double":
        return "F", r.choice(["0.5", "1.25", "-2.5", "3", "10.75", "100.125", "1e3"])
    if kind == "string":
        return "S", r.choice(WORDS)
    if kind == "date":
        return "D", r.choice(["2020-01-01", "2021-06-15", "2019-12-31", "2024-02-29", "2020-03-10"])
    if kind == "datetime":
        return "T", r.choice(["2020-01-01 00:00:00", "2021-06-15 12:30:00", "2019-12-31 23:59:59",
                              "2024-02-29 08:00:01"])
    if kind == "enum":
        return "S", r.choice(ENUMS)
    raise ValueError(kind)


def sql_literal(mark, text):
    if mark in "SDT":
        return "'" + text + "'"
    return text


def literal(kind, mark_chance=0.6):
    """A literal of a kind: a mark to bind (sometimes bound with another
    type, as applications do), or the literal in the text."""
    mark, text = value_of(kind)
    if r.random() < 0.05:
        return "{?N:}" if r.random() < 0.5 else "NULL"
    if r.random() >= mark_chance:
        return sql_literal(mark, text)
    # Numbers are bound as strings now and then, ints as BIGINT or DOUBLE.
    roll = r.random()
    if mark == "L" and roll < 0.2:
        mark = "B"
    elif mark == "L" and roll < 0.3:
        mark = "S"
    elif mark == "M" and roll < 0.2:
        mark = "F"
    elif mark == "M" and roll < 0.35:
        mark = "S"
    elif mark in "DT" and roll < 0.3:
        mark = "S"
    return "{?%s:%s}" % (mark, text)


def row_value(kind):
    if r.random() < 0.12:
        return "NULL"
    mark, text = value_of(kind)
    return sql_literal(mark, text)


def setup():
    print("X SET sql_mode='STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE'")
    print("X SET NAMES utf8mb4")
    for t in ("t1", "t2", "t3", "t4"):
        print("X DROP TABLE IF EXISTS %s" % t)
    cols = ", ".join("%s %s" % (n, s) for n, (_, s) in COLUMNS.items())
    print("X CREATE TABLE t1 (id INT NOT NULL PRIMARY KEY, %s, KEY ka (a), KEY ke (e), KEY kg (g)) "
          "DEFAULT CHARSET=utf8mb4" % cols)
    cols2 = ", ".join("%s %s" % (n, s) for n, (_, s) in T2_COLUMNS.items())
    print("X CREATE TABLE t2 (id INT NOT NULL PRIMARY KEY, %s, KEY kt (t1id)) DEFAULT CHARSET=utf8mb4" % cols2)
    print("X CREATE TABLE t3 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, a INT, e VARCHAR(20), c DECIMAL(10,2), "
          "n INT NOT NULL DEFAULT 0, UNIQUE KEY ua (a)) DEFAULT CHARSET=utf8mb4")
    print("X CREATE TABLE t4 (k VARCHAR(10) NOT NULL PRIMARY KEY, v BIGINT, w DATE) DEFAULT CHARSET=utf8mb4")
    for i in range(1, 31):
        vals = ", ".join(row_value(kind) for kind, _ in COLUMNS.values())
        print("X INSERT INTO t1 VALUES (%d, %s)" % (i, vals))
    for i in range(1, 41):
        t1id = "NULL" if r.random() < 0.1 else str(r.randint(1, 35))
        vals = ", ".join(row_value(kind) for kind, _ in list(T2_COLUMNS.values())[1:])
        print("X INSERT INTO t2 VALUES (%d, %s, %s)" % (i, t1id, vals))
    for i in range(1, 8):
        print("X INSERT INTO t3 (a, e, c) VALUES (%d, %s, %s)" % (i * 3, row_value("string"), row_value("decimal")))
    for k in ["k1", "k2", "k3", "alpha"]:
        print("X INSERT INTO t4 VALUES ('%s', %s, %s)" % (k, row_value("bigint"), row_value("date")))
    # Auto-increment values an INSERT ... ON DUPLICATE KEY UPDATE uses up
    # may differ: t3 is compared without its id.
    print("T t1 t2 t3:a,e,c,n t4")


def column(table_alias=""):
    name = r.choice(list(COLUMNS))
    return (table_alias + name, COLUMNS[name][0])


def condition(alias="", depth=0, subqueries=True):
    name, kind = column(alias)
    roll = r.random()
    if depth < 2 and roll < 0.15:
        return "(%s %s %s)" % (condition(alias, depth + 1, subqueries), r.choice(["AND", "OR"]),
                                 condition(alias, depth + 1, subqueries))
    if depth < 2 and roll < 0.2:
        return "NOT (%s)" % condition(alias, depth + 1, subqueries)
    if roll < 0.45:
        return "%s %s %s" % (name, r.choice(["=", "<", ">", "<=", ">=", "<>", "<=>"]), literal(kind))
    if roll < 0.55:
        return "%s BETWEEN %s AND %s" % (name, literal(kind), literal(kind))
    if roll < 0.65:
        items = ", ".join(literal(kind) for _ in range(r.randint(1, 4)))
        return "%s %sIN (%s)" % (name, r.choice(["", "NOT "]), items)
    if roll < 0.72:
        return "%s IS %sNULL" % (name, r.choice(["", "NOT "]))
    if roll < 0.8:
        s = alias + r.choice(["e", "f", "i"])
        pattern = r.choice(["a%", "%a", "%eta%", "_eta", "b%", "%", "alpha", "x\\\\%y", "a\\\\_b"])
        if r.random() < 0.5:
            return "%s %sLIKE {?S:%s}" % (s, r.choice(["", "NOT "]), pattern.replace("\\\\", "\\"))
        return "%s %sLIKE '%s'" % (s, r.choice(["", "NOT "]), pattern)
    if roll < 0.87 and depth < 2 and subqueries:
        return "%sid IN (SELECT t1id FROM t2 WHERE %s)" % (alias, t2_condition())
    if roll < 0.92 and depth < 2 and subqueries:
        return "%sEXISTS (SELECT 1 FROM t2 WHERE t2.t1id = %sid AND %s)" % (
            r.choice(["", "NOT "]), alias or "t1.", t2_condition())
    return "%s %s %s" % (expression(alias), r.choice(["=", "<", ">", ">=", "<>"]), literal("int"))


def t2_condition():
    name = r.choice(list(T2_COLUMNS))
    kind = T2_COLUMNS[name][0]
    if r.random() < 0.3:
        return "t2.%s IS NOT NULL" % name
    return "t2.%s %s %s" % (name, r.choice(["=", "<", ">", "<>"]), literal(kind))


def expression(alias=""):
    name, kind = column(alias)
    roll = r.random()
    num = alias + r.choice(["a", "b", "c", "d", "id"])
    s = alias + r.choice(["e", "f", "i", "j"])
    choices = [
        lambda: "%s + %s" % (num, literal("int")),
        lambda: "%s * %s" % (num, literal(r.choice(["int", "decimal"]))),
        lambda: "%s - %s" % (num, literal("decimal")),
        lambda: "%s / %s" % (num, literal("int")),
        lambda: "%s DIV %s" % (alias + r.choice(["a", "b", "id"]), literal("int")),
        lambda: "%s MOD %s" % (alias + r.choice(["a", "b", "id"]), literal("int")),
        lambda: "ABS(%s)" % num,
        lambda: "ROUND(%s, %s)" % (alias + r.choice(["c", "d"]), r.choice(["0", "1", "{?L:1}"])),
        lambda: "FLOOR(%s)" % (alias + r.choice(["c", "d"])),
        lambda: "COALESCE(%s, %s)" % (name, literal(kind)),
        lambda: "IFNULL(%s, %s)" % (name, literal(kind)),
        lambda: "CONCAT(%s, %s)" % (s, literal("string")),
        lambda: "LENGTH(%s)" % s,
        lambda: "UPPER(%s)" % s,
        lambda: "SUBSTRING(%s, %s, %s)" % (s, literal("int"), r.choice(["2", "{?L:3}"])),
        lambda: "CASE WHEN %s THEN %s ELSE %s END" % (condition(alias, 2), literal("int"), num),
        lambda: "CASE %s WHEN %s THEN 'one' WHEN %s THEN 'two' ELSE 'other' END" % (
            alias + "a", literal("int"), literal("int")),
        lambda: "IF(%s, %s, %s)" % (condition(alias, 2), literal("string"), s),
        lambda: "YEAR(%s)" % (alias + r.choice(["g", "h"])),
        lambda: "DATEDIFF(%s, %s)" % (alias + "g", literal("date")),
        lambda: "DATE_ADD(%s, INTERVAL %s DAY)" % (alias + r.choice(["g", "h"]), literal("int")),
        lambda: "GREATEST(%s, %s)" % (alias + "a", literal("int")),
        lambda: "%s" % name,
        lambda: "%s" % literal(kind),
        lambda: "CAST(%s AS CHAR)" % num,
        lambda: "CAST(%s AS SIGNED)" % (alias + r.choice(["c", "d", "e"])),
        lambda: "%s = %s" % (name, literal(kind)),
    ]
    del roll
    return r.choice(choices)()


def order_limit(keys, total_key):
    """ORDER BY on some keys and then the key that makes the order total."""
    parts = ["%s %s" % (k, r.choice(["ASC", "DESC"])) for k in keys] + [total_key]
    text = " ORDER BY " + ", ".join(parts)
    if r.random() < 0.6:
        if r.random() < 0.5:
            text += " LIMIT %s" % r.choice(["3", "{?L:5}", "{?B:2}", "0", "10"])
        else:
            text += " LIMIT %s, %s" % (r.choice(["1", "{?L:2}"]), r.choice(["4", "{?L:3}"]))
    return text


def select_plain():
    n = r.randint(1, 4)
    items = ["id"] + [expression() for _ in range(n)]
    sql = "SELECT %s FROM t1" % ", ".join(items)
    if r.random() < 0.85:
        sql += " WHERE " + condition()
    if r.random() < 0.5:
        keys = [r.choice(["a", "e", "c", "d", "g", "h", "j", "f"]) for _ in range(r.randint(0, 2))]
        return "o", sql + order_limit(keys, "id")
    return "u", sql


def select_group():
    key = r.choice(["a", "e", "j", "g", "a % 3", "YEAR(h)", "f", "c > 10"])
    aggs = [r.choice(["COUNT(*)", "COUNT(c)", "SUM(a)", "SUM(c)", "AVG(c)", "MIN(e)", "MAX(h)", "MIN(g)",
                      "SUM(d)", "MAX(b)", "COUNT(DISTINCT j)", "GROUP_CONCAT(id ORDER BY id)", "AVG(a)",
                      "SUM(a + %s)" % literal("int")]) for _ in range(r.randint(1, 3))]
    sql = "SELECT %s AS k, %s FROM t1" % (key, ", ".join(aggs))
    if r.random() < 0.6:
        sql += " WHERE " + condition()
    sql += " GROUP BY %s" % key
    if r.random() < 0.4:
        sql += " HAVING %s %s %s" % (r.choice(["COUNT(*)", "SUM(a)", "MAX(id)"]), r.choice([">", "<", ">=", "="]),
                                     literal("int"))
    if r.random() < 0.5:
        return "o", sql + order_limit([], "k")
    return "u", sql


def select_join():
    kind = r.choice(["JOIN", "LEFT JOIN", "RIGHT JOIN"]) if r.random() < 0.8 else "JOIN"
    items = ["t1.id", "t2.id", r.choice(["t2.x", "t2.y", "t2.z", "t1.e", "t1.c + t2.z", "t2.x * %s" % literal("int")])]
    sql = "SELECT %s FROM t1 %s t2 ON t1.id = t2.t1id" % (", ".join(items), kind)
    if r.random() < 0.8:
        sql += " WHERE " + r.choice([condition("t1."), t2_condition(), "t1.id > %s" % literal("int")])
    if r.random() < 0.4:
        return "o", sql + order_limit([], "t1.id, t2.id")
    return "u", sql


def select_join_group():
    sql = ("SELECT t1.j AS k, COUNT(t2.id), SUM(t2.x), MAX(t2.y) FROM t1 LEFT JOIN t2 ON t2.t1id = t1.id "
           "WHERE %s GROUP BY t1.j" % r.choice([condition("t1."), "t1.a > %s" % literal("int")]))
    if r.random() < 0.5:
        sql += " HAVING COUNT(t2.id) >= %s" % literal("int")
    return "u", sql


def select_subquery():
    roll = r.random()
    if roll < 0.3:
        return "u", ("SELECT id, (SELECT COUNT(*) FROM t2 WHERE t2.t1id = t1.id AND t2.x > %s) FROM t1 WHERE %s" %
                     (literal("int"), condition()))
    if roll < 0.6:
        return "u", ("SELECT s.k, s.n FROM (SELECT a AS k, COUNT(*) AS n FROM t1 WHERE %s GROUP BY a) AS s "
                     "WHERE s.n >= %s" % (condition(), literal("int")))
    if roll < 0.8:
        return "u", "SELECT id, a FROM t1 WHERE a > (SELECT AVG(x) FROM t2 WHERE %s)" % t2_condition()
    return "u", ("SELECT id FROM t1 WHERE %s UNION SELECT id FROM t2 WHERE %s" % (condition(), t2_condition()))


def select_distinct():
    return "u", "SELECT DISTINCT %s FROM t1 WHERE %s" % (r.choice(["a", "j", "e", "YEAR(g)", "a, j"]), condition())


def t1_values(i):
    return ", ".join([str(i)] + [literal(kind) if r.random() < 0.7 else "NULL" for kind, _ in COLUMNS.values()])


def insert():
    roll = r.random()
    new_id = r.choice([r.randint(1, 30), r.randint(31, 80)])
    if roll < 0.25:
        return "INSERT INTO t1 VALUES (%s)" % t1_values(new_id)
    if roll < 0.4:
        cols = r.sample(list(COLUMNS), r.randint(1, 4))
        vals = ", ".join(literal(COLUMNS[c][0]) for c in cols)
        return "INSERT INTO t1 (id, %s) VALUES (%s, %s)" % (", ".join(cols), literal("int", 0.5).replace(
            "{?N:}", str(new_id)).replace("NULL", str(new_id)), vals)
    if roll < 0.55:
        # Rows that meet on the unique key: the first one in the SELECT's
        # order is inserted, so the order is given.
        return ("INSERT INTO t3 (a, e, c) SELECT a, e, c FROM t1 WHERE %s ORDER BY id%s" %
                (condition(), r.choice(["", " ON DUPLICATE KEY UPDATE n = n + 1", " LIMIT 2"])))
    if roll < 0.7:
        upd = r.choice(["n = n + %s" % literal("int"), "e = VALUES(e)", "c = c + VALUES(c)",
                        "e = %s, n = n + 1" % literal("string")])
        return "INSERT INTO t3 (a, e, c) VALUES (%s, %s, %s), (%s, %s, %s) ON DUPLICATE KEY UPDATE %s" % (
            literal("int"), literal("string"), literal("decimal"), literal("int"), literal("string"),
            literal("decimal"), upd)
    if roll < 0.8:
        return "REPLACE INTO t4 VALUES (%s, %s, %s)" % (
            "{?S:%s}" % r.choice(["k1", "k2", "k9", "alpha", "Alpha"]) if r.random() < 0.6 else
            "'%s'" % r.choice(["k1", "k5", "beta"]), literal("bigint"), literal("date"))
    if roll < 0.9:
        return "INSERT IGNORE INTO t1 (id, a, e) VALUES (%d, %s, %s)" % (new_id, literal("int"), literal("string"))
    return "INSERT INTO t4 (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v = v + %s" % (
        "{?S:%s}" % r.choice(["k1", "k2", "k7"]), literal("bigint"), literal("bigint"))


def update():
    roll = r.random()
    name, kind = column()
    if roll < 0.4:
        sql = "UPDATE t1 SET %s = %s WHERE %s" % (name, r.choice([literal(kind), expression()]) if kind in (
            "int", "bigint", "decimal", "double") else literal(kind), condition())
        if r.random() < 0.3:
            sql += " ORDER BY %s id LIMIT %s" % (r.choice(["a,", "e DESC,", ""]), r.choice(["2", "{?L:3}"]))
        return sql
    if roll < 0.55:
        return "UPDATE t1 SET a = a + %s, e = %s WHERE id BETWEEN %s AND %s" % (
            literal("int"), literal("string"), literal("int"), literal("int"))
    if roll < 0.7:
        return "UPDATE t1 JOIN t2 ON t2.t1id = t1.id SET t1.b = t2.x + %s, t2.y = %s WHERE %s" % (
            literal("int"), literal("string"), t2_condition())
    if roll < 0.8:
        return "UPDATE t2 SET x = (SELECT MAX(a) FROM t1 WHERE t1.id = t2.t1id) WHERE %s" % t2_condition()
    if roll < 0.9:
        return "UPDATE t3 SET n = n + 1, c = %s WHERE a %s %s" % (literal("decimal"), r.choice(["<", ">", "="]),
                                                                  literal("int"))
    return "UPDATE t1 SET id = id + 100 WHERE id = %s" % literal("int")


def delete():
    roll = r.random()
    if roll < 0.4:
        sql = "DELETE FROM t1 WHERE %s" % condition()
        if r.random() < 0.3:
            sql += " ORDER BY id DESC LIMIT %s" % r.choice(["1", "{?L:2}"])
        return sql
    if roll < 0.6:
        # A subquery on the table a statement writes is refused (1093) by the
        # reference and read from the statement's snapshot here.
        return "DELETE t2 FROM t2 JOIN t1 ON t1.id = t2.t1id WHERE %s" % condition("t1.", subqueries=False)
    if roll < 0.75:
        return "DELETE t1, t2 FROM t1 JOIN t2 ON t1.id = t2.t1id WHERE %s" % t2_condition()
    if roll < 0.9:
        return "DELETE FROM t2 WHERE t1id NOT IN (SELECT id FROM t1) AND %s" % t2_condition()
    return "DELETE FROM t3 WHERE a > %s" % literal("int")


def main():
    setup()
    selects = [select_plain, select_plain, select_group, select_join, select_join_group, select_subquery,
               select_distinct]
    writes = [insert, insert, update, update, delete]
    for _ in range(count):
        if r.random() < 0.7:
            flags, sql = r.choice(selects)()
            print("Q %s %s" % (flags, sql))
        else:
            print("Q uw %s" % r.choice(writes)())
            # The rows grow back now and then so that deletes do not empty them.
            if r.random() < 0.1:
                i = r.randint(1, 60)
                print("X INSERT IGNORE INTO t1 VALUES (%s)" % ", ".join(
                    [str(i)] + [row_value(kind) for kind, _ in COLUMNS.values()]))


main()
