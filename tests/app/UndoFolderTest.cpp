// The undo folders of windows side by side under one parent: what the start's sweep of a second
// window removes, and what it must leave to the windows that use it. Only the window's face to
// the outside is used: made with the parent, asked for its folder.
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "MainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tessaly;

namespace {

// Dated two hours back, far past the grace a folder without its lock is given.
bool MakeOld(const QString& sPath) {
    const timespec old{std::time(nullptr) - 7200, 0};
    const timespec times[2] = {old, old};
    return ::utimensat(AT_FDCWD, QFile::encodeName(sPath).constData(), times,
                       AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

class UndoFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::UseFreshSettings(); }

    // A cache folder that is there but read-only is passed over as a missing one is: the undo
    // folder goes into the user's own folder in the temporary folder.
    void aReadOnlyCacheFolderIsPassedOver() {
        if (::geteuid() == 0) QSKIP("root writes into a read-only folder");
        QTemporaryDir cache, temporary;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        const QString sOwnCache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY(QDir().mkpath(sOwnCache));
        QVERIFY(::chmod(QFile::encodeName(sOwnCache).constData(), 0500) == 0);
        test::RecordedMessages messages;
        {
            TForm1 form;
            QVERIFY2(form.UndoDir().startsWith(
                         temporary.filePath(QStringLiteral("tessaly-%1/").arg(::geteuid()))),
                     qPrintable(form.UndoDir()));
            form.FormClose(true);
        }
        QVERIFY(::chmod(QFile::encodeName(sOwnCache).constData(), 0700) == 0);
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("TMPDIR");
    }

    // Nobody else can take the lock of a running window's folder, and a second window's sweep,
    // with the folder dated long ago, leaves it and its lock where they are.
    void runningWindowKeepsItsFolder() {
        QTemporaryDir parent;
        TForm1 first(parent.path());
        const QString sFolder = first.UndoDir();
        QVERIFY(!sFolder.isEmpty());
        QVERIFY(QFileInfo::exists(sFolder + "lock"));
        QLockFile other(sFolder + "lock");
        other.setStaleLockTime(0);
        QVERIFY(!other.tryLock(0));
        QCOMPARE(other.error(), QLockFile::LockFailedError);

        const QString sStep = sFolder + "_0_a"; // what an Apply leaves there
        test::WriteFile(sStep.toStdString(), "a step");
        QVERIFY(MakeOld(sFolder));
        TForm1 second(parent.path());
        QVERIFY(second.UndoDir() != sFolder);
        QVERIFY(QDir(sFolder).exists());
        QCOMPARE(test::ReadFile(sStep.toStdString()), std::string("a step"));
        QVERIFY(QFileInfo::exists(sFolder + "lock"));
        QVERIFY(!other.tryLock(0));
    }

    // A folder without a lock is a window's that has just made it and not yet locked it, until
    // it has been so for longer than a start takes; then it is a dead run's, and goes.
    void unlockedFolderGoesOnlyOnceOld_data() {
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("removed");
        QTest::newRow("made just now") << false << false;
        QTest::newRow("two hours old") << true << true;
    }
    void unlockedFolderGoesOnlyOnceOld() {
        QFETCH(bool, old);
        QFETCH(bool, removed);
        QTemporaryDir parent;
        const QString sFolder = parent.filePath(QStringLiteral("tessaly-undo-Ab12Cd"));
        QVERIFY(QDir().mkdir(sFolder));
        test::WriteFile((sFolder + "/_0_a").toStdString(), "a step");
        if (old) QVERIFY(MakeOld(sFolder));
        TForm1 window(parent.path());
        QCOMPARE(QDir(sFolder).exists(), !removed);
        if (!removed) QVERIFY(QFileInfo::exists(sFolder + "/_0_a"));
        QVERIFY(!QFileInfo::exists(sFolder + "/lock")); // the sweep's look leaves no lock behind
    }
};

QTEST_MAIN(UndoFolderTest)

#include "UndoFolderTest.moc"
