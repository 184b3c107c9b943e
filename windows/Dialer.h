// Dialer: the dialer tab: number box, keypad and call buttons (filled by later work).
#pragma once

#include "main/CBaseDialog.h"

class Dialer : public CBaseDialog
{
    Q_OBJECT
public:
    explicit Dialer(QWidget* parent);
    void OnInitDialog() override;
};
