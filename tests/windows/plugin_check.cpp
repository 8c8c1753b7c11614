// Loads the client library as the program does (libmysql.dll beside the
// executable) and asks it for each authentication plugin named on the command
// line. Prints "<name>: built in" or "<name>: missing (<reason>)" per name;
// exits 1 when one is missing or the library cannot be used.
#include <cstdio>
#include <windows.h>

#include <mysql.h>

// The plugin header of the client library drags in its private headers; the
// one value needed from it is part of its stable interface.
struct st_mysql_client_plugin;
constexpr int kAuthenticationPlugin = 2; // MYSQL_CLIENT_AUTHENTICATION_PLUGIN

namespace {
using InitFn = MYSQL* (*)(MYSQL*);
using CloseFn = void (*)(MYSQL*);
using ErrorFn = const char* (*)(MYSQL*);
using FindFn = st_mysql_client_plugin* (*)(MYSQL*, const char*, int);

template <typename Fn> Fn symbol(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
} // namespace

int main(int argc, char** argv) {
    HMODULE library = LoadLibraryA("libmysql.dll");
    if (!library) {
        std::printf("libmysql.dll: cannot be loaded (error %lu)\n", GetLastError());
        return 1;
    }
    const auto init = symbol<InitFn>(library, "mysql_init");
    const auto close = symbol<CloseFn>(library, "mysql_close");
    const auto error = symbol<ErrorFn>(library, "mysql_error");
    const auto find = symbol<FindFn>(library, "mysql_client_find_plugin");
    if (!init || !close || !error || !find) {
        std::printf("libmysql.dll: lacks the functions of the C API\n");
        return 1;
    }
    MYSQL* mysql = init(nullptr);
    if (!mysql) {
        std::printf("libmysql.dll: mysql_init failed\n");
        return 1;
    }
    int missing = 0;
    for (int i = 1; i < argc; ++i) {
        if (find(mysql, argv[i], kAuthenticationPlugin)) {
            std::printf("%s: built in\n", argv[i]);
        } else {
            std::printf("%s: missing (%s)\n", argv[i], error(mysql));
            ++missing;
        }
    }
    close(mysql);
    return missing ? 1 : 0;
}
