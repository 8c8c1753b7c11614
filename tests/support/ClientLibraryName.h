#pragma once
#include "data/MysqlClient.h"

#include <QString>

// Binds the client library by another file name for the life of the object,
// then the program's own name again.
class ClientLibraryName {
  public:
    explicit ClientLibraryName(const QString& fileName) : m_original(mysqlClientLibraryName()) {
        setMysqlClientLibraryName(fileName);
    }
    ~ClientLibraryName() { setMysqlClientLibraryName(m_original); }
    ClientLibraryName(const ClientLibraryName&) = delete;
    ClientLibraryName& operator=(const ClientLibraryName&) = delete;

  private:
    QString m_original;
};
