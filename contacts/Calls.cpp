// Calls: the page shell; its list comes with the page's own work.
#include "contacts/Calls.h"

Calls::Calls(QWidget* parent) : CBaseDialog(parent)
{
    setObjectName(QStringLiteral("pageCalls"));
    resize(240, 400);
}

void Calls::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
}
