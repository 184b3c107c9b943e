// Account sections "Account%d": loading with repairs and password recovery, writing,
// deleting, numbering, and the migration of the old single account of "Settings".
#include "settings/SipAccount.h"

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/Crypto.h"
#include "settings/Hex.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

QString passwordOverride;

namespace {

QString flagText(bool set)
{
    return set ? QStringLiteral("1") : QStringLiteral("0");
}

// The shapes of a stored password: hexadecimal digits of whole 8-byte RC2 blocks (current
// form), or of whole blocks and a checksum byte (old form). A hand-written password in clear
// text that happens to have such a shape cannot be told apart and is kept as stored.
bool looksLikeCiphertext(const QString& text)
{
    const qsizetype blockDigits = text.size() % 16;
    return text.size() >= 16 && (blockDigits == 0 || blockDigits == 2) && IsHexText(text);
}

// The platform's profile structure form of the old password: the bytes as hexadecimal
// digits followed by one checksum byte, the sum of the bytes modulo 256.
bool readProfileStruct(const QString& text, int size, QByteArray& bytes)
{
    if (text.size() != 2 * (qsizetype(size) + 1) || !IsHexText(text))
        return false;
    const QByteArray all = HexToBytes(text);
    bytes = all.left(size);
    uchar sum = 0;
    for (char b : bytes)
        sum = uchar(sum + uchar(b));
    return sum == uchar(all.back());
}

void markUnreadable(const QString& section, const QString& stored, SipAccount& out)
{
    out.password.clear();
    out.unreadableStoredPassword = stored;
    Log::write(1, "global", QStringLiteral("The stored password of [%1] cannot be deciphered; "
                                           "it is kept unchanged and not used").arg(section));
}

// Deciphers the stored password into out; a password found in clear text or in the old form
// is stored again in the current form. Ciphertext that does not decipher stays as it is.
void loadPassword(IniFile& ini, const QString& section, const QString& stored, SipAccount& out)
{
    if (stored.isEmpty())
        return;
    const QString sizeText = ini.readString(section, QStringLiteral("passwordSize"));
    MFC::CCrypto crypto;
    if (!crypto.DeriveKey(BuiltInPassPhrase())) {
        // Without the cipher a clear password still works; nothing is rewritten.
        if (!sizeText.isEmpty() || looksLikeCiphertext(stored))
            markUnreadable(section, stored, out);
        else
            out.password = stored;
        return;
    }
    if (crypto.Decrypt(HexToBytes(stored), out.password))
        return;
    out.password.clear();
    if (!sizeText.isEmpty()) {
        const int size = LeadingNumber(sizeText) > 0 ? LeadingNumber(sizeText) : 16;
        QByteArray bytes;
        if (!readProfileStruct(stored, size, bytes) || !crypto.Decrypt(bytes, out.password)) {
            markUnreadable(section, stored, out);
            return;
        }
    } else if (looksLikeCiphertext(stored)) {
        markUnreadable(section, stored, out);
        return;
    } else {
        out.password = stored; // written into the file by hand
    }
    QByteArray cipherText;
    if (!crypto.Encrypt(out.password, cipherText)) {
        Log::write(1, "global", QStringLiteral("Cannot encipher the password of [%1]").arg(section));
        return;
    }
    ini.writeString(section, QStringLiteral("password"), BytesToHex(cipherText));
    ini.deleteKey(section, QStringLiteral("passwordSize"));
}

QString storedPassword(const QString& section, const SipAccount& a)
{
    if (!a.rememberPassword)
        return {};
    if (a.password.isEmpty())
        return a.unreadableStoredPassword; // never replace what could not be read
    MFC::CCrypto crypto;
    QByteArray cipherText;
    if (crypto.DeriveKey(BuiltInPassPhrase()) && crypto.Encrypt(a.password, cipherText))
        return BytesToHex(cipherText);
    Log::write(1, "global", QStringLiteral("Cannot encipher the password of [%1]; stored empty").arg(section));
    return {};
}

void writeAccount(IniFile& ini, int index, const SipAccount& a)
{
    const QString section = Settings::AccountSection(index);
    const auto put = [&](const char* key, const QString& value) {
        ini.writeString(section, QLatin1String(key), value);
    };
    put("label", a.label);
    put("server", a.server);
    put("proxy", a.proxy);
    put("domain", a.domain);
    put("username", a.rememberPassword ? a.username : QString());
    put("password", storedPassword(section, a));
    put("authID", a.authID);
    put("displayName", a.displayName);
    put("dialingPrefix", a.dialingPrefix);
    put("dialPlan", a.dialPlan);
    put("hideCID", flagText(a.hideCID));
    put("voicemailNumber", a.voicemailNumber);
    put("transport", a.transport);
    put("publicAddr", a.publicAddr);
    put("SRTP", a.SRTP);
    put("registerRefresh", QString::number(a.registerRefresh));
    put("keepAlive", QString::number(a.keepAlive));
    put("publish", flagText(a.publish));
    put("ICE", flagText(a.ICE));
    put("allowRewrite", flagText(a.allowRewrite));
    put("disableSessionTimer", flagText(a.disableSessionTimer));
}

} // namespace

bool Settings::LoadAccount(int index, SipAccount& out)
{
    IniFile ini(iniFile);
    ini.beginBatch(); // repairs and the migration reach the file in one write
    const QString section = AccountSection(index);
    const bool exists = ini.sectionExists(section);
    const auto text = [&](const char* key, const QString& fallback = {}) {
        return ini.readString(section, QLatin1String(key), fallback);
    };
    const auto flag = [&](const char* key) { return text(key) == u"1"; };

    out = SipAccount();
    out.label = text("label", index == 0 ? kLocalAccountLabel.toString() : QString());
    out.server = text("server");
    out.proxy = text("proxy");
    out.domain = text("domain");
    out.username = text("username");
    loadPassword(ini, section, text("password"), out);
    out.rememberPassword = !out.username.isEmpty();
    out.authID = text("authID");
    out.displayName = text("displayName");
    out.dialingPrefix = text("dialingPrefix");
    out.dialPlan = text("dialPlan");
    out.hideCID = flag("hideCID");
    out.voicemailNumber = text("voicemailNumber");
    out.SRTP = text("SRTP");
    out.transport = text("transport", QStringLiteral("udp"));
    out.publicAddr = text("publicAddr");
    out.registerRefresh = LeadingNumber(text("registerRefresh", QStringLiteral("300")));
    if (out.registerRefresh <= 0)
        out.registerRefresh = 300;
    else if (out.registerRefresh <= 10)
        out.registerRefresh = 10;
    out.keepAlive = LeadingNumber(text("keepAlive", QStringLiteral("15")));
    if (out.keepAlive <= 0)
        out.keepAlive = 15;
    out.publish = flag("publish");
    out.allowRewrite = flag("allowRewrite");
    out.ICE = flag("ICE");
    out.disableSessionTimer = flag("disableSessionTimer");

    if (index == -2) {
        // The account moves to section 1 before its keys leave "Settings"; one write does both.
        if (exists && !out.domain.isEmpty())
            writeAccount(ini, 1, out);
        for (const char* key : {"server", "proxy", "SRTP", "transport", "publicAddr", "publish",
                                "STUN", "ICE", "allowRewrite", "domain", "authID", "username",
                                "passwordSize", "password", "id", "displayName"})
            ini.deleteKey(section, QLatin1String(key));
    }
    if (!ini.commitBatch())
        Log::write(1, "global", QStringLiteral("Changes to [%1] not saved").arg(section));
    return index == 0 || (exists && !out.domain.isEmpty());
}

bool Settings::SaveAccount(int index, const SipAccount& account)
{
    IniFile ini(iniFile);
    ini.beginBatch();
    writeAccount(ini, index, account);
    return ini.commitBatch();
}

bool Settings::DeleteAccount(int index)
{
    return IniFile(iniFile).deleteSection(AccountSection(index));
}

int Settings::FirstFreeAccountIndex()
{
    SipAccount scratch;
    int n = 1;
    while (LoadAccount(n, scratch))
        ++n;
    return n;
}

int Settings::RemoveAccount(int index)
{
    SipAccount scratch;
    int last = index;
    while (LoadAccount(last + 1, scratch)) {
        SaveAccount(last, scratch);
        ++last;
    }
    DeleteAccount(last);
    return last;
}
