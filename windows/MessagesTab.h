// MessagesTab: the record behind one tab of the messages window: the remote address the tab
// stands for, its conversation, the text being typed in it and the call that belongs to it.
#pragma once

#include "sip/SipTypes.h"

#include <QString>
#include <QTextDocument>
#include <QtGlobal>

#include <memory>

struct MessagesTab {
    MessagesTab() : conversation(std::make_unique<QTextDocument>()) {}

    QString name;            ///< title without decoration
    QString number;          ///< the key: user@host, or the host alone; compared exactly
    QString enteredNumber;   ///< as the user dialled it (may hold the post-dial part)
    QString postDialPart;    ///< ",digits" split off the dialled number, comma included
    QString uriParams;       ///< ";..." of the remote address, appended when calling
    /// The message log. Kept as a document of its own so that a line is appended in place,
    /// whether or not the tab is shown.
    std::unique_ptr<QTextDocument> conversation;
    QString pendingText;     ///< input box text while another tab is selected
    bool hasUnread = false;
    QString lastStatusText;  ///< last status line added
    qint64 lastStatusTime = 0; ///< second at which it was added or last repeated
    int callId = -1;         ///< the stack's call id, -1 without a call
    QString sipCallId;       ///< SIP Call-ID of that call (the call-log key)
    /// Media status last reported in the log; Error (none reported) at creation and after
    /// the call ended.
    sip::MediaStatus lastMediaStatus = sip::MediaStatus::Error;
};
