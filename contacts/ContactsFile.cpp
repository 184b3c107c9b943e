// The contacts file with pugixml.
#include "contacts/ContactsFile.h"

#include "platform/AtomicWrite.h"
#include "settings/TextEncoding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

namespace ContactsFile {

namespace {

// Converts contact records to an XML document and back. One table of attribute names and member
// pointers drives both directions, so a row added there is both read and written. Read empties its
// output first and fills it only once the bytes, the XML and the root element have passed its
// checks. Serialize builds the document in memory with its texts passed through XmlSafe, and Write
// hands the finished bytes on to be stored in one step.
struct Attribute {
    const char* name;
    QString ContactEntry::*text;  // null for the three flags
    bool ContactEntry::*flag;
};

// The stored attributes in their order.
const Attribute kAttributes[] = {
    {"name", &ContactEntry::name, nullptr},
    {"number", &ContactEntry::number, nullptr},
    {"firstname", &ContactEntry::firstname, nullptr},
    {"lastname", &ContactEntry::lastname, nullptr},
    {"phone", &ContactEntry::phone, nullptr},
    {"mobile", &ContactEntry::mobile, nullptr},
    {"email", &ContactEntry::email, nullptr},
    {"address", &ContactEntry::address, nullptr},
    {"city", &ContactEntry::city, nullptr},
    {"state", &ContactEntry::state, nullptr},
    {"zip", &ContactEntry::zip, nullptr},
    {"comment", &ContactEntry::comment, nullptr},
    {"id", &ContactEntry::id, nullptr},
    {"info", &ContactEntry::info, nullptr},
    {"presence", nullptr, &ContactEntry::presence},
    {"starred", nullptr, &ContactEntry::starred},
    {"directory", nullptr, &ContactEntry::directory},
};

// pugixml delivers a document in several pieces, so write must append. That also lets Serialize
// place the declaration in bytes before saving.
struct ByteWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), qsizetype(size)); }
};

// The gap between 0xD7FF and 0xE000 is the surrogate range, so XmlSafe has to recognise pairs
// before it asks about a single unit.
bool XmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

QString XmlSafe(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A valid pair is copied whole and the index moves past both halves. A high surrogate at
        // the end, or before anything but a low one, falls through and is replaced alone; the next
        // unit is then judged on its own.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(value.at(++i));
        } else if (c.isSurrogate() || !XmlChar(c.unicode())) {
            out.append(QChar(0xFFFD));
        } else {
            out.append(c);
        }
    }
    return out;
}

ReadResult Read(const QString& path, std::vector<ContactEntry>& contacts, QString* error)
{
    contacts.clear();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return ReadResult::Damaged;
    };
    QFile file(path);
    if (!file.exists())
        return ReadResult::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails, so only the error state tells a
    // cut-off file from a complete one.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    // Checked before parsing because QString::fromUtf8 would quietly turn bad bytes into U+FFFD,
    // and the next save would make that loss permanent.
    if (Utf8ToUtf16Length(bytes.constData(), bytes.size()) < 0)
        return fail(QStringLiteral("not UTF-8"));

    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                          pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return fail(QString::fromUtf8(parsed.description()));
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "contacts")
        return fail(QStringLiteral("no \"contacts\" root"));
    for (pugi::xml_node node = root.child("contact"); node; node = node.next_sibling("contact")) {
        ContactEntry contact;
        for (const Attribute& a : kAttributes) {
            // A missing attribute gives "", hence an empty text or a false flag. Only the exact
            // value "1" sets a flag; "true" does not.
            const char* value = node.attribute(a.name).as_string();
            if (a.text)
                contact.*a.text = QString::fromUtf8(value);
            else
                contact.*a.flag = std::string_view(value) == "1";
        }
        contacts.push_back(std::move(contact));
    }
    return ReadResult::Read;
}

QByteArray Serialize(const std::vector<const ContactEntry*>& contacts)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("contacts");
    for (const ContactEntry* contact : contacts) {
        pugi::xml_node node = root.append_child("contact");
        for (const Attribute& a : kAttributes) {
            pugi::xml_attribute attribute = node.append_attribute(a.name);
            // set_value stops at the first zero byte. XmlSafe has already replaced any U+0000, so
            // the text after one is kept.
            if (a.text)
                attribute.set_value(XmlSafe(contact->*a.text).toUtf8().constData());
            else
                attribute.set_value(contact->*a.flag ? "1" : "0");
        }
    }
    // pugixml writes CR, LF and TAB inside attribute values as character references, so
    // they read back as they were.
    ByteWriter writer;
    writer.bytes = kDeclaration;
    // The declaration is already in the buffer, so pugixml is told not to add a second one.
    doc.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.bytes;
}

bool Write(const QString& path, const std::vector<const ContactEntry*>& contacts, QString* error)
{
    return WriteFileAtomically(path, Serialize(contacts), error);
}

QString SetAside(const QString& path)
{
    const QString base = path + QStringLiteral(".bad-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // The first file set aside in a given second gets the plain name, the next "-2", then "-3". A
    // free name is needed because QFile::rename does not overwrite.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    return QFile::rename(path, target) ? target : QString();
}

} // namespace ContactsFile
