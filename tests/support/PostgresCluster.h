#pragma once

// A private PostgreSQL 15 cluster for one test: initdb and pg_ctl from Debian's postgresql-15, run as an
// unprivileged user (PostgreSQL refuses to run as root), listening on a Unix socket in a fresh temporary
// folder only (no TCP port, so tests in parallel never meet). Stopped and removed when the object goes,
// also when the test failed. The test's own user gets a role of its name and a database "tarvik" it owns;
// the socket trusts whoever reaches it, which only the folder's owner and root can.

#include "RunProgram.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

namespace tarvik::test {

class PostgresCluster {
public:
    static QString BinDir() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }
    // Whether the cluster's programs are installed (Debian's postgresql-15).
    static bool Available() {
        return QFile::exists(BinDir() + QStringLiteral("/initdb")) &&
               QFile::exists(BinDir() + QStringLiteral("/pg_ctl")) &&
               QFile::exists(QStringLiteral("/usr/bin/psql"));
    }

    PostgresCluster() : dir_(QDir::tempPath() + QStringLiteral("/tarvik-pg-XXXXXX")) {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        // As root the cluster runs as nobody, who must own its folder.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr ||
                ::chown(QFile::encodeName(dir_.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error_ = QStringLiteral("cannot give %1 to nobody").arg(dir_.path());
                return;
            }
            superuser_ = QStringLiteral("nobody");
        } else {
            const passwd* me = ::getpwuid(::geteuid());
            superuser_ = QString::fromLocal8Bit(me ? me->pw_name : "postgres");
        }
        const ProgramRun init =
            AsOwner(BinDir() + QStringLiteral("/initdb"),
                    {QStringLiteral("-D"), DataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                     QStringLiteral("-U"), superuser_, QStringLiteral("--no-sync"), QStringLiteral("-E"),
                     QStringLiteral("UTF8")});
        if (init.exitCode != 0) {
            error_ = QStringLiteral("initdb: ") + QString::fromLocal8Bit(init.output);
            return;
        }
        if (!Start())
            return;
        const passwd* me = ::getpwuid(::geteuid());
        const QString role = QString::fromLocal8Bit(me ? me->pw_name : "root");
        if (role != superuser_) {
            const ProgramRun made = Psql(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(role), superuser_,
                                         QStringLiteral("postgres"));
            if (made.exitCode != 0) {
                error_ = QStringLiteral("psql: ") + QString::fromLocal8Bit(made.output);
                return;
            }
        }
        const ProgramRun db = Psql(QStringLiteral("CREATE DATABASE tarvik OWNER \"%1\"").arg(role),
                                   superuser_, QStringLiteral("postgres"));
        if (db.exitCode != 0) {
            error_ = QStringLiteral("psql: ") + QString::fromLocal8Bit(db.output);
            return;
        }
        ok_ = true;
    }
    ~PostgresCluster() {
        if (running_)
            AsOwner(BinDir() + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), DataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
                     QStringLiteral("-w"), QStringLiteral("stop")});
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    // The socket's folder, and the journal's URI through it (as the test's own user).
    QString SocketDir() const { return dir_.path(); }
    QString Uri() const { return QStringLiteral("postgresql:///tarvik?host=%1").arg(SocketDir()); }

    // "pg_ctl stop -m fast": the server ends every session and shuts down.
    bool Stop() {
        const ProgramRun run =
            AsOwner(BinDir() + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), DataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                     QStringLiteral("-w"), QStringLiteral("stop")});
        running_ = run.exitCode != 0;
        if (run.exitCode != 0)
            error_ = QStringLiteral("pg_ctl stop: ") + QString::fromLocal8Bit(run.output);
        return run.exitCode == 0;
    }
    bool Start() {
        const ProgramRun run =
            AsOwner(BinDir() + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), DataDir(), QStringLiteral("-l"),
                     dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
                     QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c max_connections=100")
                         .arg(SocketDir()),
                     QStringLiteral("-w"), QStringLiteral("start")});
        running_ = run.exitCode == 0;
        if (!running_)
            error_ = QStringLiteral("pg_ctl start: ") + QString::fromLocal8Bit(run.output);
        return running_;
    }

    // One SQL command through psql as the test's user on the journal's database: its unaligned output.
    ProgramRun Psql(const QString& sql) const { return Psql(sql, QString(), QStringLiteral("tarvik")); }
    // The first value psql printed, as a number; -1 when it printed none.
    long long Number(const QString& sql) const {
        bool ok = false;
        const long long n = QString::fromLocal8Bit(Psql(sql).output).trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }

private:
    QString DataDir() const { return dir_.filePath(QStringLiteral("data")); }

    ProgramRun AsOwner(const QString& program, const QStringList& args) const {
        if (::geteuid() != 0)
            return RunProgram(program, args, 60000, {}, true);
        return RunProgram(QStringLiteral("/usr/bin/setpriv"),
                          QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                      QStringLiteral("--clear-groups"), program} +
                              args,
                          60000, {}, true);
    }
    ProgramRun Psql(const QString& sql, const QString& user, const QString& database) const {
        QString uri = QStringLiteral("postgresql:///%1?host=%2").arg(database, SocketDir());
        if (!user.isEmpty())
            uri += QStringLiteral("&user=") + user;
        return RunProgram(QStringLiteral("/usr/bin/psql"),
                          {QStringLiteral("-XAtq"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                           QStringLiteral("-d"), uri, QStringLiteral("-c"), sql},
                          60000, {}, true);
    }

    QTemporaryDir dir_;
    QString superuser_;
    QString error_;
    bool ok_ = false;
    bool running_ = false;
};

} // namespace tarvik::test
