// Dropping what starting mapped of the program's files: the code runs on, what the process
// wrote stays, and the read-only pages leave the resident set.
#include "platform/StartUpPages.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Relocated at load time: the loader writes the strings' addresses into the table.
const char* const relocatedTable[] = {"alpha", "beta", "gamma"};
int writtenAtRunTime = 0;
// Read-only data of the test program, on a page of its own.
alignas(4096) const char readOnlyPage[4096] = "as the file has it";

struct Resident {
    qint64 rssKb = 0;
    qint64 anonymousKb = 0;
};

// What /proc/self/smaps says of the mappings of one file, summed over those whose permissions
// start with `permissions` ("r-x", "r--"). Plain C reading, so that reading it maps back as
// little as it can of the library it looks at.
Resident residentOf(const char* fileName, const char* permissions)
{
    Resident total;
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    EXPECT_NE(smaps, nullptr);
    if (!smaps)
        return total;
    char line[4096];
    bool counting = false;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long from = 0, to = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &from, &to, perms) == 3) {
            counting = std::strncmp(perms, permissions, std::strlen(permissions)) == 0 && std::strstr(line, fileName);
            continue;
        }
        long long kb = 0;
        if (counting && std::sscanf(line, "Rss: %lld kB", &kb) == 1)
            total.rssKb += kb;
        else if (counting && std::sscanf(line, "Anonymous: %lld kB", &kb) == 1)
            total.anonymousKb += kb;
    }
    std::fclose(smaps);
    return total;
}

QString qtWork()
{
    QStringList parts;
    for (int i = 0; i < 50; ++i)
        parts << QString::number(i * 7, 16).toUpper();
    return parts.join(QLatin1Char(',')).section(QLatin1Char(','), 10, 12);
}

TEST(StartUpPages, WhatTheProcessWroteStaysAndItsCodeRunsOn)
{
    if (IsBeingTraced())
        GTEST_SKIP() << "nothing is released under a debugger";
    writtenAtRunTime = 4242;
    std::vector<int> heap(1 << 20);
    std::iota(heap.begin(), heap.end(), 0);
    const size_t anonymousSize = 4 << 20;
    auto* anonymous = static_cast<unsigned char*>(mmap(nullptr, anonymousSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(anonymous, MAP_FAILED);
    std::memset(anonymous, 0x5a, anonymousSize);
    const QString before = qtWork();
    const Resident qtDataBefore = residentOf("libQt6Core", "r--");

    EXPECT_GT(ReleaseStartUpPages(), 1u << 20);
    // A second time finds little left to drop, and breaks nothing either.
    ReleaseStartUpPages();

    EXPECT_EQ(writtenAtRunTime, 4242);
    EXPECT_STREQ(relocatedTable[0], "alpha");
    EXPECT_STREQ(relocatedTable[2], "gamma");
    for (size_t i = 0; i < heap.size(); i += 4099)
        ASSERT_EQ(heap[i], int(i));
    for (size_t i = 0; i < anonymousSize; i += 4096)
        ASSERT_EQ(anonymous[i], 0x5a);
    EXPECT_EQ(qtWork(), before);
    // The library's relocated data (its own copies of those pages) is all still there.
    EXPECT_GT(qtDataBefore.anonymousKb, 0);
    EXPECT_EQ(residentOf("libQt6Core", "r--").anonymousKb, qtDataBefore.anonymousKb);
    munmap(anonymous, anonymousSize);
}

TEST(StartUpPages, ALibrarysCodeLeavesTheResidentSetUntilItRunsAgain)
{
    if (IsBeingTraced())
        GTEST_SKIP() << "nothing is released under a debugger";
    qtWork();
    const qint64 codeBefore = residentOf("libQt6Core", "r-x").rssKb;
    const qint64 tablesBefore = residentOf("libQt6Core", "r--").rssKb;
    ASSERT_GT(codeBefore, 256);

    ReleaseStartUpPages();

    const qint64 codeAfter = residentOf("libQt6Core", "r-x").rssKb;
    EXPECT_LT(codeAfter, codeBefore / 2) << codeBefore << " kB before";
    EXPECT_LT(residentOf("libQt6Core", "r--").rssKb, tablesBefore);
    // Running it maps back what it runs.
    EXPECT_EQ(qtWork().count(QLatin1Char(',')), 2);
    EXPECT_GT(residentOf("libQt6Core", "r-x").rssKb, codeAfter);
}

// A probe's breakpoint or a run-time patch gives the process its own copy of a read-only page
// of a file: the copy stays, with what was written into it.
TEST(StartUpPages, APatchedReadOnlyPageKeepsThePatch)
{
    if (IsBeingTraced())
        GTEST_SKIP() << "nothing is released under a debugger";
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Through an address the compiler cannot trace back to the constant it reads.
    const volatile std::uintptr_t address = reinterpret_cast<std::uintptr_t>(readOnlyPage);
    auto* page = reinterpret_cast<char*>(address);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(page) % pageSize, 0u);
    ASSERT_EQ(mprotect(page, pageSize, PROT_READ | PROT_WRITE), 0);
    std::strcpy(page, "patched");
    ASSERT_EQ(mprotect(page, pageSize, PROT_READ), 0);

    EXPECT_GT(ReleaseStartUpPages(), 1u << 20);

    EXPECT_EQ(std::string(page), "patched");
}

// A debugger's breakpoints live in private copies of code pages: under one nothing is dropped.
TEST(StartUpPages, NothingIsDroppedUnderADebugger)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        raise(SIGSTOP);
        _exit(IsBeingTraced() && ReleaseStartUpPages() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not allow tracing";
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
