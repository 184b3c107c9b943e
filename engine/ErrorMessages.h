// Texts for the SIP stack's status codes, shown to the user, and the MD5 digest of the URL
// templates.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

/// The translated text for a status of the SIP layer (sip::Status): fixed texts for an
/// unreachable network, an invalid address ("Invalid Number") and a missing or disabled
/// account, else the layer's own text without a trailing " (SYMBOL)". While the stack does
/// not run: "Softphone is not initialized. Check your settings.".
QString GetErrorMessage(int status);

/// Shows GetErrorMessage(status) in a message box with an OK button.
/// @return false for status 0 (nothing shown), true once the box was shown
bool ShowErrorMessage(int status, QWidget* parent = nullptr);

/// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits; a text that has no
/// UTF-8 form (a lone surrogate) is digested as the empty text.
QByteArray GetMD5(const QString& text);
