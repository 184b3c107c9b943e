// The main window with its menu and keyboard commands recorded instead of run.
#pragma once

#include "main/CmainDlg.h"

#include <vector>

namespace siptest {

class RecordingMainDlg : public CmainDlg
{
public:
    void OnCommand(int id) override { commands.push_back(id); }
    std::vector<int> commands;  ///< the command ids, in order
};

} // namespace siptest
