#pragma once
// The SELECT of the parse benchmarks: four tables with joins, a
// ten-predicate WHERE, GROUP BY, HAVING, one UNION and a trailing ORDER BY;
// the server's dialect limits it with LIMIT, the client's with PAGING.
namespace trelun::bench {

#define TRELUN_BENCH_SELECT_BODY                                                                                \
  "SELECT o.id, c.name, SUM(i.qty * i.price) AS amount FROM orders o JOIN customers c ON o.customer = c.id "   \
  "LEFT JOIN items i ON i.order_id = o.id STRAIGHT_JOIN regions r "                                           \
  "WHERE o.total > 100 AND c.name LIKE 'A%' AND i.qty BETWEEN 1 AND 10 AND r.code IN (1, 2, 3) "              \
  "AND o.status <> 'void' AND c.vip IS NOT NULL AND (o.day >= 20240101 OR o.day < 20230101) "                 \
  "AND i.price * i.qty > 50 AND NOT c.blocked = 1 AND r.zone = c.zone "                                      \
  "GROUP BY o.id, c.name HAVING SUM(i.qty) > 2 "                                                              \
  "UNION SELECT a.id, a.name, a.amount FROM archive a WHERE a.year = 2023 "                                   \
  "ORDER BY 3 DESC, 1 "

inline constexpr const char* kSelectWithLimit = TRELUN_BENCH_SELECT_BODY "LIMIT 20, 10";
// Rows 21 to 30, as LIMIT 20, 10.
inline constexpr const char* kSelectWithPaging = TRELUN_BENCH_SELECT_BODY "PAGING (PAGENO = 3, PAGESIZE = 10)";

#undef TRELUN_BENCH_SELECT_BODY

}  // namespace trelun::bench
