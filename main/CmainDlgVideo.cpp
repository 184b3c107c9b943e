// CmainDlg: the local video preview that video calls open.
#include "main/CmainDlg.h"

#include "engine/VideoDevice.h"
#include "main/TestTrace.h"
#include "windows/Preview.h"

void CmainDlg::ShowVideoPreview()
{
    auto* preview = qobject_cast<Preview*>(previewWin.data());
    if (!preview) {
        preview = new Preview(this);
        previewWin = preview;
        connect(preview, &QObject::destroyed, this, [] { TestTrace::note(QStringLiteral("preview-closed")); });
    }
    const int device = FindVideoDevice(QString());
    preview->Start(device);
    TestTrace::note(QStringLiteral("preview device=%1 shown=%2").arg(device).arg(preview->isVisible() ? 1 : 0));
}
