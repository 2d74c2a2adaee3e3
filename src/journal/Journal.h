#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

class JournalBackend;

// Where a record's seed stands: committed before the seed goes to the token; burned once the token's code
// proved it; failed when the write or the proof did not succeed.
enum class JournalOutcome { Pending, Burned, Failed };
QString JournalOutcomeText(JournalOutcome outcome);

// The journal's schema as this release writes it; a journal of a later one is refused.
inline constexpr int kJournalSchemaVersion = 3;

// One seed the tool made for one token's profile, with the settings it was written with.
struct JournalEntry {
    QString serial;
    int profile = 0;
    QByteArray algorithm; // "SHA1" or "SHA256"
    int digits = 6;
    int step = 30;
    SecretBytes secret;
    QString source; // where the seed came from ("seed file seeds.txt"); empty for a generated or pooled one
};

struct JournalRecord {
    qint64 id = 0;
    JournalEntry entry;
    QDateTime time; // UTC, when the record was made
    JournalOutcome outcome = JournalOutcome::Pending;
    bool exported = false;
    QString station;
};

// A seed waiting in the pool for whichever token draws it.
struct PoolSeed {
    QByteArray algorithm;
    int digits = 6;
    int step = 30;
    SecretBytes secret;
};

// A token's claim on the journal before its seed is written.
struct ClaimRequest {
    QString serial;
    int profile = 0;
    QString station;
    bool force = false;    // burn a token burned before (or finish another station's pending record)
    bool fromPool = false; // draw the seed from the pool, else take fresh
    PoolSeed fresh;        // the settings and secret of a fresh seed
};

struct ClaimResult {
    enum class Kind {
        Fresh,    // a new pending record, committed with the claim
        Resumed,  // the token's pending record, to be finished with its own secret
        Refused,  // burned, or being burned at another station: refusal says where and when
        PoolEmpty // no seed left in the pool
    };
    // Why a claim was refused; the front end says what its operator may do about it.
    enum class Refusal {
        None,
        BeingBurnedElsewhere, // another station's pending record: forcing finishes it here
        AlreadyBurned,        // forcing burns a new seed and keeps both records
        PoolEmpty,            // the pool must be filled first
    };
    Kind kind = Kind::Refused;
    Refusal refusedAs = Refusal::None;
    JournalRecord record; // refused: only its station and time, those of the claim found
    QString refusal;      // what the journal found, as a sentence without advice
};

// The serial-to-seed journal: an SQLite file (one station) or a PostgreSQL database (several stations),
// the same tables in both, whose secrets are sealed under the journal key. A journal is bound to its key on
// creation; another key is refused on opening, before anything is written. One object per thread: the
// connection belongs to the thread that opened it.
class Journal {
public:
    // Opens the journal at location (a file's path, or a postgresql:// URI), making its tables on first
    // use. Null with a reason when it is not a journal, is damaged, cannot be written, was made under
    // another key or by a later release; unreachable (when given) says the database did not answer.
    static std::unique_ptr<Journal> Open(const QString& location, SecretBytes key, QString& error,
                                         bool* unreachable = nullptr);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const QString& Path() const;

    bool Connected() const { return db_.isOpen(); }
    // Whether the database still answers; after a failed statement, tells a lost connection from a refusal.
    bool Answers();
    // A connection lost (the server restarted) is made anew. False with a reason while it cannot be.
    bool Reconnect(QString& error);
    // Whether Reconnect can make the connection anew (a server's), rather than the journal being opened
    // again (a file's).
    bool MayReconnect() const;
    // Whether the last failure may pass by itself (the file busy with another process's work, not damaged):
    // the journal opened again is worth another try. Asking forgets it.
    bool FailedInPassing();
    // Whether the last failure was the journal's disk running full. Asking forgets it.
    bool RanOutOfSpace();

    // Takes the token's profile for this station, in one transaction under the claims' unique key: a
    // token already burned, or being burned at another station, is refused (unless forced); the token's own
    // pending record is handed back to be finished; otherwise a fresh record (the request's seed or the
    // pool's next) is committed as pending with the claim. False with a reason when the database fails.
    // source: where a fresh seed came from (a seed file, a provider, a delivery), recorded with it.
    bool Claim(const ClaimRequest& request, ClaimResult& result, QString& error, const QString& source = {});

    // The verdict on a pending record: burned or failed.
    bool SetOutcome(qint64 id, JournalOutcome outcome, QString& error);
    // An export in one transaction: the records are read (and locked, where the database can), handed to
    // write, and marked exported before the commit, so two exports of --new never hand out the same
    // record. write returns false with a reason to leave them unmarked.
    using ExportWriter = std::function<bool(const std::vector<JournalRecord>&, QString&)>;
    bool Export(const QStringList& serials, bool onlyNew, const ExportWriter& write, QString& error);

    // Puts the seeds into the pool, all or none.
    bool AddToPool(const std::vector<PoolSeed>& seeds, QString& error);
    bool PoolSize(qint64& size, QString& error);

private:
    Journal(std::unique_ptr<JournalBackend> backend, QString connection, SecretBytes key);
    void Close();
    bool Prepare(QString& error, bool& unreachable);
    bool PrepareSchema(class QSqlQuery& q, QString& error);
    bool CheckKey(class QSqlQuery& q, QString& error);
    bool Begin(QString& error);
    void Rollback();
    bool Commit(QString& error);
    bool ClaimInside(const ClaimRequest& request, const QString& source, ClaimResult& result, QString& error);
    bool InsertRecord(const JournalEntry& entry, const QString& station, qint64& id, QString& error);
    // Marks the records exported, inside the caller's transaction.
    bool SetExported(const std::vector<qint64>& ids, QString& error);
    bool ReadBurned(const QStringList& serials, bool onlyNew, bool lock, std::vector<JournalRecord>& records,
                    QString& error);
    bool ReadRecord(const class QSqlQuery& q, JournalRecord& record, QString& error) const;
    QString Failure(const QString& what, const class QSqlError& e) const;

    const std::unique_ptr<JournalBackend> backend_;
    const QString connection_;
    const SecretBytes key_;
    QSqlDatabase db_;
};

} // namespace tarvik
