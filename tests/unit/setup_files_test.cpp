/*
 * Checks on real temporary folders how an install is recognised, written, upgraded and removed.
 * Helpers build the starting state: an earlier version with its list in the folder, and the next
 * version staged outside it. The tests then call the setup functions and compare the folder with a
 * snapshot or with expected content. The list inside the folder is the state they share: it pairs
 * a SHA-256 with a path, and a file is taken as the setup's own by that pair, or by legacy names a
 * caller passes. Outside Windows, child processes add read-only mounts and abrupt ends.
 */
#include "app/SetupFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

#ifndef _WIN32
#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace setupfiles;

namespace {
// An assertion that fails here returns from this helper only, so the calling test goes on. The
// file is closed, and so flushed, when f goes out of scope.
void put(const QString& folder, const QString& relative, const QByteArray& content) {
    const QString path = QDir(folder).filePath(relative);
    // QFile::open makes no folders: platforms/ must exist before platforms/qwindows.dll can be
    // opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The marker keeps a file that cannot be opened apart from an empty one. It is only 8 characters
// long, so listed() finds no names in a missing list.
QByteArray bytes(const QString& folder, const QString& relative) {
    QFile f(QDir(folder).filePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// Everything under `folder`, links shown as links and never followed.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    // Without FollowSymlinks the iterator reports a linked folder but does not enter it. Hidden
    // entries are included so that leftovers of that kind show up in a comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Relative keys make snapshots of different folders comparable. A folder's key ends in a
        // slash, so even an empty folder left behind counts as a difference.
        const QString relative = QDir(folder).relativeFilePath(path);
        // This test comes first because isDir() follows links: a link to a folder would otherwise
        // be recorded as a plain folder.
        if (info.isSymLink())
            all.insert(relative, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            all.insert(relative + '/', "");
        else
            all.insert(relative, bytes(folder, relative));
    }
    return all;
}

// The list's lines, names only, in order.
QStringList listed(const QString& folder) {
    QStringList names;
    // A list line is 64 hex digits of SHA-256, two spaces and the path, so the path starts at
    // index 66. trimmed() drops the carriage return that splitting at the newline leaves.
    for (const QByteArray& line : bytes(folder, kListName).split('\n'))
        if (line.size() > 66 && !line.startsWith('#'))
            names.append(QString::fromUtf8(line.mid(66).trimmed()));
    return names;
}

// An acerto install: its files, then its list.
void install(const QString& folder) {
    put(folder, "acerto.exe", "program");
    put(folder, "libmysql.dll", "client 64");
    put(folder, "platforms/qwindows.dll", "plugin");
    put(folder, "uninstall.exe", "uninstaller");
    // writeList gets names only, so the hashes have to come from the files on disk; those must be
    // there first.
    ASSERT_TRUE(writeList(
        folder, {"acerto.exe", "libmysql.dll", "platforms\\qwindows.dll", "uninstall.exe"}));
}

// A version to install: its files in a staging folder, and their names.
struct Package {
    QString staging;
    // Relative to staging, with backslashes as in the list: styles/qwindowsvistastyle.dll becomes
    // styles\qwindowsvistastyle.dll.
    QStringList names;
};
// QMap iterates in key order, so the names come out sorted, and the new-folder test expects the
// list in that order. The key is copied because replace() changes its string in place.
Package package(const QString& staging, const QMap<QString, QByteArray>& files) {
    Package p{staging, {}};
    for (auto it = files.begin(); it != files.end(); ++it) {
        put(staging, it.key(), it.value());
        p.names.append(QString(it.key()).replace('/', '\\'));
    }
    return p;
}

// Chosen against install(): acerto.exe and uninstall.exe change, libmysql.dll keeps its content,
// styles/ is new and platforms/qwindows.dll is missing. One upgrade thus covers a replaced, an
// unchanged, an added and a dropped file.
const QMap<QString, QByteArray> kVersion2 = {
    {"acerto.exe", "program 2"},
    {"libmysql.dll", "client 64"},
    {"styles/qwindowsvistastyle.dll", "style 2"},
    {"uninstall.exe", "uninstaller 2"},
};
} // namespace

// The accepted paths are plain names joined by either slash. Dot parts are refused even where they
// would stay inside, and so are names Windows reads differently: devices such as con.txt despite
// the extension, streams after a colon, and trailing dots or spaces, which it strips, so that two
// spellings would reach one file.
TEST(SetupFiles, AListPathIsTakenOnlyInsideTheFolder) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"acerto.exe", true},
        {"platforms\\qwindows.dll", true},
        {"translations/qtbase_pt_BR.qm", true},
        {"", false},
        {"..\\outside.txt", false},
        {"platforms\\..\\..\\outside.txt", false},
        {"platforms\\.\\qwindows.dll", false},
        {"\\Windows\\System32\\drivers\\etc\\hosts", false},
        {"/etc/passwd", false},
        {"C:\\outside.txt", false},
        {"C:outside.txt", false},
        {"\\\\server\\share\\file", false},
        {"\\\\?\\C:\\outside.txt", false},
        {"\\\\.\\PhysicalDrive0", false},
        {"acerto.exe:stream", false},
        {"NUL", false},
        {"platforms\\con.txt", false},
        {"COM1", false},
        {"acerto.exe.", false},
        {"acerto.exe ", false},
        {"platforms\\\\qwindows.dll", false},
        {"a*b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeRelative(QString::fromUtf8(c.path)), c.safe) << c.path;
}

// The expected answers use backslashes and sort capitals before small letters: Dados\caixa.db,
// Vendas.exe, libmysql.dll. An empty answer means that nothing in the folder belongs to another
// program.
TEST(SetupFiles, AFolderIsForeignByWhatNoAcertoInstallWrote) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and get the folder as
        // their argument.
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
             // Foreign although the setup has a file of this name too: without a list or legacy
             // names, a matching name proves nothing.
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
             // There is no hash to compare in this case, so the content does not matter and the
             // name is enough, unlike for a listed file.
             put(d, "ACERTO.EXE", "old");
             put(d, "uninstall.exe", "old");
             put(d, "Vendas.exe", "sales");
         },
         {"acerto.exe", "uninstall.exe"},
         {"Vendas.exe"}},
#ifndef _WIN32
        // A link is never acerto's, even under a listed name, and what it
        // points to is never looked into.
        {"links in the folder",
         [](const QString& d) {
             install(d);
             // The target lies beside the install folder but within the temporary one, so it is
             // cleaned up too. The answer has dados as one entry, not dados\secret.txt, which
             // shows that the link was not entered.
             put(d + "/../elsewhere", "secret.txt", "secret");
             QFile::remove(d + "/libmysql.dll");
             ASSERT_TRUE(QFile::link(d + "/../elsewhere/secret.txt", d + "/libmysql.dll"));
             ASSERT_TRUE(QFile::link(d + "/../elsewhere", d + "/dados"));
         },
         {},
         {"dados", "libmysql.dll"}},
#endif
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Only a name so far: nothing creates this folder until prepare() does, and the
        // missing-folder case depends on that.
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
    // The list still holds the hash of the earlier content, so this file no longer matches and is
    // reported as changed instead of being deleted.
    put(folder, "acerto.exe", "changed by hand");
    put(folder, "Vendas.exe", "sales");
    put(folder, "sistema_kuv.ini", "[ip]");
    put(folder, "Dados/caixa.db", "data");

    const Removal r = removeListed(folder);
    // Four listed files less the changed acerto.exe. The emptied platforms/ and the list itself
    // are not counted.
    EXPECT_EQ(r.removed, 3);
    EXPECT_EQ(r.changed, QStringList{"acerto.exe"});
    EXPECT_TRUE(r.inUse.isEmpty());
    EXPECT_EQ(bytes(folder, "acerto.exe"), "changed by hand");
    EXPECT_EQ(bytes(folder, "Vendas.exe"), "sales");
    EXPECT_EQ(bytes(folder, "sistema_kuv.ini"), "[ip]");
    EXPECT_EQ(bytes(folder, "Dados/caixa.db"), "data");
    EXPECT_FALSE(QFile::exists(folder + "/libmysql.dll"));
    EXPECT_FALSE(QFile::exists(folder + "/uninstall.exe"));
    // An emptied folder goes, the list too.
    EXPECT_FALSE(QDir(folder + "/platforms").exists());
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(kListName)));
    // No list: nothing is removed.
    EXPECT_EQ(removeListed(folder).removed, 0);
    EXPECT_EQ(bytes(folder, "Vendas.exe"), "sales");
}

TEST(SetupFiles, AListNeverReachesOutsideItsFolder) {
    // Each case plants a way out of the install folder; the file outside
    // holds what the list says, so only the path keeps it.
    const struct {
        const char* name;
        // Left empty where the path depends on the temporary folder; the loop then builds the
        // absolute path of the outside file.
        QByteArray line; // the listed path
        void (*plant)(const QString& folder, const QString& outside);
    } cases[] = {
        {"dot dot", "..\\fora\\alvo.dll", [](const QString&, const QString&) {}},
        {"absolute", "C:\\fora\\alvo.dll", [](const QString&, const QString&) {}},
        {"root", "\\fora\\alvo.dll", [](const QString&, const QString&) {}},
#ifndef _WIN32
        {"absolute unix path", "", [](const QString&, const QString&) {}},
        {"linked folder", "platforms\\alvo.dll",
         [](const QString& folder, const QString& outside) {
             // The real folder has to go first, or the link could not take its name.
             ASSERT_TRUE(QDir(folder + "/platforms").removeRecursively());
             ASSERT_TRUE(QFile::link(outside, folder + "/platforms"));
         }},
        {"linked file", "alvo.dll",
         [](const QString& folder, const QString& outside) {
             ASSERT_TRUE(QFile::link(outside + "/alvo.dll", folder + "/alvo.dll"));
         }},
        {"link deeper down", "platforms\\sub\\alvo.dll",
         [](const QString& folder, const QString& outside) {
             // Here platforms/ is a real folder and only sub is a link, so checking the first part
             // of a path is not enough.
             ASSERT_TRUE(QFile::link(outside, folder + "/platforms/sub"));
         }},
#endif
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("acerto");
        const QString outside = dir.filePath("fora");
        put(outside, "alvo.dll", "target");
        install(folder);
        c.plant(folder, outside);
        const QByteArray line = c.line.isEmpty() ? (outside + "/alvo.dll").toUtf8() : c.line;
        const QByteArray hash = QCryptographicHash::hash("target", QCryptographicHash::Sha256);
        // The old list is read in full before put() truncates it, so the genuine lines stay and
        // one more follows in the same format.
        put(folder, kListName, bytes(folder, kListName) + hash.toHex() + "  " + line + "\r\n");
        const Removal r = removeListed(folder);
        EXPECT_EQ(bytes(outside, "alvo.dll"), "target") << c.name;
        EXPECT_TRUE(r.refused.contains(QString::fromUtf8(line))) << c.name;
        // One refused line does not stop the removal: genuine entries are still taken.
        EXPECT_FALSE(QFile::exists(folder + "/acerto.exe")) << c.name;
    }
}

TEST(SetupFiles, AnInstallIntoANewFolderMakesItAndListsWhatItWrote) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two levels are missing and one name is not ASCII, so the install has to make parents and
    // handle such names.
    const QString folder = dir.filePath("Farmácia Açaí/acerto");
    const Package p = package(dir.filePath("novo"), kVersion2);
    const Install r = installFiles(folder, p.staging, p.names);
    ASSERT_TRUE(r.complete) << r.problem.toStdString();
    for (auto it = kVersion2.begin(); it != kVersion2.end(); ++it)
        EXPECT_EQ(bytes(folder, it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(listed(folder), QStringList({"acerto.exe", "libmysql.dll",
                                           "styles\\qwindowsvistastyle.dll", "uninstall.exe"}));
    EXPECT_TRUE(foreignFiles(folder).isEmpty());
#ifndef _WIN32
    // Others read and run, only the owner writes, whatever the umask.
    struct stat st {};
    // This looks at the parent, not at the install folder itself, so folders made along the way
    // must get the mode too.
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("Farmácia Açaí")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
#endif
}

TEST(SetupFiles, AnUpgradeWritesFirstAndThenRemovesWhatTheNewVersionLacks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    install(folder);
    put(folder, "sistema_kuv.ini", "[ip]");
    const Package p = package(dir.filePath("novo"), kVersion2);
    const Install r = installFiles(folder, p.staging, p.names);
    ASSERT_TRUE(r.complete) << r.problem.toStdString();
    EXPECT_TRUE(r.inUse.isEmpty());
    QMap<QString, QByteArray> expected;
    for (auto it = kVersion2.begin(); it != kVersion2.end(); ++it)
        expected.insert(it.key(), it.value());
    expected.insert("styles/", "");
    expected.insert("sistema_kuv.ini", "[ip]");
    // The list's bytes are taken from the result, because only its number of entries is checked
    // below. Comparing the whole folder also catches temporary or set-aside files left behind.
    expected.insert(kListName, bytes(folder, kListName));
    // platforms/ went with its only file; nothing was left beside.
    EXPECT_EQ(snapshot(folder), expected);
    EXPECT_EQ(listed(folder).size(), 4);
}

TEST(SetupFiles, AnUpgradeReplacesOnlyTheEarlierInstallsOwnFiles) {
    const struct {
        const char* name;
        void (*prepare)(const QString& folder);
        QStringList legacy;
        // False means that a problem text must be given and the folder must end exactly as it
        // began.
        bool complete;
    } cases[] = {
        // Changed since: another program's now.
        {"listed file changed",
         [](const QString& d) { put(d, "libmysql.dll", "client 32"); },
         {},
         false},
        {"unlisted file in the way",
         [](const QString& d) {
             // Without the list nothing shows where acerto.exe and the others came from, so new
             // files of the same names may not replace them.
             QFile::remove(QDir(d).filePath(kListName));
             put(d, "Vendas.exe", "sales");
         },
         {},
         false},
        {"legacy install by name",
         [](const QString& d) {
             QFile::remove(QDir(d).filePath(kListName));
             // The plugin is not among the legacy names below and would count as foreign
             // afterwards, so its folder is taken away.
             QDir(d + "/platforms").removeRecursively();
         },
         {"acerto.exe", "libmysql.dll", "uninstall.exe"},
         true},
#ifndef _WIN32
        {"styles is a link",
         [](const QString& d) {
             QDir().mkpath(d + "/../elsewhere");
             // The new version has a file under styles, so following this link would write it into
             // elsewhere; the loop checks that it did not arrive there.
             ASSERT_TRUE(QFile::link(d + "/../elsewhere", d + "/styles"));
         },
         {},
         false},
        {"folder is a link",
         [](const QString& d) {
             // The content behind the link is a genuine install with its list, so only the link
             // can be the reason for the refusal.
             ASSERT_TRUE(QDir(d).rename(d, d + "-real"));
             ASSERT_TRUE(QFile::link(d + "-real", d));
         },
         {},
         false},
#endif
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("acerto");
        install(folder);
        c.prepare(folder);
        const auto before = snapshot(dir.path() + "/acerto");
        const Package p = package(dir.filePath("novo"), kVersion2);
        const Install r = installFiles(folder, p.staging, p.names, c.legacy);
        EXPECT_EQ(r.complete, c.complete) << c.name;
        if (!c.complete) {
            EXPECT_FALSE(r.problem.isEmpty()) << c.name;
            EXPECT_EQ(snapshot(dir.path() + "/acerto"), before) << c.name;
            EXPECT_FALSE(QFile::exists(dir.filePath("elsewhere/qwindowsvistastyle.dll"))) << c.name;
        } else {
            EXPECT_EQ(bytes(folder, "acerto.exe"), "program 2") << c.name;
            EXPECT_TRUE(foreignFiles(folder).isEmpty()) << c.name;
        }
    }
}

TEST(SetupFiles, AnUpgradeThatFailsHalfwayLeavesTheEarlierVersionAsItWas) {
    // The third rename fails, as for a file held open: two files were
    // already in place.
    for (const int failAt : {1, 2, 3, 5, 7}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("acerto");
        install(folder);
        put(folder, "sistema_kuv.ini", "[ip]");
        const auto before = snapshot(folder);
        const Package p = package(dir.filePath("novo"), kVersion2);
        int renames = 0;
        bool failed = false;
        const Install r = installFiles(folder, p.staging, p.names, {},
                                       [&](const QString& from, const QString& to) {
                                           // Only one call fails. With failAt 3, calls 1 and 2
                                           // succeed, call 3 returns false, and later calls work
                                           // again, so the same function can put the earlier files
                                           // back.
                                           if (!failed && ++renames == failAt) {
                                               failed = true;
                                               return false;
                                           }
                                           // QFile::rename returns false when the target exists,
                                           // so an old file must leave its name before a new one
                                           // can take it.
                                           return QFile::rename(from, to);
                                       });
        EXPECT_FALSE(r.complete) << failAt;
        // With fewer renames than failAt the hook would never fire, so this keeps the chosen
        // values within what an upgrade really does.
        EXPECT_TRUE(failed) << failAt;
        EXPECT_FALSE(r.problem.isEmpty()) << failAt;
        EXPECT_EQ(snapshot(folder), before) << failAt;
        EXPECT_TRUE(foreignFiles(folder).isEmpty()) << failAt;
    }
}

#ifndef _WIN32
namespace {
// Runs `body` in a child process that sees `folder` mounted read-only, as
// a file that cannot be removed or replaced; its output comes back. Nothing
// when this system gives no private mount namespace.
std::optional<QByteArray> withReadOnly(const QString& folder,
                                       const std::function<QByteArray()>& body) {
    // What the body changes on disk stays, but variables it sets are lost with the child; only the
    // returned bytes come back, through this pipe. The mount ends with the child's namespace, so
    // the caller finds the folder writable again.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    // Read before unshare(): in a new user namespace both calls give the overflow id until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The kernel wants an id map in a single write, so a short write counts as a failure and
        // is not continued.
        auto writeFile = [](const char* path, const QByteArray& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), text.size()) == text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        bool ready = false;
        // Root can make a mount namespace directly; other users need a user namespace with it,
        // which gives them the right to mount inside.
        if (uid == 0) {
            ready = ::unshare(CLONE_NEWNS) == 0;
        } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            // The order matters: without privileges, gid_map is accepted only after setgroups is
            // denied. Both maps hold one identity entry, such as "1000 1000 1", so files keep
            // their owner inside the child.
            ready = writeFile("/proc/self/setgroups", "deny") &&
                    writeFile("/proc/self/uid_map",
                              QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1") &&
                    writeFile("/proc/self/gid_map",
                              QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1");
        }
        const QByteArray path = QFile::encodeName(folder);
        // Private propagation comes first, so the later mounts do not spread outside this
        // namespace. Binding the folder onto itself makes it a mount point, and only then can a
        // remount turn it read-only.
        ready = ready && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) == 0;
        // 77 tells the parent that the mount could not be set up; the body has not run and the
        // folder is unchanged. _exit() skips the caller's destructors, so the child does not
        // delete the temporary folder the parent still uses.
        if (!ready)
            ::_exit(77);
        const QByteArray out = body();
        const bool sent = ::write(pipeFds[1], out.constData(), out.size()) == out.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray out;
    char buffer[4096];
    // Reading to the end comes before waitpid(): a child with more output than the pipe holds
    // would block in write() while the parent waited for it. The end is seen only because the
    // parent has closed its own writing end.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The fork test stands first because waitpid() with -1 would wait for any child.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (WEXITSTATUS(status) != 0)
        return QByteArray("<child failed>");
    return out;
}
} // namespace

TEST(SetupFiles, FilesInUseStayListedAndTheNextSetupTakesThemUp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    install(folder);
    put(folder, "sistema_kuv.ini", "[ip]");
    // platforms/ cannot be changed: its plugin is in use.
    const auto result = withReadOnly(folder + "/platforms", [&] {
        const Removal r = removeListed(folder);
        // Packed into one line because r exists only in the child.
        return (r.inUse.join(',') + '|' + QString::number(r.removed)).toUtf8();
    });
    if (!result)
        GTEST_SKIP() << "no private mount namespace here";
    // Two of four were removed: acerto.exe and libmysql.dll. The uninstaller is kept while another
    // file remains, yet it is not reported as in use; when nothing was in use, the removal test
    // saw it deleted as well.
    EXPECT_EQ(*result, "platforms\\qwindows.dll|2");
    // The rest went; the plugin and the uninstaller stay, both listed.
    EXPECT_FALSE(QFile::exists(folder + "/acerto.exe"));
    EXPECT_FALSE(QFile::exists(folder + "/libmysql.dll"));
    EXPECT_EQ(bytes(folder, "platforms/qwindows.dll"), "plugin");
    EXPECT_EQ(bytes(folder, "uninstall.exe"), "uninstaller");
    EXPECT_EQ(listed(folder), QStringList({"platforms\\qwindows.dll", "uninstall.exe"}));
    // The next setup recognises its own files and goes on.
    EXPECT_TRUE(foreignFiles(folder).isEmpty());
    const Package p = package(dir.filePath("novo"), kVersion2);
    const Install r = installFiles(folder, p.staging, p.names);
    ASSERT_TRUE(r.complete) << r.problem.toStdString();
    // The read-only mount ended with the child, so the plugin can go now that the new version does
    // not name it, and its emptied folder follows.
    EXPECT_FALSE(QDir(folder + "/platforms").exists());
    EXPECT_TRUE(foreignFiles(folder).isEmpty());
}

TEST(SetupFiles, AnUpgradeKeepsListedWhatItCouldNotRemove) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    install(folder);
    const Package p = package(dir.filePath("novo"), kVersion2);
    // The old plugin, which the new version lacks, is in use.
    const auto result = withReadOnly(folder + "/platforms", [&] {
        const Install r = installFiles(folder, p.staging, p.names);
        // An upgrade still counts as complete when an old file cannot be deleted; that file is
        // reported in inUse instead.
        return (QByteArray(r.complete ? "complete" : "not") + '|' + r.inUse.join(',').toUtf8());
    });
    if (!result)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*result, "complete|platforms\\qwindows.dll");
    EXPECT_EQ(bytes(folder, "acerto.exe"), "program 2");
    // Without this entry the leftover plugin would match nothing in the list, and foreignFiles
    // would count it as another program's.
    EXPECT_TRUE(listed(folder).contains("platforms\\qwindows.dll"));
    EXPECT_TRUE(foreignFiles(folder).isEmpty());
    // Once free, the uninstall takes it too.
    const Removal r = removeListed(folder);
    EXPECT_TRUE(r.inUse.isEmpty());
    // The snapshot includes folders, so styles/, platforms/ and the list must be gone as well.
    EXPECT_TRUE(snapshot(folder).isEmpty());
}

TEST(SetupFiles, AnUpgradeThatCannotWriteChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    install(folder);
    // The folder must exist before it can be mounted read-only.
    put(folder, "styles/old.txt", "x");
    // Listed anew with the fifth file, so that nothing foreign can be the reason why the install
    // fails.
    ASSERT_TRUE(writeList(folder, {"acerto.exe", "libmysql.dll", "platforms\\qwindows.dll",
                                   "uninstall.exe", "styles\\old.txt"}));
    const auto before = snapshot(folder);
    const Package p = package(dir.filePath("novo"), kVersion2);
    // styles/ takes no new file, as a full disk.
    const auto result = withReadOnly(folder + "/styles", [&] {
        const Install r = installFiles(folder, p.staging, p.names);
        return QByteArray(r.complete ? "complete" : "not");
    });
    if (!result)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*result, "not");
    // Only styles/ is read-only, so files written or moved elsewhere in the folder before the
    // failure would show up here.
    EXPECT_EQ(snapshot(folder), before);
}

TEST(SetupFiles, AnInstallCutOffMidwayIsStillTheSetupsOwn) {
    // The process ends at each rename in turn, as in a power cut: the next
    // setup finds only its own files, and finishes the install.
    for (int cutAt = 1; cutAt <= 7; ++cutAt) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("acerto");
        install(folder);
        const Package p = package(dir.filePath("novo"), kVersion2);
        const pid_t child = ::fork();
        if (child == 0) {
            int renames = 0;
            installFiles(folder, p.staging, p.names, {},
                         [&](const QString& from, const QString& to) {
                             // With cutAt 3 two renames are done and the process ends in place of
                             // the third. _exit() runs no destructors, so no cleanup hides the
                             // half-finished state.
                             if (++renames == cutAt)
                                 ::_exit(0);
                             return QFile::rename(from, to);
                         });
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Status 0 comes only from the hook. An install with fewer than cutAt renames would reach
        // the exit with 1, so this also guards the loop's upper bound.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cutAt;
        EXPECT_TRUE(foreignFiles(folder).isEmpty())
            << cutAt << ": " << foreignFiles(folder).join(", ").toStdString();
        // The same staging folder serves again, so the run that was cut off must have left its
        // files there.
        const Install r = installFiles(folder, p.staging, p.names);
        ASSERT_TRUE(r.complete) << cutAt << ": " << r.problem.toStdString();
        auto expected = kVersion2;
        expected.insert("styles/", "");
        expected.insert(kListName, bytes(folder, kListName));
        // platforms/ is not expected: the second run must still drop the old plugin, wherever the
        // first one stopped.
        EXPECT_EQ(snapshot(folder), expected) << cutAt;
        EXPECT_EQ(listed(folder).size(), 4) << cutAt;
    }
}

TEST(SetupFiles, TheProgramsRunningFromTheFolderAreFound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    QDir().mkpath(folder);
    // A copy of sleep gives a real process whose executable lies in the folder under the wanted
    // name.
    ASSERT_TRUE(QFile::copy("/bin/sleep", folder + "/acerto.exe"));
    ASSERT_TRUE(QFile::copy("/bin/sleep", folder + "/uninstall.exe"));
    QFile::setPermissions(folder + "/acerto.exe", QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(folder + "/uninstall.exe", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_TRUE(runningPrograms(folder).isEmpty());
    QProcess program, uninstaller;
    program.start(folder + "/acerto.exe", {"30"});
    uninstaller.start(folder + "/uninstall.exe", {"30"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(uninstaller.waitForStarted());
    // Its uninstaller is no reason to wait.
    EXPECT_EQ(runningPrograms(folder), QStringList{folder + "/acerto.exe"});
    // acert is the beginning of the name acerto but another folder, so comparing paths as bare
    // text prefixes would give a false match.
    EXPECT_TRUE(runningPrograms(dir.filePath("acert")).isEmpty());
    program.kill();
    uninstaller.kill();
    // Waiting also reaps the killed processes, so none lingers in the process table for the last
    // check.
    program.waitForFinished();
    uninstaller.waitForFinished();
    EXPECT_TRUE(runningPrograms(folder).isEmpty());
}

TEST(SetupFiles, TheToolSaysWhyAnInstallChangedNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("acerto");
    // The name fits but there is no list, so the file counts as another program's and the install
    // must be refused.
    put(folder, "acerto.exe", "sales system's");
    const Package p = package(dir.filePath("novo"), kVersion2);
    put(dir.path(), "nomes.txt", p.names.join("\r\n").toUtf8() + "\r\n");
    QProcess tool;
    tool.start(ACERTO_SENHA_EXE, {"--instalar", folder, p.staging, dir.filePath("nomes.txt"),
                                  dir.filePath("mensagem.txt")});
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_EQ(tool.exitCode(), 2);
    // The text is UTF-16 after two leading bytes, so 42 bytes give 20 code units. The arrays from
    // bytes() live until the end of the statement and fromUtf16 copies, so the pointer stays valid
    // long enough.
    const QString message = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes(dir.path(), "mensagem.txt").constData() + 2),
        (bytes(dir.path(), "mensagem.txt").size() - 2) / 2);
    EXPECT_TRUE(message.contains("não foi gravado pela instalação do acerto"))
        << message.toStdString();
    EXPECT_EQ(bytes(folder, "acerto.exe"), "sales system's");
    tool.start(ACERTO_SENHA_EXE, {"--remover", folder, dir.filePath("mensagem.txt")});
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_EQ(tool.exitCode(), 1); // no list: nothing to remove
}
#endif
