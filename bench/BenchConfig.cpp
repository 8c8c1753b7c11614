/*
 * Builds the benchmark's configuration from the environment, over the defaults in Config, and
 * writes the settings file that names one benchmark database and its server.
 */
#include "bench/BenchConfig.h"

#include "InstallSettings.h"
#include "app/CriptoSenha.h"

#include <QFile>

namespace bench {

Config Config::fromEnvironment() {
    Config c;
    const auto take = [](const char* name, QByteArray& out) {
        const QByteArray v = qgetenv(name);
        if (!v.isEmpty())
            out = v;
    };
    take("ACERTO_BENCH_HOST", c.host);
    take("ACERTO_BENCH_PORT", c.port);
    take("ACERTO_BENCH_USER", c.user);
    // Needs no test for empty: an unset variable gives the empty password that is the default
    // anyway.
    c.password = qgetenv("ACERTO_BENCH_PASSWORD");
    const QByteArray sizes = qgetenv("ACERTO_BENCH_SIZES").simplified();
    if (!sizes.isEmpty()) {
        // The list replaces the default sizes instead of adding to them. Pieces that are not
        // positive numbers drop out: "100000 x 500" gives 100000 and 500.
        c.sizes.clear();
        for (const QByteArray& s : sizes.split(' '))
            if (const qint64 n = s.toLongLong(); n > 0)
                c.sizes.append(n);
    }
    // An unset or non-numeric variable reads as 0, so it keeps the default just as a negative one
    // does.
    if (const int r = qEnvironmentVariableIntValue("ACERTO_BENCH_REPEATS"); r > 0)
        c.repeats = r;
    if (const int r = qEnvironmentVariableIntValue("ACERTO_BENCH_WRITE_ROUNDS"); r > 0)
        c.writeRoundsAsked = r;
    return c;
}

QString writeSettings(const Config& config, const QByteArray& database, const QString& dir) {
    const QString path = dir + QStringLiteral("/sistema_kuv.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    // An empty password is written as an empty entry, without passing through CriptoSenha.
    const QByteArray senha = config.password.isEmpty()
                                 ? QByteArray()
                                 : CriptoSenha("E", config.password, install::kScrambleKey);
    f.write("[ip]\ndatabase=" + database + "\nlocal=" + config.host + "\nsenha=" + senha +
            "\n\n[FilialMatriz]\nCodLogica=" + config.branch + "\n");
    return path;
}

} // namespace bench
