// The texts the user sees for the SIP layer's status codes, the error box, and MD5.
#include "engine/EngineState.h"
#include "engine/ErrorMessages.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "sip/Sip.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the text a status code turns into, which depends on the status, on whether the stack runs
// and on the loaded language pack. The fixture collects the message box's texts in a list, so a
// test can compare what the user would have seen. A test that expects a status's own text has to
// start the stack first, since a stopped stack yields the text below instead. TearDown resets the
// stack and the language pack for the next test.
const QString notInitialized = u"Softphone is not initialized. Check your settings."_qs;

class ErrorMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::setObserver([this](const QString& text) { shown.append(text); });
    }
    void TearDown() override
    {
        // The observer holds a pointer to this fixture, which is destroyed after TearDown, so it
        // must not stay installed.
        MessageBox::setObserver({});
        FreeLangPack();
        Stack().stop();
    }

    void startStack()
    {
        sip::StartConfig cfg;
        cfg.dataDir = dir.path() + u"/stack"_qs;
        cfg.bindAddress = u"127.0.0.1"_qs;
        // A failed ASSERT leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(Stack().start(cfg), sip::Success);
    }

    // Destroyed after TearDown, so the stack has stopped before its data folder is removed.
    QTemporaryDir dir;
    QStringList shown;
};

TEST_F(ErrorMessages, EveryStatusWhileTheStackRuns)
{
    ASSERT_NO_FATAL_FAILURE(startStack());
    struct Case {
        int status;
        QString text;
    };
    // Some statuses share a text, such as the two URI errors. The last row passes a bare number
    // and expects it back at the end of the text.
    const std::vector<Case> cases = {
        {sip::ErrNetUnreachable, u"Unable to connect to remote server."_qs},
        {sip::ErrInvalidUri, u"Invalid Number"_qs},
        {sip::ErrInvalidReqUri, u"Invalid Number"_qs},
        {sip::ErrAccountNotFound, u"Account or credentials not found."_qs},
        {sip::ErrAccountDisabled, u"Account or credentials not found."_qs},
        {sip::Success, u"Success"_qs},
        {sip::ErrUnknown, u"Unknown error"_qs},
        {sip::ErrInvalidArg, u"Invalid argument"_qs},
        {sip::ErrNotFound, u"Not found"_qs},
        {sip::ErrNoMemory, u"Not enough memory"_qs},
        {sip::ErrTooMany, u"Too many objects of the specified type"_qs},
        {sip::ErrBusy, u"Object is busy"_qs},
        {sip::ErrNotSupported, u"Option or operation is not supported"_qs},
        {sip::ErrInvalidOp, u"Invalid operation"_qs},
        {sip::ErrFile, u"Unable to open or read the file"_qs},
        {sip::ErrNotInitialized, u"SIP stack is not initialized"_qs},
        {sip::ErrUriTooLong, u"URI is too long"_qs},
        {sip::ErrTransport, u"Unable to create the transport"_qs},
        {12345, u"Unknown error 12345"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetErrorMessage(c.status), c.text) << c.status;
}

TEST_F(ErrorMessages, StoppedStackGivesTheNotInitializedText)
{
    for (const int status : {0, int(sip::ErrBusy), int(sip::ErrInvalidUri), int(sip::ErrNetUnreachable)})
        EXPECT_EQ(GetErrorMessage(status), notInitialized) << status;
    EXPECT_TRUE(ShowErrorMessage(sip::ErrInvalidUri));
    // Exactly one entry also proves that the GetErrorMessage calls above showed no box.
    EXPECT_EQ(shown, QStringList{notInitialized});
}

TEST_F(ErrorMessages, BoxShowsTheTranslatedTextAndNothingForSuccess)
{
    ASSERT_NO_FATAL_FAILURE(startStack());
    const QString pack = dir.filePath(u"langpack_test.txt"_qs);
    QFile file(pack);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Raw bytes: a UTF-8 byte order mark, CRLF line ends, the English text in brackets as the key
    // and its translation on the next line. C3 BC is the letter ü.
    file.write("\xEF\xBB\xBFLanguage Pack\r\nLanguage: Test\r\n\r\n[Invalid Number]\r\nUng\xC3\xBCltige Nummer\r\n\r\n"
               "[Object is busy]\r\nBelegt\r\n");
    // Closing flushes the buffered bytes; the pack is then read by its path.
    file.close();
    ASSERT_EQ(ReadLangPackFile(pack), 0);

    EXPECT_FALSE(ShowErrorMessage(sip::Success));
    EXPECT_TRUE(shown.isEmpty());
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_TRUE(ShowErrorMessage(sip::ErrInvalidUri));
    EXPECT_TRUE(ShowErrorMessage(sip::ErrBusy));
    EXPECT_EQ(shown, (QStringList{u"Ungültige Nummer"_qs, u"Belegt"_qs}));
}

TEST(GetMD5, DigestsTheUtf8BytesAsLowerCaseHex)
{
    struct Case {
        QString text;
        QByteArray digest;
    };
    // The 80 digits exceed one 64-byte MD5 block, and é is hashed as two bytes. The lone surrogate
    // has no UTF-8 form and must give the same digest as the first row.
    const std::vector<Case> cases = {
        {u""_qs, "d41d8cd98f00b204e9800998ecf8427e"},
        {u"a"_qs, "0cc175b9c0f1b6a831c399e269772661"},
        {u"abc"_qs, "900150983cd24fb0d6963f7d28e17f72"},
        {u"message digest"_qs, "f96b697d7cb7938d525a2f31aaf161d0"},
        {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890"_qs,
         "57edf4a22be3c955ac49da2e2107b67a"},
        {u"é"_qs, "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
        {QString(QChar(0xD800)), "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetMD5(c.text), c.digest) << c.text.toStdString();
}

} // namespace
