// Text files in UTF-16 (little or big endian) or in an 8-bit code page (UTF-8 in every use
// here), with their byte-order marks, read line by line without a length limit.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

class CStdioFileEx
{
public:
    enum OpenFlag : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000,
        modeWriteUnicode = 0x200000,           // write UTF-16LE
        modeWriteUnicodeBigEndian = 0x400000,  // with modeWriteUnicode: UTF-16BE
    };
    enum SeekFrom { begin = 0, current = 1, end = 2 };
    static constexpr int kUtf8 = 65001;
    static constexpr int kSystemCodePage = -1;

    CStdioFileEx() = default;
    virtual ~CStdioFileEx() = default;
    CStdioFileEx(const CStdioFileEx&) = delete;
    CStdioFileEx& operator=(const CStdioFileEx&) = delete;

    /// Opens for reading (the whole file is read and its encoding recognised) or, with
    /// modeWrite or modeCreate, for writing (modeCreate truncates).
    /// @param error  receives the reason when the file cannot be opened
    bool Open(const QString& path, unsigned flags, QString* error = nullptr);
    /// Closes the file; false when what was written did not all reach it.
    bool Close(QString* error = nullptr);
    bool IsOpen() const { return file.isOpen(); }

    /// The next line without its line feed and a carriage return before it; false at the end.
    bool ReadString(QString& line);
    /// Writes the text in the file's encoding, after the byte-order mark at position 0; false
    /// when the write failed (ErrorString says why).
    bool WriteString(const QString& text);
    /// Moves the read or write position; a return to 0 skips the byte-order mark again.
    qint64 Seek(qint64 offset, SeekFrom from);
    QString ErrorString() const { return file.errorString(); }

    unsigned openFlags = 0;
    /// Code page of byte-coded files: kUtf8, kSystemCodePage or a Windows code page number.
    int codePage = kSystemCodePage;
    bool isUnicode = false;
    bool isBigEndian = false;
    bool writeBOM = true;
    bool checkBOM = true;
    /// Stands for characters that a code page other than UTF-8 cannot hold.
    char defaultChar = '#';

protected:
    /// The next line and what ended it ("\n", "\r\n" or empty at the end of the file).
    bool ReadLine(QString& line, QString& ending);

private:
    bool Writing() const { return (openFlags & (modeWrite | modeCreate)) != 0; }
    QString DecodeBytes(QByteArrayView bytes) const;
    QByteArray EncodeText(const QString& text) const;
    void SkipByteOrderMark();

    QFile file;
    QByteArray content;  // the whole file, when reading
    qint64 readPos = 0;
};
