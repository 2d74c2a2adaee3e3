/*
 * Reads a PSKC key container into a PskcDocument of key packages, deciphering and MAC-checking
 * enciphered values with a key the caller gives or one derived from a password. ReadPskc runs one
 * DeliveryReader per document. Read walks the root's children in order, noting the EncryptionKey
 * description and the MACMethod element, and reads each KeyPackage as it comes. The encryption key
 * and the MAC key are obtained at the first enciphered value and then cached, and only the first
 * refusal message is kept. On failure the result carries just an error. Key and password files are
 * read with a size cap, and their temporaries are overwritten.
 */
#include "seed/pskc/PskcReader.h"

#include "common/HexDigit.h"
#include "seed/pskc/PskcCrypto.h"
#include "seed/pskc/PskcXml.h"

#include <QFile>
#include <openssl/crypto.h>

namespace tarvik {

using pskc::Capitalised;
using pskc::XmlElement;

// position counts from 1. The result looks like "key package 2 (Id k1, serial 123)" or "key
// package 1 (no serial number)".
QString PskcKeyPackage::Describe() const {
    QStringList parts;
    if (!keyId.isEmpty())
        parts << QStringLiteral("Id %1").arg(keyId);
    parts << (serial.isEmpty() ? QStringLiteral("no serial number")
                               : QStringLiteral("serial %1").arg(QString::fromUtf8(serial)));
    return QStringLiteral("key package %1 (%2)").arg(position).arg(parts.join(QStringLiteral(", ")));
}

namespace {

// Overwrites a temporary that held secret text.
void Cleanse(QByteArray& bytes) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not remove, before clear
    // releases them.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

bool IsXmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Strict base64 (white space between the characters allowed, as deliveries wrap long values).
bool DecodeBase64(QStringView text, SecretBytes& out) {
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (IsXmlSpace(c))
            continue;
        // A character above 0x7F cannot be base64, and narrowing it to char would fold it onto an
        // ASCII character (U+0141 would become 'A'). So such text is refused at once.
        if (c.unicode() > 0x7F) {
            Cleanse(compact);
            return false;
        }
        compact.append(static_cast<char>(c.unicode()));
    }
    // AbortOnBase64DecodingErrors makes any stray character fail the decode instead of being
    // skipped, and the result then tests false.
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    Cleanse(compact);
    if (!decoded) {
        // Partly decoded bytes are wiped on failure too.
        Cleanse(decoded.decoded);
        return false;
    }
    out = SecretBytes(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
    Cleanse(decoded.decoded);
    return true;
}

std::optional<qint64> ParseDecimal(QStringView text) {
    const QStringView t = text.trimmed();
    // At most 18 digits, so value * 10 + 9 cannot overflow qint64: eighteen nines is below 2^63.
    // The text is trimmed first, and a sign counts as a non-digit.
    if (t.isEmpty() || t.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// An enciphered integer: its decimal digits, or else its big-endian bytes.
std::optional<qint64> IntegerFromBytes(const SecretBytes& bytes) {
    // The digit form takes up to 18 bytes, as ParseDecimal does. The binary form is capped at 7
    // bytes (56 bits), so the value stays non-negative.
    if (bytes.empty() || bytes.size() > 18)
        return std::nullopt;
    bool digits = true;
    // The text reading applies only if every byte is an ASCII digit. The bytes "12" give 12, but
    // the bytes 0x01 0x02 give 258 by the big-endian reading.
    for (const std::uint8_t b : bytes.view())
        digits = digits && b >= '0' && b <= '9';
    qint64 value = 0;
    if (digits) {
        for (const std::uint8_t b : bytes.view())
            value = value * 10 + (b - '0');
        return value;
    }
    if (bytes.size() > 7)
        return std::nullopt;
    for (const std::uint8_t b : bytes.view())
        value = (value << 8) | b;
    return value;
}

// Parameters taken from the file's PBKDF2-params. An unset keyBytes lets ObtainKey use the first
// enciphered value's cipher key length.
struct Pbkdf2Params {
    SecretBytes salt;
    int iterations = 0;
    std::optional<std::size_t> keyBytes;
    pskc::Hash prf = pskc::Hash::Sha1;
};

class DeliveryReader {
public:
    DeliveryReader(const PskcUnlock& unlock, const PskcLimits& limits) : unlock_(unlock), limits_(limits) {}

    PskcReadResult Read(const QByteArray& xml);

private:
    // Only the first message is kept, so a later failure cannot hide its cause. It returns false
    // so that callers can write return Refuse(...) and ok = Refuse(...).
    bool Refuse(const QString& message) {
        if (error_.isEmpty())
            error_ = message;
        return false;
    }
    void ReadEncryptionKey(const XmlElement& element);
    bool ReadPackage(const XmlElement& element, int position);
    bool ReadSecret(const XmlElement& holder, const QString& who, SecretBytes& out);
    bool ReadInteger(const XmlElement& holder, const QString& who, const QString& what,
                     std::optional<qint64>& out);
    // Reads an EncryptedValue-like element (EncryptionMethod, CipherData/CipherValue) into its cipher and
    // bytes.
    bool ReadCipherValue(const XmlElement& element, const QString& who, pskc::Cipher& cipher,
                         std::vector<std::uint8_t>& ivAndCipherText);
    bool Decipher(const XmlElement& value, const XmlElement& holder, const QString& who, SecretBytes& plain);
    bool ObtainKey(pskc::Cipher cipher, const QString& who);
    // The MAC key, and in hash the hash of the MAC method named last.
    bool ObtainMacKey(const QString& who, pskc::Hash& hash);

    const PskcUnlock& unlock_;
    const PskcLimits& limits_;
    QString error_;
    PskcDocument document_;

    bool passwordBased_ = false;
    std::optional<Pbkdf2Params> pbkdf2_;
    QString pbkdf2Problem_; // why the file's PBKDF2 description cannot be used
    // Set once per document and reused for every value; keyReady_ records that it has been set.
    SecretBytes key_;
    bool keyReady_ = false;

    // Kept until the first enciphered value needs it; the MAC key is deciphered only then.
    std::optional<XmlElement> macMethod_;
    // Deciphered from the MACMethod's MACKey under key_, once, then kept for every later MAC
    // check.
    SecretBytes macKey_;
    bool macKeyReady_ = false;
};

void DeliveryReader::ReadEncryptionKey(const XmlElement& element) {
    // Only a DerivedKey changes anything. With no EncryptionKey at all, or a key name,
    // passwordBased_ stays false and ObtainKey expects a pre-shared key.
    const XmlElement* derived = element.Child(u"DerivedKey");
    if (!derived)
        return; // a named pre-shared key (ds:KeyName) or nothing: the caller's key is taken as it is
    // Set before the parameters are checked, so that even with unusable parameters ObtainKey asks
    // for a password and then reports pbkdf2Problem_.
    passwordBased_ = true;
    const XmlElement* method = derived->Child(u"KeyDerivationMethod");
    const QString algorithm = method ? method->Attribute(u"Algorithm") : QString();
    if (!algorithm.endsWith(QLatin1String("#pbkdf2"))) {
        pbkdf2Problem_ = QStringLiteral("the file derives its key with \"%1\"; only PBKDF2 is supported")
                             .arg(algorithm.isEmpty() ? QStringLiteral("an unnamed method") : algorithm);
        return;
    }
    // method cannot be null here, because a missing method gives an empty algorithm, which fails
    // the suffix test above.
    const XmlElement* params = method->Child(u"PBKDF2-params");
    const XmlElement* salt = params ? params->Find({u"Salt", u"Specified"}) : nullptr;
    const XmlElement* count = params ? params->Child(u"IterationCount") : nullptr;
    Pbkdf2Params p;
    // An empty salt is refused, as is one that is not valid base64.
    if (!salt || !DecodeBase64(salt->text, p.salt) || p.salt.empty()) {
        pbkdf2Problem_ = QStringLiteral("the file's PBKDF2 parameters give no usable salt");
        return;
    }
    const std::optional<qint64> iterations = count ? ParseDecimal(count->text) : std::nullopt;
    if (!iterations || *iterations < 1) {
        pbkdf2Problem_ = QStringLiteral("the file's PBKDF2 parameters give no usable iteration count");
        return;
    }
    // The cap comes from limits_, so the file cannot choose how long derivation runs beyond what
    // the caller allows.
    if (*iterations > limits_.maxPbkdf2Iterations) {
        pbkdf2Problem_ = QStringLiteral("the file asks for %1 PBKDF2 iterations, more than the %2 accepted")
                             .arg(*iterations)
                             .arg(limits_.maxPbkdf2Iterations);
        return;
    }
    p.iterations = static_cast<int>(*iterations);
    if (const XmlElement* length = params->Child(u"KeyLength")) {
        const std::optional<qint64> bytes = ParseDecimal(length->text);
        // From 1 to 64 bytes. The length may still differ from the cipher's, and ObtainKey then
        // refuses the derived key by its size.
        if (!bytes || *bytes < 1 || *bytes > 64) {
            pbkdf2Problem_ =
                QStringLiteral("the file's PBKDF2 key length \"%1\" is not usable").arg(length->Trimmed());
            return;
        }
        p.keyBytes = static_cast<std::size_t>(*bytes);
    }
    if (const XmlElement* prf = params->Child(u"PRF")) {
        // The schema names the function in an attribute; python-pskc writes it as the element's text.
        const QString uri =
            prf->HasAttribute(u"Algorithm") ? prf->Attribute(u"Algorithm").trimmed() : prf->Trimmed();
        // An empty PRF keeps the default, HMAC-SHA1.
        if (!uri.isEmpty()) {
            const std::optional<pskc::Hash> hash = pskc::HmacFromUri(uri);
            if (!hash) {
                pbkdf2Problem_ =
                    QStringLiteral("the file's PBKDF2 function \"%1\" is not supported").arg(uri);
                return;
            }
            p.prf = *hash;
        }
    }
    // pbkdf2_ is stored only after every check has passed. Otherwise it stays empty and ObtainKey
    // reports pbkdf2Problem_.
    pbkdf2_ = std::move(p);
}

bool DeliveryReader::ReadCipherValue(const XmlElement& element, const QString& who, pskc::Cipher& cipher,
                                     std::vector<std::uint8_t>& ivAndCipherText) {
    const XmlElement* method = element.Child(u"EncryptionMethod");
    const QString algorithm = method ? method->Attribute(u"Algorithm") : QString();
    // Only the three AES-CBC fragments are accepted. Any other method, including a missing one, is
    // refused.
    const std::optional<pskc::Cipher> c = pskc::CipherFromUri(algorithm);
    if (!c)
        return Refuse(
            QStringLiteral("%1: enciphered with %2; only AES-128-CBC, AES-192-CBC and AES-256-CBC are "
                           "supported.")
                .arg(Capitalised(who), algorithm.isEmpty() ? QStringLiteral("no named method")
                                                           : QStringLiteral("\"%1\"").arg(algorithm)));
    const XmlElement* value = element.Find({u"CipherData", u"CipherValue"});
    SecretBytes bytes;
    // An empty value is refused, as it cannot even hold an IV; DecryptCbc later checks the block
    // counts.
    if (!value || !DecodeBase64(value->text, bytes) || bytes.empty())
        return Refuse(QStringLiteral("%1: the enciphered value is not valid base64.").arg(Capitalised(who)));
    cipher = *c;
    ivAndCipherText.assign(bytes.data(), bytes.data() + bytes.size());
    return true;
}

bool DeliveryReader::ObtainKey(pskc::Cipher cipher, const QString& who) {
    const std::size_t wanted = pskc::CipherKeyBytes(cipher);
    // The first enciphered value fixes the key. Later values only have its length checked against
    // their own cipher, so a 16-byte key then refuses a value enciphered with AES-256-CBC.
    if (!keyReady_) {
        if (unlock_.kind == PskcUnlock::Kind::None)
            return Refuse(
                QStringLiteral("%1: its secret is enciphered; give the pre-shared key or the password.")
                    .arg(Capitalised(who)));
        if (passwordBased_) {
            if (unlock_.kind != PskcUnlock::Kind::Password)
                return Refuse(
                    QStringLiteral("The file's key derives from a password (PBKDF2); give the password, "
                                   "not a key."));
            if (!pbkdf2_)
                return Refuse(QStringLiteral("The file's key cannot be derived: %1.").arg(pbkdf2Problem_));
            // A KeyLength in the file wins. Without one, the first value's cipher sets the length,
            // for example 32 bytes for AES-256-CBC.
            const std::size_t bytes = pbkdf2_->keyBytes.value_or(wanted);
            if (!pskc::DerivePbkdf2(pbkdf2_->prf, unlock_.secret.view(), pbkdf2_->salt.view(),
                                    pbkdf2_->iterations, bytes, key_))
                return Refuse(QStringLiteral("The file's key could not be derived from the password."));
        } else {
            if (unlock_.kind != PskcUnlock::Kind::PreSharedKey)
                return Refuse(
                    QStringLiteral("The file's values are enciphered under a pre-shared key; give the key, "
                                   "not a password."));
            // The caller's key is used as given; its length is checked below like a derived key's.
            key_ = unlock_.secret.Copy();
        }
        keyReady_ = true;
    }
    if (key_.size() != wanted)
        return Refuse(
            QStringLiteral("%1: enciphered with %2, which takes a %3-byte key; the key is %4 bytes.")
                .arg(Capitalised(who), pskc::CipherName(cipher))
                .arg(wanted)
                .arg(key_.size()));
    return true;
}

bool DeliveryReader::ObtainMacKey(const QString& who, pskc::Hash& hash) {
    if (!macMethod_)
        return Refuse(
            QStringLiteral("%1: its secret is enciphered, but the file names no MAC method, so the secret "
                           "cannot be checked.")
                .arg(Capitalised(who)));
    // Checked for every value: a MAC method named after the key was deciphered replaces the hash.
    const QString algorithm = macMethod_->Attribute(u"Algorithm");
    const std::optional<pskc::Hash> named = pskc::HmacFromUri(algorithm);
    if (!named)
        return Refuse(
            QStringLiteral("%1: the file's MAC method \"%2\" is not supported (HMAC-SHA1, HMAC-SHA256...).")
                .arg(Capitalised(who), algorithm));
    hash = *named;
    // Only the hash is looked up again on each call. The MAC key is deciphered once.
    if (macKeyReady_)
        return true;
    const XmlElement* keyElement = macMethod_->Child(u"MACKey");
    if (!keyElement)
        return Refuse(QStringLiteral("%1: the file's MAC method carries no MAC key.").arg(Capitalised(who)));
    pskc::Cipher cipher{};
    std::vector<std::uint8_t> enciphered;
    // The MAC key is enciphered like a value and under the same key, so its own cipher must suit
    // that key's length.
    if (!ReadCipherValue(*keyElement, QStringLiteral("the file's MAC key"), cipher, enciphered) ||
        !ObtainKey(cipher, who))
        return false;
    // A MAC key that deciphers to zero bytes is refused as well.
    if (!pskc::DecryptCbc(cipher, key_, enciphered, macKey_) || macKey_.empty())
        return Refuse(
            QStringLiteral("%1: wrong key or password: the file's MAC key does not decipher under it. "
                           "Nothing is loaded from this file.")
                .arg(Capitalised(who)));
    macKeyReady_ = true;
    return true;
}

bool DeliveryReader::Decipher(const XmlElement& value, const XmlElement& holder, const QString& who,
                              SecretBytes& plain) {
    pskc::Cipher cipher{};
    std::vector<std::uint8_t> enciphered;
    if (!ReadCipherValue(value, who, cipher, enciphered))
        return false;
    // ValueMAC sits beside EncryptedValue in the holder, not inside it.
    const XmlElement* macElement = holder.Child(u"ValueMAC");
    SecretBytes mac;
    if (!macElement)
        return Refuse(QStringLiteral("%1: its enciphered value carries no ValueMAC, so it cannot be checked.")
                          .arg(Capitalised(who)));
    if (!DecodeBase64(macElement->text, mac) || mac.empty())
        return Refuse(QStringLiteral("%1: its ValueMAC is not valid base64.").arg(Capitalised(who)));
    pskc::Hash hash{};
    // The key comes before the MAC key, because ObtainMacKey deciphers the MAC key with key_.
    if (!ObtainKey(cipher, who) || !ObtainMacKey(who, hash))
        return false;
    // The MAC covers the IV and cipher text exactly as they came, and is checked before anything
    // is deciphered.
    if (!pskc::MacMatches(hash, macKey_.view(), enciphered, mac.view()))
        return Refuse(
            QStringLiteral("%1: the MAC does not match: wrong key or password, or the file was altered. "
                           "Nothing is loaded from this file.")
                .arg(Capitalised(who)));
    if (!pskc::DecryptCbc(cipher, key_, enciphered, plain))
        return Refuse(
            QStringLiteral("%1: the value does not decipher although its MAC matches. Nothing is loaded "
                           "from this file.")
                .arg(Capitalised(who)));
    // Marks that the document held at least one enciphered value.
    document_.enciphered = true;
    return true;
}

bool DeliveryReader::ReadSecret(const XmlElement& holder, const QString& who, SecretBytes& out) {
    const XmlElement* plain = holder.Child(u"PlainValue");
    const XmlElement* enciphered = holder.Child(u"EncryptedValue");
    // Both forms together is ambiguous and refused. With neither, out is left untouched and the
    // call succeeds.
    if (plain && enciphered)
        return Refuse(
            QStringLiteral("%1: its secret is given both plain and enciphered.").arg(Capitalised(who)));
    if (plain) {
        if (!DecodeBase64(plain->text, out))
            return Refuse(QStringLiteral("%1: its secret is not valid base64.").arg(Capitalised(who)));
        return true;
    }
    if (enciphered)
        return Decipher(*enciphered, holder, who, out);
    return true;
}

bool DeliveryReader::ReadInteger(const XmlElement& holder, const QString& who, const QString& what,
                                 std::optional<qint64>& out) {
    // A PlainValue is decimal text. An EncryptedValue may decipher to digits or to big-endian
    // bytes (IntegerFromBytes). With neither, out is unchanged.
    if (const XmlElement* plain = holder.Child(u"PlainValue")) {
        out = ParseDecimal(plain->text);
        if (!out)
            return Refuse(QStringLiteral("%1: its %2 \"%3\" is not a number.")
                              .arg(Capitalised(who), what, plain->Trimmed()));
        return true;
    }
    if (const XmlElement* enciphered = holder.Child(u"EncryptedValue")) {
        SecretBytes bytes;
        if (!Decipher(*enciphered, holder, who, bytes))
            return false;
        out = IntegerFromBytes(bytes);
        if (!out)
            return Refuse(
                QStringLiteral("%1: its enciphered %2 is not a number.").arg(Capitalised(who), what));
    }
    return true;
}

bool DeliveryReader::ReadPackage(const XmlElement& element, int position) {
    PskcKeyPackage package;
    package.position = position;
    // The serial number is trimmed and kept as UTF-8 bytes.
    if (const XmlElement* serial = element.Find({u"DeviceInfo", u"SerialNo"}))
        package.serial = serial->Trimmed().toUtf8();
    const int keys = element.CountChildren(u"Key");
    const XmlElement* key = element.Child(u"Key");
    if (key)
        package.keyId = key->Attribute(u"Id");
    // who is built before the key count is checked, so the refusal can name the package, with the
    // Id of its first Key.
    const QString who = package.Describe();
    if (keys > 1)
        return Refuse(
            QStringLiteral("%1 holds %2 keys; a key package holds one.").arg(Capitalised(who)).arg(keys));
    if (key) {
        package.algorithm = key->Attribute(u"Algorithm").trimmed();
        if (const XmlElement* suite = key->Find({u"AlgorithmParameters", u"Suite"}))
            package.suite = suite->Trimmed();
        if (const XmlElement* format = key->Find({u"AlgorithmParameters", u"ResponseFormat"})) {
            if (format->HasAttribute(u"Length")) {
                const std::optional<qint64> length = ParseDecimal(format->Attribute(u"Length"));
                // Up to 1000 is accepted. A sign or any non-digit fails ParseDecimal and is
                // refused.
                if (!length || *length > 1000)
                    return Refuse(QStringLiteral("%1: its response length \"%2\" is not a number.")
                                      .arg(Capitalised(who), format->Attribute(u"Length")));
                package.digits = static_cast<int>(*length);
            }
            package.responseEncoding = format->Attribute(u"Encoding").trimmed();
            const QString check = format->Attribute(u"CheckDigits").trimmed();
            package.checkDigit = check == u"true" || check == u"1";
        }
        if (const XmlElement* data = key->Child(u"Data")) {
            // Each child of Data is optional. A failure in any of them stops this package and,
            // through Read, the whole file.
            if (const XmlElement* secret = data->Child(u"Secret");
                secret && !ReadSecret(*secret, who, package.secret))
                return false;
            if (const XmlElement* step = data->Child(u"TimeInterval");
                step && !ReadInteger(*step, who, QStringLiteral("time interval"), package.timeStep))
                return false;
            if (const XmlElement* origin = data->Child(u"Time");
                origin && !ReadInteger(*origin, who, QStringLiteral("time origin"), package.timeOrigin))
                return false;
        }
    }
    // Packages are kept in file order, and position counts from 1.
    document_.packages.push_back(std::move(package));
    return true;
}

PskcReadResult DeliveryReader::Read(const QByteArray& xml) {
    PskcReadResult result;
    // Checked before parsing. ReadPskcFile reads one byte beyond the limit, so an oversized file
    // reaches this check.
    if (xml.size() > limits_.maxFileBytes) {
        result.error = QStringLiteral("The PSKC file is larger than %1 bytes.").arg(limits_.maxFileBytes);
        return result;
    }
    pskc::BoundedXmlReader reader(xml, pskc::XmlLimits{limits_.maxDepth, limits_.maxElementsPerPackage});
    XmlElement root;
    bool ok = reader.ReadRoot(root);
    // Both the local name and the namespace must match.
    if (ok && (root.name != u"KeyContainer" || root.ns != QLatin1String(kPskcNamespace)))
        ok = Refuse(
            QStringLiteral("The file is not a PSKC key container (its root element is \"%1\" in \"%2\").")
                .arg(root.name, root.ns));
    if (ok) {
        const QString version = root.Attribute(u"Version");
        // Accepted versions are "1.0", "1", or a null QString.
        if (!version.isNull() && version != u"1.0" && version != u"1")
            ok = Refuse(
                QStringLiteral("The PSKC file has version \"%1\"; version 1.0 is supported.").arg(version));
    }
    int position = 0;
    XmlElement child;
    // Children are handled in document order, so a package's enciphered values can use only an
    // EncryptionKey and a MACMethod that came before it.
    while (ok && reader.NextChild(child)) {
        if (child.name == u"EncryptionKey")
            ReadEncryptionKey(child);
        else if (child.name == u"MACMethod")
            macMethod_ = std::move(child);
        else if (child.name == u"KeyPackage")
            ok = ReadPackage(child, ++position);
        // A Signature and any extension are left aside.
    }
    // Finish runs only if no reader error is pending. An error it leaves behind still fails the
    // read, through the next check.
    if (ok && reader.Error().isEmpty())
        ok = reader.Finish();
    if (ok && !reader.Error().isEmpty())
        ok = false;
    if (!ok) {
        // This reader's own refusal takes precedence over the XML reader's error.
        result.error = error_.isEmpty() ? reader.Error() : error_;
        return result; // document_ and every secret in it go with this reader
    }
    result.document = std::move(document_);
    return result;
}

} // namespace

QString pskc::Capitalised(QString text) {
    // "key package 1 (...)" becomes "Key package 1 (...)"; an empty string is returned as it is.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

PskcReadResult ReadPskc(const QByteArray& xml, const PskcUnlock& unlock, const PskcLimits& limits) {
    DeliveryReader reader(unlock, limits);
    return reader.Read(xml);
}

PskcReadResult ReadPskcFile(const QString& path, const PskcUnlock& unlock, const PskcLimits& limits) {
    PskcReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error =
            QStringLiteral("The PSKC file \"%1\" cannot be opened: %2.").arg(path, file.errorString());
        return result;
    }
    // A size check first, and a bounded read after it, for files that grow or report no size: ReadPskc
    // refuses the one byte too many.
    if (file.size() > limits.maxFileBytes) {
        result.error = QStringLiteral("The PSKC file is larger than %1 bytes.").arg(limits.maxFileBytes);
        return result;
    }
    QByteArray xml = file.read(limits.maxFileBytes + 1);
    result = ReadPskc(xml, unlock, limits);
    // The raw XML may hold plain secrets, so it is overwritten once ReadPskc has built its result.
    Cleanse(xml);
    return result;
}

namespace {

bool ReadSmallFile(const QString& path, const QString& what, QByteArray& bytes, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error =
            QStringLiteral("The %1 file \"%2\" cannot be opened: %3.").arg(what, path, file.errorString());
        return false;
    }
    constexpr qint64 kMax = 4096; // a key or a password, nothing near this
    // kMax + 1 bytes are read, so an oversized file shows by its length, while a file of exactly
    // 4096 bytes passes.
    bytes = file.read(kMax + 1);
    if (bytes.size() > kMax) {
        Cleanse(bytes);
        error = QStringLiteral("The %1 file \"%2\" is too large.").arg(what, path);
        return false;
    }
    return true;
}

} // namespace

bool ReadPskcKeyFile(const QString& path, SecretBytes& key, QString& error) {
    QByteArray bytes;
    if (!ReadSmallFile(path, QStringLiteral("key"), bytes, error))
        return false;
    // trimmed drops surrounding white space, such as a final newline, before the hex test.
    QByteArray text = bytes.trimmed();
    bool hex = !text.isEmpty();
    for (const char c : text)
        hex = hex && HexDigit(c) >= 0;
    // 32, 48 or 64 hex digits give 16, 24 or 32 key bytes, the AES-128, AES-192 and AES-256 sizes.
    if (hex && (text.size() == 32 || text.size() == 48 || text.size() == 64)) {
        key = SecretBytes(static_cast<std::size_t>(text.size() / 2));
        // Each pair of digits makes one byte: the first digit's value times 16, plus the second's.
        for (qsizetype i = 0; i < text.size(); i += 2)
            key.data()[i / 2] = static_cast<std::uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
    } else if (bytes.size() == 16 || bytes.size() == 24 || bytes.size() == 32) {
        // Otherwise the untrimmed bytes are the key, when their count suits AES. A raw binary key
        // therefore keeps any white-space bytes at its ends.
        key = SecretBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } else {
        Cleanse(bytes);
        Cleanse(text);
        error = QStringLiteral(
                    "The key file \"%1\" holds no AES key: 32, 48 or 64 hex digits, or 16, 24 or 32 bytes.")
                    .arg(path);
        return false;
    }
    Cleanse(bytes);
    Cleanse(text);
    return true;
}

bool ReadPskcPasswordFile(const QString& path, SecretBytes& password, QString& error) {
    QByteArray bytes;
    if (!ReadSmallFile(path, QStringLiteral("password"), bytes, error))
        return false;
    // Only the first line counts, without its "\n" or "\r\n" ending: "pw\r\nrest" gives "pw".
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    if (end == 0) {
        Cleanse(bytes);
        error = QStringLiteral("The password file \"%1\" holds no password on its first line.").arg(path);
        return false;
    }
    // Spaces and every other byte of the first line are kept as part of the password.
    password = SecretBytes(bytes.constData(), static_cast<std::size_t>(end));
    Cleanse(bytes);
    return true;
}

} // namespace tarvik
