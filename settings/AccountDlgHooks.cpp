// The account and shortcuts windows' table of main-window hooks.
#include "settings/AccountDlgHooks.h"

AccountDlgHooks& accountDlgHooks()
{
    static AccountDlgHooks hooks;
    return hooks;
}
