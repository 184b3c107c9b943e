// Calls: the call-log tab (filled by later work).
#pragma once

#include "main/CBaseDialog.h"

class Calls : public CBaseDialog
{
    Q_OBJECT
public:
    explicit Calls(QWidget* parent);
    void OnInitDialog() override;
};
