// export: the journal's burned seeds for an authentication server, as a PSKC document or an OATH CSV file.
#include "cli/Commands.h"
#include "device/DeviceStatus.h"
#include "journal/Journal.h"
#include "journal/backend/JournalBackend.h"
#include "journal/export/AtomicFile.h"
#include "journal/export/OathCsvExport.h"
#include "journal/export/PskcExport.h"
#include "seed/pskc/PskcReader.h"

#include <QFileInfo>
#include <QJsonArray>

namespace tarvik::cli {

namespace {

// The protection --pskc-key-file or --pskc-password-file gives. False after preparing the failure.
bool ReadProtection(Session& s, PskcProtection& protection) {
    QCommandLineParser& p = s.Options();
    const QString keyFile = p.value(QStringLiteral("pskc-key-file"));
    const QString passwordFile = p.value(QStringLiteral("pskc-password-file"));
    // Exactly one of the two files must be given. When both are empty or both are set, the isEmpty
    // results are equal and the usage failure is returned. Every early return passes on the value
    // of s.Fail.
    if (keyFile.isEmpty() == passwordFile.isEmpty())
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("--pskc needs either --pskc-key-file or --pskc-password-file"));
    QString error;
    if (!keyFile.isEmpty()) {
        // The key file takes precedence in code order; the password branch below is reached only
        // when no key file was given.
        protection.kind = PskcProtection::Kind::PreSharedKey;
        if (!ReadPskcKeyFile(keyFile, protection.secret, error))
            return s.Fail(kExitInput, STATUS_OK, error);
        // The length is checked after reading. A file that yields a 32-byte key, for instance, is
        // refused here and named in the message.
        if (protection.secret.size() != 16)
            return s.Fail(
                kExitInput, STATUS_OK,
                QStringLiteral("the PSKC key in %1 must be an AES-128 key (16 bytes, 32 hex digits)")
                    .arg(keyFile));
        return true;
    }
    protection.kind = PskcProtection::Kind::Password;
    // A password gets no length check here; whatever ReadPskcPasswordFile accepts is used.
    if (!ReadPskcPasswordFile(passwordFile, protection.secret, error))
        return s.Fail(kExitInput, STATUS_OK, error);
    return true;
}

// The records an OATH CSV file of five columns cannot carry, named with their secret's length and hash.
// Empty when there is none.
QString RecordsNeedingHashColumn(const std::vector<JournalRecord>& records) {
    QStringList named;
    for (const JournalRecord& r : records) {
        // Every offending record is collected, not just the first, so one message names them all
        // as "serial (N-byte secret, hash)", separated by commas.
        if (NeedsOathCsvHashColumn(r.entry))
            named << QStringLiteral("%1 (%2-byte secret, %3)")
                         .arg(r.entry.serial)
                         .arg(r.entry.secret.size())
                         .arg(QString::fromLatin1(r.entry.algorithm));
    }
    if (named.isEmpty())
        return {};
    // This text becomes the export's error, and the whole batch is refused.
    return QStringLiteral("nothing exported: the hash of %1 does not follow from the secret's length, so "
                          "an OATH CSV line of five columns would be imported with another hash; give "
                          "--oath-csv-hash-column if the server reads a sixth column naming the hash, or "
                          "export to PSKC (--pskc)")
        .arg(named.join(QStringLiteral(", ")));
}

} // namespace

void AddExportOptions(QCommandLineParser& parser) {
    // The journal options are shared with the generating commands, so --journal and
    // --journal-key-file mean the same here.
    AddJournalOptions(parser);
    parser.addOption({QStringLiteral("pskc"),
                      QStringLiteral("Write a PSKC document (RFC 6030) with the secrets enciphered "
                                     "(AES-128-CBC, HMAC-SHA1), under --pskc-key-file or "
                                     "--pskc-password-file."),
                      QStringLiteral("out")});
    parser.addOption({QStringLiteral("pskc-key-file"),
                      QStringLiteral("The pre-shared AES-128 key the server holds: a file with 32 hex digits "
                                     "or the 16 raw bytes."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("pskc-password-file"),
                      QStringLiteral("A password (its file's first line) from which PBKDF2 derives the key."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("oath-csv"),
                      QStringLiteral("Write an OATH CSV file (serial, hex secret, TOTP, digits, step), mode "
                                     "0600. The secrets are in the clear in it."),
                      QStringLiteral("out")});
    parser.addOption(
        {QStringLiteral("oath-csv-hash-column"),
         QStringLiteral("Also export the records whose secret's length does not say their hash (20 bytes "
                        "SHA1, 32 SHA256), naming it in a sixth column. Only importers that read that "
                        "column take them rightly (tarvik-config's own --oath-csv and pool import do); "
                        "servers that read five columns would import them with another hash. Without "
                        "it such records are refused: export them with --pskc.")});
    // Repeated --serial values arrive together through p.values and are passed to Journal::Export
    // as one list.
    parser.addOption({QStringLiteral("serial"),
                      QStringLiteral("Only this token; may be given more than once. Default: every token "
                                     "the journal has burned (its newest seed)."),
                      QStringLiteral("serial")});
    parser.addOption({QStringLiteral("new"),
                      QStringLiteral("Only the records never exported before. Every record written is marked "
                                     "exported.")});
}

int RunExport(Session& s) {
    QCommandLineParser& p = s.Options();
    const bool pskc = p.isSet(QStringLiteral("pskc"));
    const bool csv = p.isSet(QStringLiteral("oath-csv"));
    const bool hashColumn = p.isSet(QStringLiteral("oath-csv-hash-column"));
    // Exactly one format is accepted: neither option, or both, is a usage error.
    if (pskc == csv) {
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("give one of --pskc or --oath-csv"));
        return s.FinishFailure();
    }
    // The hash column changes only the CSV output, so it is refused with --pskc or alone.
    if (hashColumn && !csv) {
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("--oath-csv-hash-column goes with --oath-csv"));
        return s.FinishFailure();
    }
    PskcProtection protection;
    // The PSKC protection is read before the journal is opened, so a bad key or password file
    // fails before any journal is created or read.
    if (pskc && !ReadProtection(s, protection))
        return s.FinishFailure();
    // Opening a journal makes one where there is none: an export of a mistyped path would find it empty.
    const QString location = p.value(QStringLiteral("journal"));
    // A PostgreSQL location is not a file, so only file paths are checked for existence.
    if (!IsPostgresLocation(location) && !QFileInfo::exists(location)) {
        s.Fail(kExitInput, STATUS_OK, QStringLiteral("no journal at %1").arg(location));
        return s.FinishFailure();
    }
    // When OpenJournal returns null it has already prepared the failure.
    std::unique_ptr<Journal> journal = OpenJournal(s);
    if (!journal)
        return s.FinishFailure();
    // The output path comes from whichever option chose the format.
    const QString out = p.value(pskc ? QStringLiteral("pskc") : QStringLiteral("oath-csv"));
    std::size_t count = 0;
    QJsonArray serials;
    bool written = false;
    // The records are read, written out and marked exported in one transaction: two exports of --new at
    // two stations never hand the server the same record twice.
    const auto write = [&](const std::vector<JournalRecord>& records, QString& error) {
        count = records.size();
        for (const JournalRecord& rec : records)
            serials.append(rec.entry.serial);
        // With no records there is nothing to write and true is returned, so an existing file at
        // the path stays untouched.
        if (records.empty())
            return true;
        // Without --oath-csv-hash-column, a single record that needs the hash column stops the
        // whole export before any document is built.
        if (csv && !hashColumn) {
            error = RecordsNeedingHashColumn(records);
            if (!error.isEmpty())
                return false;
        }
        const QByteArray document =
            pskc ? PskcExportDocument(records, protection, error) : OathCsvDocument(records);
        // written is true only when a document was produced and stored atomically. An empty
        // document, as from a PSKC failure that set error, counts as not written.
        written = !document.isEmpty() && WriteFileAtomically(out, document, error);
        return written;
    };
    QString error;
    if (!journal->Export(p.values(QStringLiteral("serial")), p.isSet(QStringLiteral("new")), write, error)) {
        // When the file was written but Export still failed, the message says so: "out.csv
        // written, but <error>".
        s.Fail(kExitInput, STATUS_OK, written ? QStringLiteral("%1 written, but %2").arg(out, error) : error);
        return s.FinishFailure();
    }
    CommandResult r = s.Result(STATUS_OK);
    r.fields.insert("file", out);
    r.fields.insert("count", static_cast<int>(count));
    r.fields.insert("serials", serials);
    // count is the number of records handed to the callback; zero means no file was produced.
    if (count == 0) {
        // Nothing to hand over: an older file of the same name stays as it is.
        r.lines.append(QStringLiteral("no records to export; %1 not written").arg(out));
        return s.Emit(r);
    }
    // Only the CSV output carries the secrets in the clear, so only it gets this warning.
    if (csv)
        s.Prompts().Note(
            MsgIcon::Warning,
            QStringLiteral("%1 holds the secrets in the clear: hand it to the server and delete it")
                .arg(out));
    r.lines.append(QStringLiteral("%1 tokens exported to %2").arg(count).arg(out));
    return s.Emit(r);
}

} // namespace tarvik::cli
