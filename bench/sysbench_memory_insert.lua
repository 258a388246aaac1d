-- Single-row INSERTs into one memory table by every sysbench thread, in
-- transactions of --rows_per_txn rows: the write path of memory-table rows
-- that sessions share (no index, so the table's blocks are what they meet
-- on). `prepare` makes the table anew in the memory data file named by
-- --datafile (trelun-config's --memory-data-size makes 'TrelunDataFile'),
-- `cleanup` drops it.
--   sysbench bench/sysbench_memory_insert.lua prepare --mysql-...
--   sysbench bench/sysbench_memory_insert.lua run --threads=8 --time=10 --mysql-...
-- A transaction per event: the figure is transactions (of rows_per_txn rows)
-- per second.

sysbench.cmdline.options = {
  rows_per_txn = {"Rows inserted per transaction", 100},
  datafile = {"Tablespace of the memory data file", "TrelunDataFile"},
}

local function connect()
  return sysbench.sql.driver():connect()
end

function prepare()
  local con = connect()
  con:query("DROP TABLE IF EXISTS memory_rows")
  con:query("CREATE TABLE memory_rows (id BIGINT NOT NULL, k INT NOT NULL, c CHAR(120) NOT NULL, " ..
            "pad CHAR(60) NOT NULL) DATAFILE '" .. sysbench.opt.datafile .. "'")
  con:disconnect()
end

function cleanup()
  local con = connect()
  con:query("DROP TABLE IF EXISTS memory_rows")
  con:disconnect()
end

local c_value = string.rep("c", 119)
local pad_value = string.rep("p", 59)

function thread_init()
  con = connect()
  inserted = 0
end

function thread_done()
  con:disconnect()
end

function event()
  con:query("BEGIN")
  for _ = 1, sysbench.opt.rows_per_txn do
    inserted = inserted + 1
    con:query(string.format("INSERT INTO memory_rows (id, k, c, pad) VALUES (%d, %d, '%s', '%s')",
                            sysbench.tid * 1000000000 + inserted, inserted % 1000, c_value, pad_value))
  end
  con:query("COMMIT")
end
