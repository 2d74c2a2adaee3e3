#pragma once

// A running "tarvik-config line --json ..." and what it has printed so far, for the line's tests.

#include "CliRunner.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <csignal>
#include <string>

namespace tarvik::testing {

class LineProcess {
public:
    // env: variables set on top of the test's own environment.
    LineProcess(const QStringList& args, const QString& workingDir,
                const QList<QPair<QString, QString>>& env = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : env)
            e.insert(name, value);
        process_.setProcessEnvironment(e);
        process_.setWorkingDirectory(workingDir);
        process_.start(CliPath(), QStringList{QStringLiteral("line"), QStringLiteral("--json")} + args);
        EXPECT_TRUE(process_.waitForStarted(10000));
    }
    ~LineProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    // Waits until pred holds for what has been read; false when the line ended or the time ran out first.
    template <class Pred> bool WaitUntil(Pred pred, int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (Read(), !pred()) {
            if (process_.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
                return false;
            process_.waitForReadyRead(200);
        }
        return true;
    }
    // Waits until n JSON results have been printed.
    bool WaitForResults(int n, int timeoutMs = 20000) {
        return WaitUntil([&] { return results_.size() >= n; }, timeoutMs);
    }
    // Waits for the line to end by itself; its exit status.
    int WaitForExit(int timeoutMs = 20000) {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        Read();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // SIGINT, as Ctrl+C sends it (or another signal: SIGHUP as a closed terminal sends it); the exit status.
    int Interrupt(int timeoutMs = 60000, int signal = SIGINT) {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        return WaitForExit(timeoutMs);
    }
    // SIGKILL: the line ends wherever it is, with no chance to tidy up.
    void Kill() {
        process_.kill();
        process_.waitForFinished();
        Read();
    }
    const QList<QJsonObject>& Results() const { return results_; }
    const QString& Err() const { return err_; }
    std::string Dump() const { return QStringLiteral("out: %1\nerr: %2").arg(out_, err_).toStdString(); }

private:
    void Read() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        err_ += QString::fromLocal8Bit(process_.readAllStandardError());
        results_.clear();
        for (const QString& line : out_.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
            if (doc.isObject())
                results_.append(doc.object());
        }
    }

    QProcess process_;
    QString out_;
    QString err_;
    QList<QJsonObject> results_;
};

} // namespace tarvik::testing
