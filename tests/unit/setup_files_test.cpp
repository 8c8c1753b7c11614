#include "app/SetupFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace setupfiles;

namespace {
void put(const QString& folder, const QString& relative, const QByteArray& content) {
    const QString path = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray bytes(const QString& folder, const QString& relative) {
    QFile f(QDir(folder).filePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// An acerto install: its files, then its list.
void install(const QString& folder) {
    put(folder, "acerto.exe", "program");
    put(folder, "libmysql.dll", "client 64");
    put(folder, "platforms/qwindows.dll", "plugin");
    ASSERT_TRUE(writeList(
        folder, {"acerto.exe", "libmysql.dll", "platforms\\qwindows.dll", "uninstall.exe"}));
}
} // namespace

TEST(SetupFiles, AFolderIsForeignByWhatNoAcertoInstallWrote) {
    const struct {
        const char* name;
        void (*prepare)(const QString&);
        QStringList legacy;
        QStringList foreign;
    } cases[] = {
        {"missing folder", [](const QString&) {}, {}, {}},
        {"empty folder", [](const QString& d) { QDir().mkpath(d); }, {}, {}},
        // A settings file alone is what a technician puts there beforehand.
        {"settings only", [](const QString& d) { put(d, "sistema_kuv.ini", "[ip]"); }, {}, {}},
        {"earlier install", [](const QString& d) { install(d); }, {}, {}},
        {"sales system",
         [](const QString& d) {
             put(d, "Vendas.exe", "sales");
             put(d, "libmysql.dll", "client 32");
             put(d, "sistema_kuv.ini", "[ip]");
             put(d, "Dados/caixa.db", "data");
         },
         {},
         {"Dados\\caixa.db", "Vendas.exe", "libmysql.dll"}},
        {"install beside another program's file",
         [](const QString& d) {
             install(d);
             put(d, "Vendas.exe", "sales");
         },
         {},
         {"Vendas.exe"}},
        // A listed file that someone replaced is no longer acerto's.
        {"listed file replaced",
         [](const QString& d) {
             install(d);
             put(d, "platforms/qwindows.dll", "other");
         },
         {},
         {"platforms\\qwindows.dll"}},
        // An earlier setup without a list: its names, whatever their case.
        {"legacy install",
         [](const QString& d) {
             put(d, "ACERTO.EXE", "old");
             put(d, "uninstall.exe", "old");
             put(d, "Vendas.exe", "sales");
         },
         {"acerto.exe", "uninstall.exe"},
         {"Vendas.exe"}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("pasta");
        c.prepare(folder);
        EXPECT_EQ(foreignFiles(folder, c.legacy), c.foreign) << c.name;
    }
}

TEST(SetupFiles, RemovalTakesOnlyListedFilesThatStillHoldWhatWasWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    install(folder);
    put(folder, "acerto.exe", "changed by hand");
    put(folder, "Vendas.exe", "sales");
    put(folder, "sistema_kuv.ini", "[ip]");
    put(folder, "Dados/caixa.db", "data");

    const Removal r = removeListed(folder);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(r.kept, QStringList{"acerto.exe"});
    EXPECT_EQ(bytes(folder, "acerto.exe"), "changed by hand");
    EXPECT_EQ(bytes(folder, "Vendas.exe"), "sales");
    EXPECT_EQ(bytes(folder, "sistema_kuv.ini"), "[ip]");
    EXPECT_EQ(bytes(folder, "Dados/caixa.db"), "data");
    EXPECT_FALSE(QFile::exists(folder + "/libmysql.dll"));
    // An emptied folder goes, the list too.
    EXPECT_FALSE(QDir(folder + "/platforms").exists());
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(kListName)));
    // No list: nothing is removed.
    EXPECT_EQ(removeListed(folder).removed, 0);
    EXPECT_EQ(bytes(folder, "Vendas.exe"), "sales");
}

TEST(SetupFiles, AListNeverReachesOutsideItsFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    put(dir.path(), "outside.txt", "keep");
    put(folder, "acerto.exe", "program");
    ASSERT_TRUE(writeList(folder, {"acerto.exe"}));
    QFile list(QDir(folder).filePath(kListName));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QByteArray text = list.readAll();
    list.close();
    const QByteArray hash = text.mid(text.indexOf("\r\n") + 2, 64);
    text += hash + "  ..\\outside.txt\r\n" + hash + "  C:\\outside.txt\r\n";
    put(folder, kListName, text);
    // The hash would not match anyway: make it match.
    put(dir.path(), "outside.txt", "program");
    removeListed(folder);
    EXPECT_EQ(bytes(dir.path(), "outside.txt"), "program");
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("acerto.exe")));
}
