#pragma once

// Runs the real tarvik-config executable (from TARVIK_BIN_DIR) as a separate process and gathers what it
// prints: its exit status, its output and errors, and the JSON objects it wrote, one per line.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tarvik::testing {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QList<QJsonObject> json; // every line of out that is a JSON object

    // The one JSON result of a single-result command.
    QJsonObject Result() const {
        EXPECT_EQ(json.size(), 1) << "out: " << out.toStdString() << "\nerr: " << err.toStdString();
        return json.isEmpty() ? QJsonObject() : json.back();
    }
    std::string Dump() const {
        return "exit " + std::to_string(exitCode) + "\nout: " + out.toStdString() +
               "\nerr: " + err.toStdString();
    }
};

inline QString CliPath() {
    return qEnvironmentVariable("TARVIK_BIN_DIR") + QStringLiteral("/tarvik-config");
}

// env: variables set on top of the test's own environment (an empty value removes the variable).
inline CliRun RunCli(const QStringList& args, const QList<QPair<QString, QString>>& env = {},
                     const QByteArray& input = {}, const QString& workingDir = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) {
        if (value.isEmpty())
            e.remove(name);
        else
            e.insert(name, value);
    }
    p.setProcessEnvironment(e);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(CliPath(), args);
    CliRun run;
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << CliPath().toStdString();
        return run;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "tarvik-config " << args.join(' ').toStdString() << " did not finish";
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (doc.isObject())
            run.json.append(doc.object());
    }
    return run;
}

} // namespace tarvik::testing
