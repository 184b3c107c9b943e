// The users directory's reply formats.
#include "contacts/DirectoryReply.h"

#include "platform/Log.h"

#include <QTemporaryFile>
#include <QDir>

#include <json/json.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

using Record = std::unique_ptr<ContactWithFields>;

// Finds the member for a field name and notes in fields that the reply supplied it, even when the
// value is empty. An unknown name changes nothing.
void SetText(ContactWithFields& c, const char* field, const QString& value)
{
    QString ContactEntry::*member = nullptr;
    const QLatin1String f(field);
    if (f == QLatin1String("name")) member = &ContactEntry::name;
    else if (f == QLatin1String("number")) member = &ContactEntry::number;
    else if (f == QLatin1String("firstname")) member = &ContactEntry::firstname;
    else if (f == QLatin1String("lastname")) member = &ContactEntry::lastname;
    else if (f == QLatin1String("phone")) member = &ContactEntry::phone;
    else if (f == QLatin1String("mobile")) member = &ContactEntry::mobile;
    else if (f == QLatin1String("email")) member = &ContactEntry::email;
    else if (f == QLatin1String("address")) member = &ContactEntry::address;
    else if (f == QLatin1String("city")) member = &ContactEntry::city;
    else if (f == QLatin1String("state")) member = &ContactEntry::state;
    else if (f == QLatin1String("zip")) member = &ContactEntry::zip;
    else if (f == QLatin1String("comment")) member = &ContactEntry::comment;
    else if (f == QLatin1String("id")) member = &ContactEntry::id;
    else if (f == QLatin1String("info")) member = &ContactEntry::info;
    if (!member)
        return;
    c.*member = value;
    // The readers may set the name twice, once directly and once through kTextFields; it is listed
    // once and the later value stands.
    if (!c.fields.contains(f))
        c.fields.append(f);
}

// Whatever is not "presence" goes to starred, so callers must pass one of these two names. There
// is no check for duplicates, which holds because each reader passes each flag at most once per
// record.
void SetFlag(ContactWithFields& c, const char* field, bool value)
{
    (QLatin1String(field) == QLatin1String("presence") ? c.presence : c.starred) = value;
    c.fields.append(QLatin1String(field));
}

// The text fields of a directory entry, in table order ("number" and the flags apart).
const char* const kTextFields[] = {"name", "firstname", "lastname", "phone", "mobile", "email", "address",
                                   "city", "state", "zip", "comment", "id", "info"};

bool IsJsonInteger(const Json::Value& v)
{
    // The stored type is compared because the library's own integer tests also accept a real such
    // as 1.0. Here 1.0, true and "1" are all refused.
    return v.type() == Json::intValue || v.type() == Json::uintValue;
}

QString JsonText(const Json::Value& v)
{
    return QString::fromStdString(v.asString());
}

// The result and isJson answer different questions: isJson says the body parsed, the result says
// it is a directory. The caller needs both to decide whether XML is worth trying.
bool ReadJson(const QByteArray& body, DirectoryReply& out, bool& isJson)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Anything but white space after the value makes the parse fail, so a body that merely begins
    // like JSON is not taken for it.
    builder["failIfExtra"] = true;
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    isJson = reader->parse(body.constData(), body.constData() + body.size(), &root, &errors);
    if (!isJson)
        return false;
    if (root.isObject()) {
        const Json::Value& refresh = root["refresh"];
        // An unsigned value too large for 64 signed bits becomes 86401, which
        // DirectoryReloadSeconds then caps at 86400 like any other long interval.
        if (IsJsonInteger(refresh))
            out.refresh = refresh.isInt64() ? refresh.asInt64() : qint64(86401);
        const Json::Value& items = root["items"];
        // A missing or null "items" makes the root null, which reads as an empty directory. Any
        // other type leaves the object in place, and the check below refuses it.
        if (items.isNull() || items.isArray())
            root = items;
    }
    if (!root.isNull() && !root.isArray())
        return false;
    for (const Json::Value& element : root) {
        // One element that is no object refuses the whole reply; the records read before it are
        // discarded by ParseDirectoryReply.
        if (!element.isObject())
            return false;
        auto record = std::make_unique<ContactWithFields>();
        if (element["name"].isString())
            SetText(*record, "name", JsonText(element["name"]));
        // The first of the three that holds a string becomes the number. {"phone":"100"} gives
        // number 100, and the table loop below also sets phone to 100. A number given as a JSON
        // integer is passed over.
        for (const char* key : {"number", "phone", "telephone"}) {
            const Json::Value& v = element[key];
            if (v.isString()) {
                SetText(*record, "number", JsonText(v));
                break;
            }
        }
        for (const char* key : kTextFields) {
            const Json::Value& v = element[key];
            if (v.isString())
                SetText(*record, key, JsonText(v));
        }
        // Any non-zero integer sets the flag. Other types leave it out of fields, so it counts as
        // not supplied.
        for (const char* key : {"presence", "starred"}) {
            const Json::Value& v = element[key];
            if (IsJsonInteger(v))
                SetFlag(*record, key, v.asLargestInt() != 0);
        }
        out.entries.push_back(std::move(record));
    }
    return true;
}

QString Text(const pugi::xml_node& node)
{
    // Takes the first text or CDATA child only; an element without one gives an empty string.
    return QString::fromUtf8(node.child_value());
}

// The next sibling element after `after` (or from the first child) named name.
pugi::xml_node NextNamed(const pugi::xml_node& parent, const pugi::xml_node& after, const char* name)
{
    for (pugi::xml_node n = after ? after.next_sibling() : parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0)
            return n;
    return {};
}

// An extension anywhere after the given node wins over a nearer Telephone. With extension 100
// followed by Telephone 200 and 300, successive calls give 100, 200 and 300.
pugi::xml_node NextNumber(const pugi::xml_node& entry, const pugi::xml_node& after)
{
    if (pugi::xml_node n = NextNamed(entry, after, "extension"))
        return n;
    return NextNamed(entry, after, "Telephone");
}

// Doctype nodes are in the tree only because ReadXml parses with parse_doctype; without that flag
// this would find none and the refusal would stop working.
bool HasDoctype(const pugi::xml_document& doc)
{
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            return true;
    return false;
}

// The root's name picks the form: two are read from attributes, and any other root is searched for
// entry elements.
bool ReadXml(const QByteArray& body, DirectoryReply& out)
{
    pugi::xml_document doc;
    // No entity or DTD is ever loaded: pugixml expands none, and a document that declares a
    // DTD is refused.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(body.constData(), size_t(body.size()), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed || HasDoctype(doc))
        return false;
    const pugi::xml_node root = doc.document_element();
    if (!root)
        return false;
    const QLatin1String rootName(root.name());
    if (rootName == QLatin1String("contacts")) {
        if (pugi::xml_attribute refresh = root.attribute("refresh")) {
            bool ok = false;
            const qlonglong value = QString::fromUtf8(refresh.value()).toLongLong(&ok);
            // A value that is not wholly a number leaves refresh unset, so the reload interval can
            // still come from Cache-Control.
            if (ok)
                out.refresh = value;
        }
        for (pugi::xml_node contact : root.children("contact")) {
            auto record = std::make_unique<ContactWithFields>();
            if (pugi::xml_attribute a = contact.attribute("name"))
                SetText(*record, "name", QString::fromUtf8(a.value()));
            // The number has to be read here, since kTextFields leaves it out.
            if (pugi::xml_attribute a = contact.attribute("number"))
                SetText(*record, "number", QString::fromUtf8(a.value()));
            for (const char* key : kTextFields)
                if (pugi::xml_attribute a = contact.attribute(key))
                    SetText(*record, key, QString::fromUtf8(a.value()));
            // Only "1" means true. Any other value stores false but still lists the flag as
            // supplied, while a missing attribute leaves both alone.
            for (const char* key : {"presence", "starred"})
                if (pugi::xml_attribute a = contact.attribute(key))
                    SetFlag(*record, key, std::strcmp(a.value(), "1") == 0);
            out.entries.push_back(std::move(record));
        }
        return true;
    }
    if (rootName == QLatin1String("YealinkIPPhoneBook")) {
        for (pugi::xml_node menu : root.children("Menu"))
            for (pugi::xml_node unit : menu.children("Unit")) {
                auto record = std::make_unique<ContactWithFields>();
                // The first phone becomes the contact's number and the other two its phone and
                // mobile. A missing attribute shifts nothing: Phone3 is the mobile even without
                // Phone2.
                const std::pair<const char*, const char*> map[] = {
                    {"Name", "name"}, {"Phone1", "number"}, {"Phone2", "phone"}, {"Phone3", "mobile"}};
                for (const auto& [attribute, field] : map)
                    if (pugi::xml_attribute a = unit.attribute(attribute))
                        SetText(*record, field, QString::fromUtf8(a.value()));
                out.entries.push_back(std::move(record));
            }
        return true;
    }
    for (pugi::xml_node entry = root.first_child(); entry; entry = entry.next_sibling()) {
        if (entry.type() != pugi::node_element
            || (std::strcmp(entry.name(), "entry") != 0 && std::strcmp(entry.name(), "DirectoryEntry") != 0))
            continue;
        auto record = std::make_unique<ContactWithFields>();
        // Each search starts after the previous hit, so no element is used twice and a third
        // number is looked for only when there is a second.
        if (pugi::xml_node number = NextNumber(entry, {})) {
            SetText(*record, "number", Text(number));
            if (pugi::xml_node phone = NextNumber(entry, number)) {
                SetText(*record, "phone", Text(phone));
                if (pugi::xml_node mobile = NextNumber(entry, phone))
                    SetText(*record, "mobile", Text(mobile));
            }
        }
        // The lower-case element wins even when a "Name" stands before it.
        pugi::xml_node name = NextNamed(entry, {}, "name");
        if (!name)
            name = NextNamed(entry, {}, "Name");
        if (name)
            SetText(*record, "name", Text(name));
        if (pugi::xml_node info = NextNamed(entry, {}, "info"))
            SetText(*record, "info", Text(info));
        for (const char* key : {"presence", "starred"})
            if (pugi::xml_node n = NextNamed(entry, {}, key))
                SetFlag(*record, key, Text(n) == u"1");
        out.entries.push_back(std::move(record));
    }
    // Another root with no entry is some other page (an error page), not an empty directory.
    return !out.entries.empty() || rootName == QLatin1String("CiscoIPPhoneDirectory")
        || rootName == QLatin1String("IPPhoneDirectory");
}

// The CSV parser takes a file name, so the body goes through a temporary file.
bool ReadCsv(const QByteArray& body, DirectoryReply& out)
{
    // A private file (0600) that goes when this function ends, whatever happens.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/csvXXXXXX"));
    // The flush matters because the parser opens the file by name and would miss bytes still in
    // this object's buffer. A short write counts as failure, or a cut list would pass for the full
    // one.
    if (!file.open() || file.write(body) != body.size() || !file.flush()) {
        Log::write(1, "mainDlg", QStringLiteral("Users directory: no temporary file for the CSV reply"));
        return false;
    }
    switch (Contacts::ParseCsvFile(file.fileName(), out.entries, true)) {
    case Contacts::CsvResult::Read:
        return true;
    case Contacts::CsvResult::UnknownFormat:
        Log::write(2, "mainDlg", QStringLiteral("Users directory: unknown CSV format (no number, phone or mobile column)"));
        return false;
    case Contacts::CsvResult::CannotOpen:
        break;
    }
    Log::write(1, "mainDlg", QStringLiteral("Users directory: the temporary CSV file cannot be read"));
    return false;
}

} // namespace

// The header decides only for CSV; otherwise the body is tried as JSON and then as XML, whatever
// type it claims.
DirectoryReply ParseDirectoryReply(int status, const QString& headers, const QByteArray& body)
{
    DirectoryReply out;
    if (status != 200 || body.isEmpty())
        return out;
    if (headers.contains(QLatin1String("Content-Type: text/csv"))) {
        out.ok = ReadCsv(body, out);
    } else {
        bool isJson = false;
        out.ok = ReadJson(body, out, isJson);
        // XML is tried only for a body that does not parse as JSON. JSON of the wrong shape stays
        // a failure.
        if (!isJson) {
            out.refresh.reset();
            out.entries.clear();
            out.ok = ReadXml(body, out);
        }
    }
    if (!out.ok) {
        // Records read before the failure are dropped, but refresh stays:
        // {"refresh":600,"items":"x"} is not ok and still asks for a reload in 600 seconds.
        out.entries.clear();
        return out;
    }
    Contacts::Incoming complete;
    for (Record& record : out.entries) {
        // Set before CompleteContact is called, so that it sees the record as a directory contact.
        // Records it rejects are left behind; even if that is all of them, the reply stays ok with
        // an empty list.
        record->directory = true;
        if (CompleteContact(*record))
            complete.push_back(std::move(record));
    }
    out.entries = std::move(complete);
    return out;
}

int DirectoryReloadSeconds(const DirectoryReply& reply, int status, const QByteArray& body, const QString& headers)
{
    if (status != 200 || body.isEmpty())
        return 3600;
    qint64 seconds = reply.refresh.value_or(0);
    // A refresh in the body shuts out the header even when it is 0; such a value then falls to the
    // 3600 below.
    if (!reply.refresh) {
        const QString lower = headers.toLower();
        // The leading line break ties the match to the start of a header line, so
        // "x-cache-control:" is not taken for it. The + 2 below steps over that break.
        const qsizetype at = lower.indexOf(QLatin1String("\r\ncache-control:"));
        if (at >= 0) {
            const qsizetype end = lower.indexOf(QLatin1String("\r\n"), at + 2);
            const QString line = lower.mid(at + 2, end < 0 ? -1 : end - at - 2);
            const qsizetype age = line.indexOf(QLatin1String("max-age="));
            if (age >= 0) {
                // The 8 is the length of "max-age=".
                qsizetype i = age + 8;
                QString digits;
                // At most ten digits are taken, which always fits 64 bits. With no digit the text
                // converts to 0 and gives the default.
                while (i < line.size() && line[i].isDigit() && digits.size() < 10)
                    digits += line[i++];
                seconds = digits.toLongLong();
            }
        }
    }
    // So 0 and negative values give 3600 while 1 to 59 give 60: max-age=30 reloads after a minute,
    // max-age=0 after an hour.
    if (seconds < 1)
        return 3600;
    if (seconds < 60)
        return 60;
    // The cap is applied in 64 bits, so the narrowing to int cannot overflow.
    return int(std::min<qint64>(seconds, 86400));
}
