// Texts of the SIP layer's status codes and the MD5 helper.
#include "engine/ErrorMessages.h"

#include "engine/EngineState.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/TextEncoding.h"
#include "sip/Sip.h"

#include <openssl/evp.h>

namespace {

// The stack's texts are at most 79 characters long; longer ones are cut there.
constexpr qsizetype kStackTextLimit = 79;

QString stackText(int status)
{
    QString text = sip::errorText(status).left(kStackTextLimit);
    // "Description (SYMBOL)": the space and the symbol go.
    const qsizetype open = text.lastIndexOf(u'(');
    if (open > 0)
        text.truncate(open - 1);
    return text;
}

} // namespace

QString GetErrorMessage(int status)
{
    if (!StackRunning())
        return Translate(u"Softphone is not initialized. Check your settings."_qs);
    QString text;
    switch (status) {
    case sip::ErrNetUnreachable:
        text = u"Unable to connect to remote server."_qs;
        break;
    case sip::ErrInvalidUri:
    case sip::ErrInvalidReqUri:
        text = u"Invalid Number"_qs;
        break;
    case sip::ErrAccountNotFound:
    case sip::ErrAccountDisabled:
        text = u"Account or credentials not found."_qs;
        break;
    default:
        text = stackText(status);
        break;
    }
    return Translate(text);
}

bool ShowErrorMessage(int status, QWidget* parent)
{
    if (status == sip::Success)
        return false;
    MessageBox::show(GetErrorMessage(status), QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, parent);
    return true;
}

QByteArray GetMD5(const QString& text)
{
    const QByteArray bytes = StringToUtf8(text); // null for a lone surrogate: digested as ""
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1) {
        Log::write(1, "global", u"MD5 digest failed"_qs);
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}
