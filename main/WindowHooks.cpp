// The hooks through which the main window reaches the other windows.
#include "main/WindowHooks.h"

// Each accessor returns a reference to one record that lives until the program ends, built empty
// on first use, so a hook assigned through it is what later callers find.
MessagesWindowHooks& messagesWindowHooks()
{
    static MessagesWindowHooks hooks;
    return hooks;
}

MainWindowHooks& mainWindowHooks()
{
    static MainWindowHooks hooks;
    return hooks;
}

DialerHooks& dialerHooks()
{
    static DialerHooks hooks;
    return hooks;
}

RingHooks& ringHooks()
{
    static RingHooks hooks;
    return hooks;
}

ContactsHooks& contactsHooks()
{
    static ContactsHooks hooks;
    return hooks;
}

QString FindContactName(const QString& userOrHost)
{
    const ContactsHooks& hooks = contactsHooks();
    // Calling an empty std::function throws, hence the test first.
    return hooks.findNameByNumber ? hooks.findNameByNumber(userOrHost) : QString();
}
