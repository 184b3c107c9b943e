// The settings window's hooks, empty until the main window fills them.
#include "settings/SettingsDlgHooks.h"

SettingsDlgHooks& settingsDlgHooks()
{
    static SettingsDlgHooks hooks;
    return hooks;
}
