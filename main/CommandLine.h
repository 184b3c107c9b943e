// The command language of the program: its own command line, the text a second instance
// hands over, and "sip:", "tel:", "callto:" and "qfon:" URLs from the desktop. Parsing only;
// CmainDlg::ExecuteCommand carries the result out.
#pragma once

#include <QString>
#include <QStringList>

namespace commandline {

enum class Action {
    None,
    Minimize,
    Answer,
    HangupAll,
    HangupCalling,
    Hold,
    Transfer,      ///< argument: the number
    MicMute,
    SpeakMute,
    MicUp,
    MicDown,
    SpeakUp,
    SpeakDown,
    Dtmf,          ///< argument: the digits
    Password,      ///< argument: the password override
    Dial,          ///< argument: a number or address, or a number, a blank and a message
    Refused,       ///< a URL that asked for an account or password switch
};

struct Command {
    Action action = Action::None;
    QString argument;
    /// "/account:" gave this account number (0: no switch, or a value that is not a number).
    int account = 0;
    /// "/account:" came with "/password:": store this password for the account, nothing else runs.
    bool hasAccountPassword = false;
    QString accountPassword;
};

/// Parses an outside text. Texts that arrive as a URL (a "qfon:", "sip:", "tel:" or
/// "callto:" prefix) come from outside the user's control, and may not switch the account
/// or set a password: such a text gives Action::Refused.
Command Parse(const QString& text);

/// The switches and the dialling of a command line (without "qfon:").
/// @param fromUrl  the text came as a URL: "/account:" and "/password:" are refused
Command ParseCommandLine(const QString& text, bool fromUrl);

/// The program's arguments as one command line: an argument with a blank or a double quote
/// (or an empty one) is quoted, so that each stays whole.
QString JoinArguments(const QStringList& arguments);
/// One argument in the quoted form of JoinArguments (unchanged when it needs no quotes).
QString QuoteArgument(const QString& argument);
/// The text with the command line's quoting removed: quotes dropped, "\"" a quote.
QString Unquote(const QString& text);
/// A text to dial: its first argument is the number; the rest, when any, a message text.
void SplitNumberAndMessage(const QString& text, QString* number, QString* message);

/// The text as it may be logged: what follows "/password:" is masked.
QString Loggable(const QString& text);

} // namespace commandline
