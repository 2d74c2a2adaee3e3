#pragma once

// A test bed of a test's own beside the suite's: its own folder, ports and number of readers, for the tests
// of the line on many readers. Stopped again when the object goes, if it was started.

#include "RunProgram.h"
#include "Testbed.h"

#include <QPair>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

namespace tarvik::testing {

class PrivateTestbed {
public:
    PrivateTestbed(QString dir, int portBase, int readers)
        : dir_(std::move(dir)), portBase_(portBase), readers_(readers) {}
    ~PrivateTestbed() {
        if (started_)
            Script(QStringLiteral("stop.sh"), {});
    }
    PrivateTestbed(const PrivateTestbed&) = delete;
    PrivateTestbed& operator=(const PrivateTestbed&) = delete;

    int Readers() const { return readers_; }

    void Start() {
        const test::ProgramRun started = Script(QStringLiteral("start.sh"), {});
        started_ = started.exitCode == 0;
        ASSERT_EQ(started.exitCode, 0) << started.output.toStdString();
    }

    // One of the test bed's scripts with this test bed's folder, ports and reader count.
    test::ProgramRun Script(const QString& name, const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIK_TESTBED_DIR"), dir_);
        env.insert(QStringLiteral("TARVIK_TESTBED_PORT_BASE"), QString::number(portBase_));
        env.insert(QStringLiteral("TARVIK_TESTBED_READERS"), QString::number(readers_));
        const QString path =
            qEnvironmentVariable("TARVIK_SOURCE_DIR") + QStringLiteral("/scripts/testbed/") + name;
        return test::RunProgram(path, args, 30000, env.toStringList(), true);
    }

    // The token's state written to stateFile, then the token plugged into the reader.
    void Insert(int reader, const testbed::TokenState& state, const QString& stateFile) const {
        ASSERT_TRUE(testbed::writeState(stateFile, state));
        const test::ProgramRun run =
            Script(QStringLiteral("insert.sh"), {QString::number(reader), stateFile});
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    }
    void Pull(int reader) const {
        const test::ProgramRun run = Script(QStringLiteral("pull.sh"), {QString::number(reader)});
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    }

    // What tarvik-config needs to talk to this test bed's pcscd.
    QList<QPair<QString, QString>> Env() const {
        return {{QStringLiteral("PCSCLITE_CSOCK_NAME"), dir_ + QStringLiteral("/pcscd.comm")}};
    }

private:
    const QString dir_;
    const int portBase_;
    const int readers_;
    bool started_ = false;
};

} // namespace tarvik::testing
