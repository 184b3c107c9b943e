// Fuzz target: a contacts file of any bytes read; what it holds must be written and read back
// unchanged (but for the characters XML cannot hold, written as U+FFFD). The input as a value
// of the old "Contacts" settings section too.
#include "FuzzInput.h"
#include "contacts/ContactsFile.h"

#include <cstdlib>

namespace {

// b as read back after a was written.
bool SameStored(const ContactEntry& written, const ContactEntry& b)
{
    ContactEntry a = written;
    for (QString* text : {&a.name, &a.number, &a.firstname, &a.lastname, &a.phone, &a.mobile, &a.email, &a.address,
                          &a.city, &a.state, &a.zip, &a.comment, &a.id, &a.info})
        *text = ContactsFile::XmlSafe(*text);
    return a.name == b.name && a.number == b.number && a.firstname == b.firstname && a.lastname == b.lastname
        && a.phone == b.phone && a.mobile == b.mobile && a.email == b.email && a.address == b.address
        && a.city == b.city && a.state == b.state && a.zip == b.zip && a.comment == b.comment && a.id == b.id
        && a.info == b.info && a.presence == b.presence && a.starred == b.starred && a.directory == b.directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContactEntry legacy;
    ParseLegacyContact(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), legacy);
    (void)CompleteContact(legacy);

    const QString path = fuzz::WriteFile(QStringLiteral("Contacts.xml"), data, size);
    std::vector<ContactEntry> contacts;
    if (ContactsFile::Read(path, contacts) != ContactsFile::ReadResult::Read)
        return 0;
    std::vector<const ContactEntry*> list;
    for (const ContactEntry& contact : contacts)
        list.push_back(&contact);
    if (!ContactsFile::Write(path, list))
        std::abort();
    std::vector<ContactEntry> again;
    if (ContactsFile::Read(path, again) != ContactsFile::ReadResult::Read || again.size() != contacts.size())
        std::abort();
    for (size_t i = 0; i < contacts.size(); ++i)
        if (!SameStored(contacts[i], again[i]))
            std::abort();
    return 0;
}
