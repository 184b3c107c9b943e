// Contacts: the page shell; its list comes with the page's own work.
#include "contacts/Contacts.h"

Contacts::Contacts(QWidget* parent) : CBaseDialog(parent)
{
    setObjectName(QStringLiteral("pageContacts"));
    resize(240, 400);
}

void Contacts::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
}
