// ContactEntry: one contact as the list keeps it; ContactWithFields: a contact read from an
// outside source with the attributes it carried; the two helpers that complete a contact and
// read a value of the old "Contacts" settings section.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class ContactEntry
{
public:
    ContactEntry() = default;
    /// Copies every field but the list's identity.
    ContactEntry(const ContactEntry& other);
    ContactEntry& operator=(const ContactEntry& other);

    QString name;       ///< list column 0
    QString number;     ///< the number or address that is called; list column 1
    QString firstname;
    QString lastname;
    QString phone;
    QString mobile;
    QString email;
    QString address;
    QString city;
    QString state;
    QString zip;
    QString comment;
    QString id;         ///< given by the users directory or an import
    bool presence = false;   ///< the user wants the presence subscribed
    bool starred = false;
    bool directory = false;  ///< came from the users directory
    QString info;       ///< list column 2; the buddy's status text while subscribed
    bool ringing = false;    ///< not stored
    int presenceState = 7;   ///< 1 to 7; 7 no presence known; not stored

    /// The record's identity in the list, given when it is listed (0: not listed). Presence
    /// subscriptions carry it instead of a pointer, so a report for a deleted contact finds
    /// nothing.
    std::uint64_t uid = 0;

    /// The list image: presenceState, plus 7 when starred.
    int Image() const { return presenceState + (starred ? 7 : 0); }
};

class ContactWithFields : public ContactEntry
{
public:
    /// Attribute names the source carried ("name", "number", ... "directory").
    QStringList fields;
    bool matched = false;
};

/// Fills an empty number from phone, then mobile, and an empty name from the first and last
/// names, then from the number. @return false when there is no number at all
bool CompleteContact(ContactEntry& contact);

/// Reads one value of the old "Contacts" section: number;name;presence;directory.
void ParseLegacyContact(const QString& value, ContactEntry& contact);
