#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

// Where a record's seed stands: committed before the seed goes to the token; burned once the token's code
// proved it; failed when the write or the proof did not succeed.
enum class JournalOutcome { Pending, Burned, Failed };
QString JournalOutcomeText(JournalOutcome outcome);

// One seed the tool made for one token's profile, with the settings it was written with.
struct JournalEntry {
    QString serial;
    int profile = 0;
    QByteArray algorithm; // "SHA1" or "SHA256"
    int digits = 6;
    int step = 30;
    SecretBytes secret;
};

struct JournalRecord {
    qint64 id = 0;
    JournalEntry entry;
    QDateTime time; // UTC, when the record was made
    JournalOutcome outcome = JournalOutcome::Pending;
    bool exported = false;
};

// The serial-to-seed journal: an SQLite database (file mode 0600, write-ahead log, every commit synced to
// disk) whose secrets are sealed under the journal key. A journal is bound to its key on creation; another
// key is refused on opening, before anything is written. One object per thread: the connection belongs to
// the thread that opened it.
class Journal {
public:
    // Opens the journal at path, creating it when the file does not exist. Null with a reason when the file
    // is not an SQLite database, is damaged, cannot be written, or was made under another key.
    static std::unique_ptr<Journal> Open(const QString& path, SecretBytes key, QString& error);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const QString& Path() const { return path_; }

    // Commits a pending record; its id, or nullopt with a reason. The record is on disk when this returns.
    std::optional<qint64> AddPending(const JournalEntry& entry, QString& error);
    bool SetOutcome(qint64 id, JournalOutcome outcome, QString& error);
    // The newest pending record for the token's profile, with its secret opened; nullopt when there is
    // none (error empty) or it cannot be read (error says why).
    std::optional<JournalRecord> NewestPending(const QString& serial, int profile, QString& error);
    // Whether the journal holds a burned record for the token's profile.
    bool HasBurned(const QString& serial, int profile, QString& error, bool& burned);
    // For export: the newest burned record of each token's profile, oldest first; only those of the given
    // serial numbers when any are given, only those never exported when onlyNew. False with a reason when a
    // record cannot be read or its secret does not open.
    bool BurnedRecords(const QStringList& serials, bool onlyNew, std::vector<JournalRecord>& records,
                       QString& error);
    bool MarkExported(const std::vector<qint64>& ids, QString& error);

private:
    Journal(QString path, QString connection, SecretBytes key);
    bool Prepare(QString& error);
    bool ReadRecord(const class QSqlQuery& q, JournalRecord& record, QString& error) const;
    QString Failure(const QString& what, const class QSqlError& e) const;

    const QString path_;
    const QString connection_;
    const SecretBytes key_;
    QSqlDatabase db_;
};

} // namespace tarvik
