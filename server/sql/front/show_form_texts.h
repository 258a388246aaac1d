/*
 * Holds fixed SELECT texts as compile-time constants, so that SHOW forms can be parsed as ordinary
 * queries on SYS views. Many wrap a renaming query in SELECT * FROM (...), because a WHERE cannot
 * name an alias of its own block; behind the wrapper a tail can filter on the displayed headings.
 * Long texts are adjacent literals, which the compiler joins without a separator, so a blank or
 * comma needed between two pieces must be inside one of them.
 */
#pragma once
// The SELECT texts SHOW forms become, each on the system view that serves
// it. The forms with a tail end in a blank so that the tail follows it.
#include <string_view>

namespace trelun::show_texts {

// A tail sees the new names: WHERE Charset = 'utf8' appended here applies to the outer query,
// where CHARACTER_SET_NAME is no longer visible.
inline constexpr std::string_view kCharset =
    R"(SELECT * FROM (SELECT CHARACTER_SET_NAME as "Charset",Description as "Description",)"
    R"(DEFAULT_COLLATE_NAME as "Default collation",Maxlen as "Maxlen" FROM SYS.V$CHARSET) )";
inline constexpr std::string_view kCollation =
    R"(SELECT * FROM (SELECT COLLATION_NAME as "Collation",CHARACTER_SET_NAME as "Charset",ID as "Id",)"
    R"(IS_DEFAULT as "Default",IS_COMPILED as "Compiled",Sortlen as "Sortlen" FROM SYS.V$COLLATIONS) )";
inline constexpr std::string_view kEngineStatus = "SELECT Type,Name,Status FROM SYS.V$ENGINESTATUS";
inline constexpr std::string_view kEngines =
    "SELECT Engine,Support,Comment,Transactions,XA,Savepoints FROM SYS.V$ENGINES";
inline constexpr std::string_view kErrors = "SELECT Level,Code,Message FROM SYS.V$ERRORS";
// Counts the rows of the same view that kErrors lists, so both answer from one source.
inline constexpr std::string_view kCountErrors = "SELECT COUNT(*) FROM SYS.V$ERRORS";
inline constexpr std::string_view kWarnings = "SELECT Level,Code,Message FROM SYS.V$WARNINGS";
inline constexpr std::string_view kCountWarnings = "SELECT COUNT(*) FROM SYS.V$WARNINGS";
inline constexpr std::string_view kGrants = "SELECT Note FROM SYS.V$GRANTS";
inline constexpr std::string_view kPrivileges = "SELECT Privilege,Context,Comment FROM SYS.V$PRIVILEGES";
// The middle piece ends in a blank, without which Comment and FROM would become one word.
inline constexpr std::string_view kTableStatus =
    "SELECT Name,Engine,Version,Row_format,Rows,Avg_row_length,Data_length,Max_data_length,Index_length,"
    "Data_free,Auto_increment,Create_time,Update_time,Check_time,Collation,Checksum,Create_options,Comment "
    "FROM SYS.V$TABLE ";
// Ends in an open comparison, so it is no complete statement until a table name literal follows; a
// further condition then has to be joined with AND.
inline constexpr std::string_view kIndex =
    "SELECT Table,Non_unique,Key_name,Seq_in_index,Column_name,Collation,Cardinality,Sub_part,Packed,`Null`,"
    "Index_type,Comment,Index_comment FROM SYS.V$INDEXES WHERE Table = ";
inline constexpr std::string_view kTriggers =
    R"(SELECT * FROM (SELECT TRIGGER_NAME Trigger,EVENT_MANIPULATION Event,EVENT_OBJECT_TABLE Table,)"
    R"(ACTION_STATEMENT Statement,ACTION_TIMING Timing,Created,sql_mode,Definer,character_set_client,)"
    R"(collation_connection,DATABASE_COLLATION "Database Collation" FROM SYS.V$TRIGGERS)  )";
// Without FULL a statement shows its first 100 characters.
inline constexpr std::string_view kProcesslist =
    "SELECT Id,User,Host,db,Command,`Time`,State,LEFT(Info,100) Info FROM SYS.V$PROCESSLIST ";
// Info comes whole here. The column names and their order equal those of the shorter form, so the
// two should be changed together.
inline constexpr std::string_view kFullProcesslist =
    "SELECT Id,User,Host,db,Command,`Time`,State,Info FROM SYS.V$PROCESSLIST ";
inline constexpr std::string_view kProfiles =
    R"(SELECT * FROM (SELECT Query_ID as "Query_ID",Duration as "Duration",Query as "Query" FROM SYS.V$PROFILES) )";
inline constexpr std::string_view kProfile = "SELECT Status,Duration FROM SYS.V$PROFILE";
inline constexpr std::string_view kBinaryLogs = "SELECT Log_name,File_size FROM SYS.V$BINLOG";
// The text has no condition on Type, so by itself it lists every routine the view returns,
// whatever its kind.
inline constexpr std::string_view kRoutineStatus =
    R"(SELECT * FROM (SELECT Db,Name,Type,Definer,Modified,Created,Security_type,Comment,character_set_client,)"
    R"(collation_connection,DB_COLLATION "Database Collation" FROM SYS.V$PROC) )";
inline constexpr std::string_view kEvents =
    R"(SELECT * FROM (SELECT EVENT_SCHEMA Db,EVENT_NAME Name,Definer,TIME_ZONE "Time zone",EVENT_TYPE Type,)"
    R"(EXECUTE_AT "Execute at",INTERVAL_VALUE "Interval value",INTERVAL_FIELD "Interval field",Starts,Ends,)"
    R"(Status,Originator,character_set_client,collation_connection,DATABASE_COLLATION "Database Collation" )"
    R"(FROM SYS.V$EVENTS) )";
inline constexpr std::string_view kOpenTables = "SELECT Database,Table,In_use,Name_locked FROM SYS.V$OPENTABLES ";
inline constexpr std::string_view kPlugins = "SELECT Name,Status,Type,Library,License FROM SYS.V$PLUGINS";

// SHOW CREATE, by the kind of object.
inline constexpr std::string_view kCreateTable =
    R"(SELECT * FROM (SELECT OBJECT "Table",CREATE_SQL "Create Table" FROM SYS.V$CREATESQL) )";
// The SHOW CREATE texts have no condition on the object or its kind and read one view, so the
// choice of object has to reach that view by a way outside the text.
inline constexpr std::string_view kCreateView =
    R"(SELECT * FROM (SELECT OBJECT "View",CREATE_SQL "Create View",CHARACTER_SET_CLIENT "character_set_client",)"
    R"(COLLATION_CONNECTION "collation_connection" FROM SYS.V$CREATESQL) )";
inline constexpr std::string_view kCreateTrigger =
    R"(SELECT * FROM (SELECT OBJECT "Trigger", SQL_MODE "sql_mode",CREATE_SQL "SQL Original Statement",)"
    R"(CHARACTER_SET_CLIENT "character_set_client",COLLATION_CONNECTION "collation_connection",)"
    R"(DATABASE_COLLATION "Database Collation",CREATED "Created" FROM SYS.V$CREATESQL) )";
// The IF NOT EXISTS variant after this one depends on CREATE_SQL starting with the 16 characters
// of "CREATE DATABASE ": its SUBSTR from position 17 keeps the name and the rest.
inline constexpr std::string_view kCreateDatabase =
    R"(SELECT * FROM (SELECT OBJECT "Database",CREATE_SQL "Create Database" FROM SYS.V$CREATESQL) )";
// SHOW CREATE DATABASE IF NOT EXISTS: the statement guarded as a dump
// writes it, "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `name` ...".
inline constexpr std::string_view kCreateDatabaseIfNotExists =
    R"(SELECT * FROM (SELECT OBJECT "Database",)"
    R"(CONCAT('CREATE DATABASE /*!32312 IF NOT EXISTS*/ ', SUBSTR(CREATE_SQL, 17)) "Create Database" )"
    R"(FROM SYS.V$CREATESQL) )";
// The statement is the only column; the account gets none of its own, unlike the OBJECT column of
// the other kinds.
inline constexpr std::string_view kCreateUser = R"(SELECT * FROM (SELECT CREATE_SQL "Create User" FROM SYS.V$CREATESQL) )";
inline constexpr std::string_view kCreateEvent =
    R"(SELECT * FROM (SELECT OBJECT "Event",CREATE_SQL "Create Event" FROM SYS.V$CREATESQL) )";
inline constexpr std::string_view kCreateFunction =
    R"(SELECT * FROM (SELECT OBJECT "Function", SQL_MODE sql_mode,CREATE_SQL "Create Function", )"
    R"(CHARACTER_SET_CLIENT character_set_client, COLLATION_CONNECTION collation_connection, )"
    R"(DATABASE_COLLATION "Database Collation" FROM SYS.V$CREATESQL) )";
// Same columns and order as kCreateFunction; only the headings of the first and third differ.
inline constexpr std::string_view kCreateProcedure =
    R"(SELECT * FROM (SELECT OBJECT "Procedure", SQL_MODE sql_mode,CREATE_SQL "Create Procedure", )"
    R"(CHARACTER_SET_CLIENT character_set_client, COLLATION_CONNECTION collation_connection, )"
    R"(DATABASE_COLLATION "Database Collation" FROM SYS.V$CREATESQL) )";

}  // namespace trelun::show_texts
