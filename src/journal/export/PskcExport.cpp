/*
 * Writes journal records as an RFC 6030 PSKC container whose secrets are enciphered. One AES-128
 * key, given outright or derived from a password with a fresh salt, enciphers a random MAC key and
 * every token secret. Each secret's cipher text is then MACed with that MAC key. The EncryptionKey
 * and MACMethod blocks, written before the key packages, tell an importer how to recover both
 * keys, so they must describe the same key, salt and MAC key the packages use.
 */
#include "journal/export/PskcExport.h"

#include "seed/pskc/PskcCrypto.h"

#include <QXmlStreamWriter>
#include <openssl/rand.h>

namespace tarvik {

namespace {

// These are namespace URIs and algorithm identifiers as the PSKC and XML Encryption specifications
// spell them, and importers match them exactly.
const QString kPskc = QStringLiteral("urn:ietf:params:xml:ns:keyprov:pskc");
const QString kDsig = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString kXenc = QStringLiteral("http://www.w3.org/2001/04/xmlenc#");
const QString kXenc11 = QStringLiteral("http://www.w3.org/2009/xmlenc11#");
const QString kPkcs5 = QStringLiteral("http://www.rsasecurity.com/rsalabs/pkcs/schemas/pkcs-5v2-0#");
const QString kAes128Cbc = QStringLiteral("http://www.w3.org/2001/04/xmlenc#aes128-cbc");
const QString kHmacSha1 = QStringLiteral("http://www.w3.org/2000/09/xmldsig#hmac-sha1");
const QString kTotp = QStringLiteral("urn:ietf:params:xml:ns:keyprov:pskc:totp");

// AES-128 keys are 16 bytes. The MAC key matches HMAC-SHA1's 20-byte output length, and the salt
// is 16 bytes.
constexpr std::size_t kAes128KeyBytes = 16;
constexpr std::size_t kMacKeyBytes = 20;
constexpr std::size_t kSaltBytes = 16;

QString Base64(std::span<const std::uint8_t> bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
            .toBase64());
}

// out is replaced only once RAND_bytes succeeds, so a failure leaves it as it was.
bool RandomBytes(SecretBytes& out, std::size_t n) {
    SecretBytes b(n);
    if (RAND_bytes(b.data(), static_cast<int>(n)) != 1)
        return false;
    out = std::move(b);
    return true;
}

// The vector is written as one base64 CipherValue, exactly as EncryptCbc returned it.
void WriteCipherValue(QXmlStreamWriter& w, const std::vector<std::uint8_t>& ivAndCipherText) {
    w.writeEmptyElement(kXenc, QStringLiteral("EncryptionMethod"));
    w.writeAttribute(QStringLiteral("Algorithm"), kAes128Cbc);
    w.writeStartElement(kXenc, QStringLiteral("CipherData"));
    w.writeTextElement(kXenc, QStringLiteral("CipherValue"), Base64(ivAndCipherText));
    w.writeEndElement();
}

// With a password, the salt, iteration count and 16-byte key length written here are what an
// importer feeds PBKDF2 to derive the same key. A pre-shared key is only named.
void WriteEncryptionKey(QXmlStreamWriter& w, const PskcProtection& p, const std::vector<std::uint8_t>& salt) {
    w.writeStartElement(kPskc, QStringLiteral("EncryptionKey"));
    if (p.kind == PskcProtection::Kind::PreSharedKey) {
        w.writeTextElement(kDsig, QStringLiteral("KeyName"), QStringLiteral("Pre-shared-key"));
    } else {
        w.writeStartElement(kXenc11, QStringLiteral("DerivedKey"));
        w.writeStartElement(kXenc11, QStringLiteral("KeyDerivationMethod"));
        w.writeAttribute(QStringLiteral("Algorithm"), kPkcs5 + QStringLiteral("pbkdf2"));
        w.writeStartElement(kPkcs5, QStringLiteral("PBKDF2-params"));
        w.writeStartElement(QStringLiteral("Salt"));
        w.writeTextElement(QStringLiteral("Specified"), Base64(salt));
        w.writeEndElement();
        w.writeTextElement(QStringLiteral("IterationCount"), QString::number(p.iterations));
        w.writeTextElement(QStringLiteral("KeyLength"), QString::number(kAes128KeyBytes));
        w.writeEndElement(); // PBKDF2-params
        w.writeEndElement(); // KeyDerivationMethod
        w.writeEndElement(); // DerivedKey
    }
    w.writeEndElement();
}

} // namespace

QByteArray PskcExportDocument(const std::vector<JournalRecord>& records, const PskcProtection& p,
                              QString& error) {
    SecretBytes key;
    std::vector<std::uint8_t> salt;
    // A pre-shared key must be exactly 16 bytes. An empty password is refused before any random
    // bytes are drawn.
    if (p.kind == PskcProtection::Kind::PreSharedKey) {
        if (p.secret.size() != kAes128KeyBytes) {
            error = QStringLiteral("the PSKC key must be 16 bytes (AES-128)");
            return {};
        }
        key = p.secret.Copy();
    } else {
        SecretBytes saltBytes;
        if (p.secret.empty() || !RandomBytes(saltBytes, kSaltBytes) ||
            !pskc::DerivePbkdf2(pskc::Hash::Sha1, p.secret.view(), saltBytes.view(), p.iterations,
                                kAes128KeyBytes, key)) {
            error = QStringLiteral("cannot derive the PSKC key from the password");
            return {};
        }
        // The salt is kept so that WriteEncryptionKey can publish the exact bytes the key was
        // derived from.
        salt.assign(saltBytes.data(), saltBytes.data() + saltBytes.size());
    }
    // A fresh MAC key is drawn for each export and enciphered under the same AES key, so only a
    // holder of that key can check the MACs.
    SecretBytes macKey;
    if (!RandomBytes(macKey, kMacKeyBytes)) {
        error = QStringLiteral("the random source failed");
        return {};
    }
    const std::vector<std::uint8_t> macKeyCipher =
        pskc::EncryptCbc(pskc::Cipher::Aes128Cbc, key, macKey.view());
    if (macKeyCipher.empty()) {
        error = QStringLiteral("AES-128-CBC failed");
        return {};
    }

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Namespaces are declared once on the root, and xenc11 and pkcs5 only when a derived key needs
    // them.
    w.writeNamespace(kPskc, QStringLiteral("pskc"));
    w.writeNamespace(kDsig, QStringLiteral("ds"));
    w.writeNamespace(kXenc, QStringLiteral("xenc"));
    if (p.kind == PskcProtection::Kind::Password) {
        w.writeNamespace(kXenc11, QStringLiteral("xenc11"));
        w.writeNamespace(kPkcs5, QStringLiteral("pkcs5"));
    }
    w.writeStartElement(kPskc, QStringLiteral("KeyContainer"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.0"));
    WriteEncryptionKey(w, p, salt);
    w.writeStartElement(kPskc, QStringLiteral("MACMethod"));
    w.writeAttribute(QStringLiteral("Algorithm"), kHmacSha1);
    w.writeStartElement(kPskc, QStringLiteral("MACKey"));
    WriteCipherValue(w, macKeyCipher);
    w.writeEndElement(); // MACKey
    w.writeEndElement(); // MACMethod

    // Any cipher failure returns an empty document and discards the packages written so far.
    for (const JournalRecord& r : records) {
        const JournalEntry& e = r.entry;
        const std::vector<std::uint8_t> cipher =
            pskc::EncryptCbc(pskc::Cipher::Aes128Cbc, key, e.secret.view());
        if (cipher.empty()) {
            error = QStringLiteral("AES-128-CBC failed");
            return {};
        }
        // The MAC covers the whole cipher value as written, not the plain secret.
        const std::vector<std::uint8_t> mac = pskc::Hmac(pskc::Hash::Sha1, macKey.view(), cipher);
        w.writeStartElement(kPskc, QStringLiteral("KeyPackage"));
        w.writeStartElement(kPskc, QStringLiteral("DeviceInfo"));
        // No Manufacturer: its value must be a name registered with OATH ("oath.") or IANA ("iana."), and
        // the maker holds neither; a bare name makes strict importers complain.
        w.writeTextElement(kPskc, QStringLiteral("SerialNo"), e.serial);
        w.writeEndElement();
        w.writeStartElement(kPskc, QStringLiteral("Key"));
        // Id joins serial and profile: serial TV-17 with profile 2 gives TV-17-2, so two profiles
        // of one token get different Ids.
        w.writeAttribute(QStringLiteral("Id"), QStringLiteral("%1-%2").arg(e.serial).arg(e.profile));
        w.writeAttribute(QStringLiteral("Algorithm"), kTotp);
        w.writeTextElement(kPskc, QStringLiteral("Issuer"), QStringLiteral("Tarvik USB Config"));
        w.writeStartElement(kPskc, QStringLiteral("AlgorithmParameters"));
        // Suite names the hash; for example, SHA256 becomes HMAC-SHA256.
        w.writeTextElement(kPskc, QStringLiteral("Suite"),
                           QStringLiteral("HMAC-") + QString::fromLatin1(e.algorithm));
        // ResponseFormat carries the code length, such as Length="6" for six digits, with DECIMAL
        // encoding.
        w.writeEmptyElement(kPskc, QStringLiteral("ResponseFormat"));
        w.writeAttribute(QStringLiteral("Length"), QString::number(e.digits));
        w.writeAttribute(QStringLiteral("Encoding"), QStringLiteral("DECIMAL"));
        w.writeEndElement(); // AlgorithmParameters
        w.writeStartElement(kPskc, QStringLiteral("Data"));
        w.writeStartElement(kPskc, QStringLiteral("Secret"));
        w.writeStartElement(kPskc, QStringLiteral("EncryptedValue"));
        WriteCipherValue(w, cipher);
        w.writeEndElement(); // EncryptedValue
        w.writeTextElement(kPskc, QStringLiteral("ValueMAC"), Base64(mac));
        w.writeEndElement(); // Secret
        // The time step goes in unencrypted as PlainValue.
        w.writeStartElement(kPskc, QStringLiteral("TimeInterval"));
        w.writeTextElement(kPskc, QStringLiteral("PlainValue"), QString::number(e.step));
        w.writeEndElement();
        w.writeEndElement(); // Data
        w.writeEndElement(); // Key
        w.writeEndElement(); // KeyPackage
    }
    w.writeEndElement(); // KeyContainer
    w.writeEndDocument();
    return out;
}

} // namespace tarvik
