// CmainDlg: the local video preview that video calls and the settings window open.
#include "main/CmainDlg.h"

#include "engine/VideoDevice.h"
#include "main/TestTrace.h"
#include "windows/Preview.h"

// The empty name leaves the choice of camera to FindVideoDevice.
void CmainDlg::ShowVideoPreview()
{
    StartPreview(FindVideoDevice(QString()));
}

// Here an empty name gives -1 without a search, unlike in ShowVideoPreview.
void CmainDlg::ShowCameraPreview(const QString& camera)
{
    StartPreview(camera.isEmpty() ? -1 : FindVideoDevice(camera));
}

void CmainDlg::StartPreview(int device)
{
    auto* preview = qobject_cast<Preview*>(previewWin.data());
    // An existing window is reused and just started again, so the destroyed signal is connected
    // once per window.
    if (!preview) {
        preview = new Preview(this);
        previewWin = preview;
        connect(preview, &QObject::destroyed, this, [] { TestTrace::note(QStringLiteral("preview-closed")); });
    }
    preview->Start(device);
    TestTrace::note(QStringLiteral("preview device=%1 shown=%2").arg(device).arg(preview->isVisible() ? 1 : 0));
}
