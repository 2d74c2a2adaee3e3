#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tarvik::pskc {

// One element of a delivery, as far as the reader looks at it: names are local names (deliveries spell the
// same element with and without prefixes, and some put the PBKDF2 parameters in no namespace at all).
struct XmlElement {
    QString name;
    QString ns;
    std::vector<std::pair<QString, QString>> attributes; // local name, value
    QString text;                                        // character data directly inside, untrimmed
    std::vector<XmlElement> children;

    XmlElement() = default;
    XmlElement(XmlElement&&) noexcept = default;
    XmlElement& operator=(XmlElement&&) noexcept = default;
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;
    // A plain delivery's secrets pass through the text; it is overwritten before its memory goes.
    ~XmlElement();

    // The first child with this local name, or null.
    const XmlElement* Child(QStringView local) const;
    // The first element down this path of local names, or null.
    const XmlElement* Find(std::initializer_list<QStringView> path) const;
    int CountChildren(QStringView local) const;
    // The attribute's value; a null string when absent.
    QString Attribute(QStringView local) const;
    bool HasAttribute(QStringView local) const;
    QString Trimmed() const { return text.trimmed(); }
};

struct XmlLimits {
    int maxDepth = 32;
    int maxElementsPerChild = 10000; // in one child of the root, with all it holds
};

// Reads a document one child of the root at a time, so memory follows the largest key package rather than
// the file. Refuses any document type declaration (so no entity is ever declared, let alone expanded or
// fetched), any entity reference, and nesting or element counts beyond the limits.
class BoundedXmlReader {
public:
    BoundedXmlReader(const QByteArray& document, XmlLimits limits);

    // Reads up to the root's start tag. False on an error (Error() says which).
    bool ReadRoot(XmlElement& root);
    // Reads the next whole child of the root. False at the root's end tag (Error() empty) or on an error.
    bool NextChild(XmlElement& child);
    // After the root's end: true when nothing but comments and white space follow.
    bool Finish();
    const QString& Error() const { return error_; }

private:
    enum class Step { Start, End, Text, Done, Failed };
    Step Advance();
    bool Fail(const QString& message);
    void Fill(XmlElement& element) const;

    QXmlStreamReader xml_;
    XmlLimits limits_;
    int depth_ = 0;
    QString error_;
};

} // namespace tarvik::pskc
