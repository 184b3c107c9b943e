// Contacts: the contacts tab (filled by later work).
#pragma once

#include "main/CBaseDialog.h"

class Contacts : public CBaseDialog
{
    Q_OBJECT
public:
    explicit Contacts(QWidget* parent);
    void OnInitDialog() override;
};
