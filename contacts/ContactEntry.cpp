// The contact record and its two free helpers.
#include "contacts/ContactEntry.h"

// Copies contact records and fills in incomplete ones. The copy constructor runs the assignment,
// which names each field it takes and leaves out uid: a copy starts with uid 0, and an assigned-to
// record keeps its own. A new field has to join that list, or copies lose it.
ContactEntry::ContactEntry(const ContactEntry& other)
{
    *this = other;
}

ContactEntry& ContactEntry::operator=(const ContactEntry& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    number = other.number;
    firstname = other.firstname;
    lastname = other.lastname;
    phone = other.phone;
    mobile = other.mobile;
    email = other.email;
    address = other.address;
    city = other.city;
    state = other.state;
    zip = other.zip;
    comment = other.comment;
    id = other.id;
    presence = other.presence;
    starred = other.starred;
    directory = other.directory;
    info = other.info;
    ringing = other.ringing;
    presenceState = other.presenceState;
    return *this;
}

bool CompleteContact(ContactEntry& contact)
{
    if (contact.number.isEmpty())
        contact.number = contact.phone;
    if (contact.number.isEmpty())
        contact.number = contact.mobile;
    if (contact.number.isEmpty())
        return false;
    if (contact.name.isEmpty()) {
        // Equal names are used once: "Support" and "Support" give "Support". "Ann" with no last
        // name gives "Ann ", trimmed below to "Ann"; two empty names leave the number as the name.
        contact.name = contact.firstname != contact.lastname
            ? QStringLiteral("%1 %2").arg(contact.firstname, contact.lastname)
            : contact.firstname;
        contact.name = contact.name.trimmed();
    }
    if (contact.name.isEmpty())
        contact.name = contact.number;
    return true;
}

void ParseLegacyContact(const QString& value, ContactEntry& contact)
{
    if (!value.contains(QLatin1Char(';'))) {
        contact.number = value;
        contact.name = value;
        return;
    }
    const QStringList parts = value.split(QLatin1Char(';'));
    // value() gives an empty string past the end, so "100;Bob" leaves presence and directory
    // false.
    contact.number = parts.value(0);
    contact.name = parts.value(1);
    contact.presence = parts.value(2) == QLatin1String("1");
    contact.directory = parts.value(3) == QLatin1String("1");
}
