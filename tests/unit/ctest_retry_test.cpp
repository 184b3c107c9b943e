// The test runner of ./test.sh on a project of three tests: one that passes only on its
// second run, one that always passes, one that always fails. The run fails for the last one
// and names only the first as flaky.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray RunTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll();
}

} // namespace

TEST(CtestRetry, NamesTheTestsThatPassedOnlyOnTheirSecondRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile cmake(dir.filePath(QStringLiteral("CMakeLists.txt")));
    ASSERT_TRUE(cmake.open(QIODevice::WriteOnly));
    cmake.write("cmake_minimum_required(VERSION 3.16)\n"
                "project(retry NONE)\n"
                "enable_testing()\n"
                "add_test(NAME Suite.SecondTime COMMAND sh -c \"[ -e mark ] || { touch mark; exit 1; }\")\n"
                "add_test(NAME Suite.Always COMMAND true)\n"
                "add_test(NAME Suite.Never COMMAND false)\n");
    cmake.close();
    const QString build = dir.filePath(QStringLiteral("build"));
    int code = -1;
    const QByteArray configured = RunTool(QStringLiteral("cmake"), {QStringLiteral("-S"), dir.path(), QStringLiteral("-B"), build}, &code);
    ASSERT_EQ(code, 0) << configured.constData();

    const QByteArray output = RunTool(QStringLiteral(VESKARA_SOURCE_DIR "/scripts/ctest-retry.sh"), {build, QStringLiteral("-j"), QStringLiteral("2")}, &code);
    EXPECT_NE(code, 0) << "a test failed twice";
    const qsizetype report = output.indexOf("Passed only on their second run");
    ASSERT_GE(report, 0) << output.constData();
    const QByteArray named = output.mid(report);
    EXPECT_TRUE(named.contains("Suite.SecondTime")) << output.constData();
    EXPECT_FALSE(named.contains("Suite.Always")) << output.constData();
    EXPECT_FALSE(named.contains("Suite.Never")) << output.constData();

    // Without a flaky test there is no report.
    ASSERT_TRUE(QFile::exists(build + QStringLiteral("/mark")));
    const QByteArray again = RunTool(QStringLiteral(VESKARA_SOURCE_DIR "/scripts/ctest-retry.sh"),
                                 {build, QStringLiteral("-R"), QStringLiteral("Suite.S")}, &code);
    EXPECT_EQ(code, 0) << again.constData();
    EXPECT_FALSE(again.contains("Passed only on their second run")) << again.constData();
}
