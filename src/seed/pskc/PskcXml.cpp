#include "seed/pskc/PskcXml.h"

#include <openssl/crypto.h>

namespace tarvik::pskc {

XmlElement::~XmlElement() {
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

const XmlElement* XmlElement::Child(QStringView local) const {
    for (const XmlElement& child : children)
        if (child.name == local)
            return &child;
    return nullptr;
}

const XmlElement* XmlElement::Find(std::initializer_list<QStringView> path) const {
    const XmlElement* at = this;
    for (QStringView step : path) {
        at = at->Child(step);
        if (!at)
            return nullptr;
    }
    return at;
}

int XmlElement::CountChildren(QStringView local) const {
    int n = 0;
    for (const XmlElement& child : children)
        n += child.name == local ? 1 : 0;
    return n;
}

QString XmlElement::Attribute(QStringView local) const {
    for (const auto& attribute : attributes)
        if (attribute.first == local)
            return attribute.second;
    return {};
}

bool XmlElement::HasAttribute(QStringView local) const {
    for (const auto& attribute : attributes)
        if (attribute.first == local)
            return true;
    return false;
}

BoundedXmlReader::BoundedXmlReader(const QByteArray& document, XmlLimits limits)
    : xml_(document), limits_(limits) {
    xml_.setNamespaceProcessing(true);
}

bool BoundedXmlReader::Fail(const QString& message) {
    if (error_.isEmpty())
        error_ = message;
    return false;
}

BoundedXmlReader::Step BoundedXmlReader::Advance() {
    for (;;) {
        switch (xml_.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth_ > limits_.maxDepth) {
                Fail(QStringLiteral("The PSKC file nests elements more than %1 deep (line %2).")
                         .arg(limits_.maxDepth)
                         .arg(xml_.lineNumber()));
                return Step::Failed;
            }
            return Step::Start;
        case QXmlStreamReader::EndElement:
            --depth_;
            return Step::End;
        case QXmlStreamReader::Characters:
            return Step::Text;
        case QXmlStreamReader::DTD:
            Fail(QStringLiteral("The PSKC file carries a document type declaration (line %1); "
                                "such files are refused, as they may declare entities.")
                     .arg(xml_.lineNumber()));
            return Step::Failed;
        case QXmlStreamReader::EntityReference:
            Fail(QStringLiteral("The PSKC file refers to the entity \"%1\" (line %2); entities are refused.")
                     .arg(xml_.name().toString())
                     .arg(xml_.lineNumber()));
            return Step::Failed;
        case QXmlStreamReader::EndDocument:
            return Step::Done;
        case QXmlStreamReader::Invalid:
            Fail(QStringLiteral("The PSKC file is not well-formed XML (line %1, column %2: %3).")
                     .arg(xml_.lineNumber())
                     .arg(xml_.columnNumber())
                     .arg(xml_.errorString().chopped(xml_.errorString().endsWith(u'.') ? 1 : 0)));
            return Step::Failed;
        default: // the XML declaration, comments, processing instructions
            continue;
        }
    }
}

void BoundedXmlReader::Fill(XmlElement& element) const {
    element.name = xml_.name().toString();
    element.ns = xml_.namespaceUri().toString();
    const QXmlStreamAttributes attributes = xml_.attributes();
    element.attributes.reserve(static_cast<std::size_t>(attributes.size()));
    for (const QXmlStreamAttribute& a : attributes)
        element.attributes.emplace_back(a.name().toString(), a.value().toString());
}

bool BoundedXmlReader::ReadRoot(XmlElement& root) {
    for (;;) {
        const Step step = Advance();
        if (step == Step::Start) {
            Fill(root);
            return true;
        }
        if (step == Step::Failed)
            return false;
        if (step == Step::Done)
            return Fail(QStringLiteral("The PSKC file holds no XML element."));
        // Text before the root: only white space gets this far in well-formed XML.
    }
}

bool BoundedXmlReader::NextChild(XmlElement& child) {
    child = XmlElement();
    // Up to the next child's start tag, or the root's end.
    for (;;) {
        const Step step = Advance();
        if (step == Step::Start)
            break;
        if (step == Step::End)
            return false; // the root closes
        if (step == Step::Failed)
            return false;
        if (step == Step::Done)
            return Fail(QStringLiteral("The PSKC file ends inside its root element."));
    }
    Fill(child);
    const int childDepth = depth_;
    int elements = 1;
    std::vector<XmlElement*> open{&child};
    while (!open.empty()) {
        switch (Advance()) {
        case Step::Start: {
            if (++elements > limits_.maxElementsPerChild)
                return Fail(
                    QStringLiteral("The PSKC file's element \"%1\" (line %2) holds more than %3 elements.")
                        .arg(child.name)
                        .arg(xml_.lineNumber())
                        .arg(limits_.maxElementsPerChild));
            XmlElement& added = open.back()->children.emplace_back();
            Fill(added);
            open.push_back(&added);
            break;
        }
        case Step::End:
            open.pop_back();
            break;
        case Step::Text:
            open.back()->text += xml_.text();
            break;
        case Step::Done:
            return Fail(QStringLiteral("The PSKC file ends inside an element."));
        case Step::Failed:
            return false;
        }
    }
    Q_ASSERT(depth_ == childDepth - 1);
    (void)childDepth;
    return true;
}

bool BoundedXmlReader::Finish() {
    for (;;) {
        switch (Advance()) {
        case Step::Done:
            return true;
        case Step::Failed:
            return false;
        default:
            return Fail(QStringLiteral("The PSKC file goes on after its root element (line %1).")
                            .arg(xml_.lineNumber()));
        }
    }
}

} // namespace tarvik::pskc
