// Command ids of the main window's menu and keyboard commands.
#pragma once

enum : int {
    ID_ACCOUNT_ADD = 32771,
    ID_ALWAYS_ON_TOP = 32776,
    ID_EXIT = 32784,
    ID_VIEW_LOG = 32786,
    ID_SETTINGS = 32789,
    ID_WEBSITE = 32791,
    ID_SHORTCUTS = 32798,
    ID_MUTE_MIC = 32802,
    ID_MUTE_SPEAKER = 32803,
    ID_ACCOUNT_EDIT_LOCAL = 32808,
    /// ID_ACCOUNT_SELECT + index (1 to 100) makes account index active.
    ID_ACCOUNT_SELECT = 39999,
    /// ID_ACCOUNT_EDIT: the active account; ID_ACCOUNT_EDIT_BASE + index edits account index.
    ID_ACCOUNT_EDIT = 40100,
    ID_ACCOUNT_EDIT_BASE = 40099,
    ID_ACCOUNT_LAST = 40199,
    /// The menu button of the main window.
    ID_MENU_BUTTON = 1001,
};
