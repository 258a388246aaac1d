#!/usr/bin/python3
"""A PyMySQL application's session: autocommit off as PyMySQL leaves it,
commit and rollback, '' and NULL kept apart, Chinese text both ways.
   pymysql_session.py PORT PASSWORD [rows]
With "rows" the table part runs too (INSERT, rollback, commit, a second
connection's view). Prints one line per step; exits 1 with the failed check."""
import sys

import pymysql

port, password = int(sys.argv[1]), sys.argv[2]
with_rows = len(sys.argv) > 3 and sys.argv[3] == "rows"


def connect(database=None):
    return pymysql.connect(host="127.0.0.1", port=port, user="root", password=password, database=database,
                           charset="utf8mb4", autocommit=False)


def check(what, got, expected):
    if got != expected:
        print(f"FAILED {what}: got {got!r}, expected {expected!r}")
        sys.exit(1)
    print(f"ok {what}")


def one_row(cursor, sql, args=None):
    cursor.execute(sql, args)
    return cursor.fetchone()


main = connect()
cursor = main.cursor()
check("autocommit is off", main.get_autocommit(), False)
check("the server says so", one_row(cursor, "SELECT @@autocommit"), (0,))
check("character set", one_row(cursor, "SELECT @@character_set_client, @@character_set_results"),
      ("utf8mb4", "utf8mb4"))
check("'' and NULL", one_row(cursor, "SELECT '' AS e, NULL AS n"), ("", None))
check("Chinese text as a parameter", one_row(cursor, "SELECT %s AS t", ("中文字符，汉字",)), ("中文字符，汉字",))
check("quotes as a parameter", one_row(cursor, "SELECT %s AS q", ("it's \"quoted\" \\",)), ("it's \"quoted\" \\",))
cursor.execute("CREATE DATABASE py_app")
main.select_db("py_app")
cursor.execute("CREATE TABLE notes (id INT PRIMARY KEY, body VARCHAR(40), extra TEXT)")
check("an empty table", one_row(cursor, "SELECT COUNT(*) FROM notes"), (0,))
main.commit()
main.rollback()
print("ok commit and rollback of a read-only transaction")

if with_rows:
    cursor.executemany("INSERT INTO notes VALUES (%s, %s, %s)",
                       [(1, "中文字符", "长文本"), (2, "", None), (3, None, "")])
    main.rollback()
    check("rolled back rows are gone", one_row(cursor, "SELECT COUNT(*) FROM notes"), (0,))
    cursor.executemany("INSERT INTO notes VALUES (%s, %s, %s)",
                       [(1, "中文字符", "长文本"), (2, "", None), (3, None, "")])
    other = connect("py_app")
    other_cursor = other.cursor()
    check("uncommitted rows are not seen by another connection",
          one_row(other_cursor, "SELECT COUNT(*) FROM notes"), (0,))
    other.rollback()
    main.commit()
    other_cursor.execute("SELECT id, body, extra FROM notes ORDER BY id")
    check("committed rows, '' apart from NULL", other_cursor.fetchall(),
          ((1, "中文字符", "长文本"), (2, "", None), (3, None, "")))
    check("'' is not NULL", one_row(other_cursor, "SELECT id FROM notes WHERE body = ''"), (2,))
    check("NULL is not ''", one_row(other_cursor, "SELECT id FROM notes WHERE body IS NULL"), (3,))
    other.close()

main.close()
print("closed")
