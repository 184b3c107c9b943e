// DeleteFolderTree on real folders: whole trees go, symbolic links are removed without
// touching what they point to.
#include "platform/FolderTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds real files and links in a temporary folder, calls DeleteFolderTree on one path, then
// checks that the path is gone and that the files outside it are still there. Exists asks about
// the deleted path and counts a broken link as present, so a leftover link cannot pass for a
// removed one.
void WriteFile(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

bool Exists(const QString& path)
{
    // exists() follows a link and is false when the target is gone; isSymLink() looks at the link
    // itself.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

struct Layout {
    QString target;   // what DeleteFolderTree is given
    QString outside;  // a folder outside the tree that must survive
};

// Builds, under `root`: tree/{a.txt, sub/b.txt, sub/deeper/c.txt, link -> outside},
// outside/keep.txt, and treelink -> outside.
Layout Build(const QString& root)
{
    // The folders come first, because opening a file for writing does not create its parents.
    QDir(root).mkpath(QStringLiteral("tree/sub/deeper"));
    QDir(root).mkpath(QStringLiteral("outside/inner"));
    WriteFile(root + "/tree/a.txt");
    WriteFile(root + "/tree/sub/b.txt");
    WriteFile(root + "/tree/sub/deeper/c.txt");
    WriteFile(root + "/outside/keep.txt");
    WriteFile(root + "/outside/inner/keep2.txt");
    // QFile::link takes the target first and the new link's name second.
    QFile::link(root + "/outside", root + "/tree/link");
    QFile::link(root + "/outside/keep.txt", root + "/tree/sub/filelink");
    QFile::link(root + "/outside", root + "/treelink");
    return {root + "/tree", root + "/outside"};
}

} // namespace

TEST(DeleteFolderTree, RemovesTreesAndLinksButNotLinkTargets)
{
    struct Case {
        const char* name;
        QString relative;  // given to DeleteFolderTree
    } cases[] = {
        {"folder with links inside", "tree"},
        {"trailing slash", "tree/"},
        {"the path is a link", "treelink"},
        {"a single file", "tree/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since the call under test destroys part of the layout.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Layout layout = Build(dir.path());
        const QString given = dir.path() + "/" + c.relative;

        EXPECT_TRUE(DeleteFolderTree(given));

        QString gone = given;
        // "tree/" becomes "tree", so the check looks at the entry itself.
        while (gone.endsWith('/'))
            gone.chop(1);
        EXPECT_FALSE(Exists(gone));
        EXPECT_TRUE(QFileInfo::exists(layout.outside + "/keep.txt"));
        // Catches a deletion that went through the link and down into a subfolder.
        EXPECT_TRUE(QFileInfo::exists(layout.outside + "/inner/keep2.txt"));
    }
}

TEST(DeleteFolderTree, EmptyOrMissingPathDoesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.path() + "/stay.txt");
    // Nothing to delete counts as success.
    EXPECT_TRUE(DeleteFolderTree(QString()));
    EXPECT_TRUE(DeleteFolderTree(dir.path() + "/missing"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/stay.txt"));
}
