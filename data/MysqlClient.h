#pragma once
#include <QString>
#include <mysql.h>

// The MySQL C API, bound at run time by the library's file name. Only the
// header's types are used at compile time; every call goes through this table.
struct MysqlClient {
    MYSQL* (*init)(MYSQL*);
    int (*options)(MYSQL*, enum mysql_option, const void*);
    MYSQL* (*real_connect)(MYSQL*, const char*, const char*, const char*, const char*, unsigned int,
                           const char*, unsigned long);
    void (*close)(MYSQL*);
    int (*real_query)(MYSQL*, const char*, unsigned long);
    int (*send_query)(MYSQL*, const char*, unsigned long);
    my_bool (*read_query_result)(MYSQL*);
    MYSQL_RES* (*store_result)(MYSQL*);
    MYSQL_RES* (*use_result)(MYSQL*);
    MYSQL_ROW (*fetch_row)(MYSQL_RES*);
    unsigned long* (*fetch_lengths)(MYSQL_RES*);
    MYSQL_FIELD* (*fetch_field)(MYSQL_RES*);
    MYSQL_FIELD_OFFSET (*field_seek)(MYSQL_RES*, MYSQL_FIELD_OFFSET);
    unsigned int (*num_fields)(MYSQL_RES*);
    my_ulonglong (*num_rows)(MYSQL_RES*);
    my_ulonglong (*affected_rows)(MYSQL*);
    void (*free_result)(MYSQL_RES*);
    const char* (*error)(MYSQL*);
    unsigned int (*errno_)(MYSQL*);
    unsigned int (*field_count)(MYSQL*);
    unsigned long (*real_escape_string)(MYSQL*, char*, const char*, unsigned long);
    int (*ping)(MYSQL*);
    const char* (*get_ssl_cipher)(MYSQL*);
    // Optional: a library without it cannot tell the session's status flags.
    my_bool (*get_infov)(MYSQL*, enum mariadb_value, void*, ...);
    // Optional: without it no login is made (LoginGate).
    struct st_mysql_client_plugin* (*client_register_plugin)(MYSQL*,
                                                             struct st_mysql_client_plugin*);
    // Optional: the session's id on the server, for a stop sent from
    // another connection, and the socket, closed instead when that fails.
    unsigned long (*thread_id)(MYSQL*);
    my_socket (*get_socket)(MYSQL*);
};

// File name the binding loads: libmariadb.so.3 here, libmysql.dll on Windows.
QString mysqlClientLibraryName();
// Tests point the binding at a library that does not exist.
void setMysqlClientLibraryName(const QString& fileName);

// The bound table; binds on first use. Throws AppError
// "Dynamic library %s not found" when the library cannot be loaded.
const MysqlClient& mysqlClient();

// True for client error codes that mean the server connection is gone.
bool isConnectionLost(unsigned int errorNumber);
